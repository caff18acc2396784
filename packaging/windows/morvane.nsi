; Morvane's Windows installer: MORVANE.dll, Manager.exe and morvane.exe in one
; folder; the filter's settings key, imported from the install file as every
; installation creates it; an uninstaller that removes both. The build
; defines VERSION (four numbers), OUTFILE, FILES (the folder holding the
; three programs and morvane.reg), WORD_BITS (64 for the x86-64 build, 32 for
; the i686 one) and includes settings_key.nsh, which names the key and its
; parents as morvane.reg does.

Unicode true
; The installer, its programs and its registry view share one word size: a
; 32-bit installer puts its programs in the 32-bit Program Files and its
; uninstall entry in the 32-bit registry view, where 64-bit Windows keeps them.
!if ${WORD_BITS} == 64
    Target amd64-unicode
    !define PROGRAM_FILES "$PROGRAMFILES64"
!else
    Target x86-unicode
    !define PROGRAM_FILES "$PROGRAMFILES32"
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include settings_key.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane"

Name "Morvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\Morvane"
VIProductVersion ${VERSION}
VIAddVersionKey /LANG=0 ProductName "Morvane"
VIAddVersionKey /LANG=0 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 FileVersion "${VERSION}"
VIAddVersionKey /LANG=0 FileDescription "Morvane installer"
VIAddVersionKey /LANG=0 LegalCopyright "Copyright 2026 The Morvane developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetRegView ${WORD_BITS}
    SetOutPath "$INSTDIR"
    File "${FILES}\MORVANE.dll"
    File "${FILES}\Manager.exe"
    File "${FILES}\morvane.exe"
    File "${FILES}\morvane.reg"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    nsExec::ExecToLog '"$SYSDIR\reg.exe" import "$INSTDIR\morvane.reg"'
    Pop $0
    ${If} $0 != 0
        DetailPrint "reg import of morvane.reg failed ($0)"
        SetErrorLevel 2
        Abort
    ${EndIf}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Morvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Morvane developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Manager.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section Uninstall
    SetRegView ${WORD_BITS}
    Delete "$INSTDIR\MORVANE.dll"
    Delete "$INSTDIR\Manager.exe"
    Delete "$INSTDIR\morvane.exe"
    Delete "$INSTDIR\morvane.reg"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${SETTINGS_KEY}"
    ; The keys above it that the import made, unless something else lives there.
    !insertmacro DeleteEmptySettingsParents
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
