// Small helpers the bridge's operation files share.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include "platform/last_error.h"
#include "storage/error_codes.h"

// Programs on a POSIX system expect no share modes: every open lets every
// other through. (The volume still refuses to delete or move an open file;
// the bridge closes it first.)
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
inline const WCHAR kRoot[] = WIDE("\\");

// The filter's last error as a negative errno, the FUSE way.
inline int LastErrno() { return -ErrnoForError(GetLastError()); }

inline bool WantsWrite(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// A file offset as the filter's seeking calls take it: two 32-bit halves.
inline DWORD LowWord(off_t offset) { return static_cast<DWORD>(offset); }
inline DWORD HighWord(off_t offset) { return static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32); }
