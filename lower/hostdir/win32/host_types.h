// The Win32 side of a host directory volume: the root, resolved names and
// the host's part of the records.
#pragma once

#include "lower/hostdir/host_directory_volume.h"
#include "platform/utf.h"

// The root's full path in the long-path form ("\\?\C:\..."), so that the
// host applies no name rewriting of its own to the checked components.
struct HostDirectoryVolume::Host {
    WString root;
};

// A volume name on the host: its full path, the root's when it has no
// component. Each directory on the way has been checked to be a directory
// and no reparse point (a link or junction could lead out of the tree).
// Kernel32 has no calls relative to a directory handle, so every call that
// acts first opens what it acts on without acting (OpenVerified), checks the
// final path of that handle, and then acts through the handle; what it
// creates by name, it creates while holding the checked directory, which
// then cannot be renamed nor removed.
struct HostName {
    const HostDirectoryVolume::Host* host;  // the root it lies below
    WString path;
    bool root;

    bool IsRoot() const { return root; }
};

struct HostOpenFile {
    HANDLE file;
};

struct HostListing {
    HANDLE find;
    bool pending;            // `entry` is the next one to look at
    WIN32_FIND_DATAW entry;  // the last one the host gave
};

// Owns a host handle until it is handed on.
class HostHandle {
public:
    explicit HostHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~HostHandle() { Reset(); }
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE Release() {
        HANDLE released = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return released;
    }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// Whether an open handle's file lies below the root, whatever led to it.
bool LiesBelowRoot(const HostDirectoryVolume::Host& host, HANDLE file);

// Opens an existing entry (file or directory) with `access`, acting on
// nothing: never through a reparse point, and only when the handle's final
// path lies below the root (else ERROR_ACCESS_DENIED). Its information goes
// to `info`. Sharing: reading and writing, never deletion, so that the entry
// can be neither renamed nor removed while it is held.
bool OpenVerified(const HostDirectoryVolume::Host& root, const WString& path, DWORD access, HostHandle* handle,
                  BY_HANDLE_FILE_INFORMATION* info);
// The directory holding a name, opened as above to be held while a call
// creates or renames something in it.
bool HoldParent(const HostName& name, HostHandle* parent);
