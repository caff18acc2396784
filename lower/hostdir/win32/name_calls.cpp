// The host calls on names, over kernel32. Each call that acts opens what it
// acts on first, without acting (OpenVerified: no reparse point, below the
// root), and then acts through that handle, so that a directory swapped for
// a junction meanwhile leads nowhere. The host enforces the read-only
// attribute and refuses to delete or move an open file: the layer's opens
// never share deletion (file_open_calls.cpp), so an open for deletion fails
// exactly while another handle has the file open.
#include <string>
#include <vector>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

// Renames the entry behind `from` (opened for deletion) to `to`'s path, in
// one step; `replace` lets it take an existing file's place.
bool RenameTo(HANDLE from, const HostName& to, bool replace) {
    HostHandle parent;
    if (!HoldParent(to, &parent)) {
        return false;
    }
    size_t bytes = sizeof(FILE_RENAME_INFO) + to.path.size() * sizeof(WCHAR);
    std::vector<BYTE> buffer(bytes, 0);
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(to.path.size() * sizeof(WCHAR));
    to.path.copy(rename->FileName, to.path.size());
    if (!::SetFileInformationByHandle(from, FileRenameInfo, rename, static_cast<DWORD>(bytes))) {
        return false;
    }
    return true;
}

// Opens an existing entry of the volume for deletion or renaming.
bool OpenForChange(const HostName& name, HostHandle* handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return OpenVerified(*name.host, name.path, DELETE, handle, &info);
}

bool DeleteThrough(HANDLE entry) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof(disposition));
}

// Whether the host keeps the entry under exactly the last component of `name`.
bool SpelledAs(const HostName& name) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(name.path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(find);
    return name.path.compare(name.path.rfind(L'\\') + 1, WString::npos, entry.cFileName) == 0;
}

}  // namespace

namespace hostdir {
namespace host {

DWORD AttributesOf(const HostName& name) {
    DWORD attributes = ::GetFileAttributesW(name.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return Refuse(ERROR_ACCESS_DENIED, INVALID_FILE_ATTRIBUTES);
    }
    return attributes;
}

bool ChangeAttributes(const HostName& name, DWORD attributes) {
    HostHandle entry;
    BY_HANDLE_FILE_INFORMATION info;
    if (!OpenVerified(*name.host, name.path, FILE_WRITE_ATTRIBUTES, &entry, &info)) {
        return false;
    }
    // Its mode belongs to its other names too, which may lie outside the root.
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof(basic));
}

bool MakeDirectory(const HostName& name) {
    HostHandle parent;
    return HoldParent(name, &parent) && ::CreateDirectoryW(name.path.c_str(), nullptr);
}

bool RemoveEmptyDirectory(const HostName& name) {
    HostHandle entry;
    return OpenForChange(name, &entry) && DeleteThrough(entry.get());
}

bool Delete(const HostName& name) {
    HostHandle entry;
    return OpenForChange(name, &entry) && DeleteThrough(entry.get());
}

// Some hosts (Wine) take a change of case for a move of the file onto itself
// and leave the name as it was; the name then goes through a temporary one
// beside it, and back should the second step fail.
bool Move(const HostName& from, const HostName& to, bool sameEntry) {
    HostHandle entry;
    if (!OpenForChange(from, &entry) || !RenameTo(entry.get(), to, false)) {
        return false;
    }
    if (!sameEntry || SpelledAs(to)) {
        return true;
    }
    HostName step{to.host, to.path.substr(0, to.path.rfind(L'\\') + 1) + L"~case" + std::to_wstring(::GetTickCount64()),
                  false};
    if (!RenameTo(entry.get(), step, false)) {
        return false;
    }
    if (!RenameTo(entry.get(), to, false)) {
        DWORD error = GetLastError();
        RenameTo(entry.get(), from, false);
        return Refuse(error);
    }
    return true;
}

// The destination is opened for deletion first: that fails while it is open
// (the host's own replacing rename says ERROR_ACCESS_DENIED then).
bool Replace(const HostName& destination, const HostName& source) {
    HostHandle target;
    HostHandle entry;
    if (!OpenForChange(destination, &target) || !OpenForChange(source, &entry)) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? Refuse(ERROR_SHARING_VIOLATION) : false;
    }
    target.Reset();
    return RenameTo(entry.get(), destination, true);
}

}  // namespace host
}  // namespace hostdir
