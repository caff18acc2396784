/*
 * Host file creation and replacement with POSIX calls: a file is made only under a free name, and
 * a replacement is a rename after its content is flushed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/host_files.h"

namespace {

bool Sync(const std::filesystem::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The descriptor is closed even when fsync fails; either failure makes the result false.
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

}  // namespace

NewFileResult CreateNewHostFile(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // EEXIST alone tells a taken name apart from other failures.
        return errno == EEXIST ? NewFileResult::kTaken : NewFileResult::kFailed;
    }
    close(fd);
    return NewFileResult::kCreated;
}

bool ReplaceHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!Sync(from, O_RDONLY) || std::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // The new name is durable too; the content is in place whatever this says.
    Sync(to.parent_path().empty() ? "." : to.parent_path(), O_RDONLY | O_DIRECTORY);
    return true;
}
