/*
 * Holds a volume by an flock on a descriptor of its root directory. The descriptor stays in hold_
 * while held, and closing it releases the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/volume_lock.h"

VolumeLock::Outcome VolumeLock::Acquire(const std::string& root, Access access, std::string* reason) {
    Release();
    const int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        *reason = std::strerror(errno);
        return Outcome::kFailed;
    }
    const int operation = (access == Access::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    // flock is retried when a signal interrupts it. Because of LOCK_NB, any other failure returns
    // at once.
    do {
        result = flock(directory, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(directory);
        // EWOULDBLOCK means a conflicting hold, so it is reported as in use with no reason set.
        if (error == EWOULDBLOCK) {
            return Outcome::kInUse;
        }
        *reason = std::strerror(error);
        return Outcome::kFailed;
    }
    hold_ = directory;
    return Outcome::kAcquired;
}

void VolumeLock::Release() {
    if (Held()) {
        close(static_cast<int>(std::exchange(hold_, kNone)));
    }
}
