/*
 * Translates host errno values into the Win32 error codes the volume reports, and sets them as the
 * last error.
 */
#include "lower/hostdir/posix/host_errors.h"

#include <cerrno>

#include "platform/last_error.h"

// Several errno values share one code, and any value not listed, such as EIO, becomes
// ERROR_GEN_FAILURE.
DWORD Win32ErrorOf(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link met where none may be followed
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EXDEV:  // another mount met where the volume ends
        return ERROR_ACCESS_DENIED;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Always FALSE, so that a caller can write `ok || FailWithErrno()` and return failure in one
// expression. It reads errno when called, so nothing that may change errno can run between the
// failing call and this one.
BOOL FailWithErrno() {
    SetLastError(Win32ErrorOf(errno));
    return FALSE;
}
