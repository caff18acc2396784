#!/bin/sh
# The Windows installer in a throwaway Wine prefix, on the current X display:
# a silent install puts the three programs, built for the prefix's machine
# (MACHINE: the PE header's machine field, 8664 for x86-64, 14c for i386),
# and the install file in Program Files and the settings key in the registry
# (ENABLE 1, LEVEL 9); the installed morvane.exe and Manager run and see that
# key; the silent uninstaller leaves neither files nor keys behind.
# Usage: windows_installer_test.sh WINE_RUN WINEPREFIX INSTALLER VERSION MACHINE
set -eu
wine_run=$1
prefix=$2
installer=$3
version=$4
machine=$5
key='HKLM\System\StorageManager\FATFS\Filters\Morvane'
folder="$prefix/drive_c/Program Files/Morvane"
installed='C:\Program Files\Morvane'

. "$(dirname "$0")/../support/manager_window.sh"

fail() {
    echo "windows_installer_test: $*" >&2
    exit 1
}

# The machine field of a PE file's header, in hexadecimal: the header's
# offset is at byte 60, the field 4 bytes into it.
pe_machine() {
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' ' | sed 's/^0*//'
}

# Whether the registry holds KEY.
has_key() {
    "$wine_run" reg query "$1" >/dev/null 2>&1
}

# The previous run's prefix goes, with any session still in it; wine-run
# makes a fresh one.
"$wine_run" --end
rm -rf "$prefix"

"$wine_run" "$installer" /S || fail "the silent install ended with $?"
for file in MORVANE.dll Manager.exe morvane.exe morvane.reg uninstall.exe; do
    [ -f "$folder/$file" ] || fail "$file is not installed"
done
for file in MORVANE.dll Manager.exe morvane.exe; do
    [ "$(pe_machine "$folder/$file")" = "$machine" ] || fail "$file is for machine $(pe_machine "$folder/$file"), not $machine"
done
[ "$(stored ENABLE)" = 0x1 ] || fail "ENABLE is '$(stored ENABLE)', not 0x1"
[ "$(stored LEVEL)" = 0x9 ] || fail "LEVEL is '$(stored LEVEL)', not 0x9"
has_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane' || fail "no uninstall entry"

# The installed command, and the settings it reads from the installed key.
shown=$("$wine_run" "$installed\\morvane.exe" --version | tr -d '\r')
[ "$shown" = "morvane $version" ] || fail "morvane.exe --version says '$shown'"
settings=$("$wine_run" "$installed\\morvane.exe" settings | tr -d '\r' | tr -s ' ' | tail -n 2 | tr '\n' ' ')
[ "$settings" = "ENABLE 1 LEVEL 9 " ] || fail "morvane.exe settings shows '$settings'"

# The installed Manager shows the key's values: one click on the check box
# turns compression from on to off, and OK stores that.
"$wine_run" "$installed\\Manager.exe" &
running=$!
window=$(wait_for_dialog) || fail "Manager showed no dialog"
xdotool windowfocus --sync "$window"
click_at "$window" 10 10
sleep 1
click_at "$window" 50 132
wait "$running" || fail "Manager ended with $? after OK"
[ "$(stored ENABLE)" = 0x0 ] || fail "after Manager, ENABLE is '$(stored ENABLE)', not 0x0"

# The uninstaller runs a copy of itself: wait for the prefix's every process.
"$wine_run" "$installed\\uninstall.exe" /S || fail "the silent uninstall ended with $?"
"$wine_run" --wait
[ ! -e "$folder" ] || fail "files are left: $(ls "$folder")"
for left in "$key" 'HKLM\System\StorageManager' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'; do
    ! has_key "$left" || fail "$left is left in the registry"
done
echo "windows_installer_test: passed"
