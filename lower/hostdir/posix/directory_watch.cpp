#include "lower/hostdir/posix/directory_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cerrno>

namespace {

constexpr uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kDirectoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

DirectoryWatch::DirectoryWatch()
    : changes_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), mounts_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
    if (mounts_.valid()) {
        // The first poll of the mount table reports a change: take it now.
        pollfd table{mounts_.get(), POLLPRI, 0};
        poll(&table, 1, 0);
    }
}

int DirectoryWatch::Watch(int directory) {
    if (!Active()) {
        return -1;
    }
    // Through the descriptor, so that the directory watched is the one held.
    const std::string path = "/proc/self/fd/" + std::to_string(directory);
    return inotify_add_watch(changes_.get(), path.c_str(), kEntryChanges | kDirectoryGone | IN_ONLYDIR);
}

void DirectoryWatch::Unwatch(int watch) {
    if (watch >= 0) {
        inotify_rm_watch(changes_.get(), watch);
    }
}

void DirectoryWatch::Read(const Changed& changed) {
    if (!Active()) {
        return;
    }
    // One poll of both when nothing happened; the mount table's notice is
    // taken by the poll that sees it, once.
    pollfd both[2] = {{changes_.get(), POLLIN, 0}, {mounts_.get(), POLLPRI, 0}};
    if (poll(both, 2, 0) <= 0) {
        return;
    }
    if ((both[1].revents & (POLLPRI | POLLERR)) != 0) {
        changed(Kind::kAnything, -1, std::string());
    }
    if ((both[0].revents & POLLIN) == 0) {
        return;
    }
    alignas(inotify_event) char buffer[16384];
    ssize_t length;
    do {
        length = read(changes_.get(), buffer, sizeof(buffer));
    } while (length < 0 && errno == EINTR);
    if (length <= 0) {
        return;
    }
    // Changes that come faster than they are read (a directory swapped over
    // and over) are not read one by one: they count as anything, and the
    // rest stay queued for later calls.
    if (static_cast<size_t>(length) + sizeof(inotify_event) + NAME_MAX + 1 > sizeof(buffer)) {
        changed(Kind::kAnything, -1, std::string());
        return;
    }
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
            changed(Kind::kAnything, -1, name);
        } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            changed(Kind::kArrived, event->wd, name);
        } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            changed(Kind::kLeft, event->wd, name);
        } else if ((event->mask & kDirectoryGone) != 0) {
            changed(Kind::kDirectoryGone, event->wd, name);
        }
    }
}
