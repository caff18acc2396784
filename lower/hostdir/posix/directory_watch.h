// What changed behind the volume's back in the directories it keeps: an
// inotify watch of each, and the mount table's own notice of a mount or an
// unmount anywhere. Both are read without waiting, in one poll when nothing
// happened, so that a directory resolved before is trusted again at the
// cost of that poll rather than of a stat of every directory on the way.
//
// The watch sees every change to the entries of a watched directory,
// whoever makes it (the volume's own included), and its own move or
// removal; a mount over a directory changes no entry and is seen through
// the mount table.
#pragma once

#include <functional>
#include <string>

#include "platform/unique_fd.h"

class DirectoryWatch {
public:
    // What one change was: in the watched directory `watch`, the entry
    // `name` arrived or left; or the directory itself went (moved, removed,
    // or no longer watched); or anything may have changed (a mount, or
    // changes lost to an overflow).
    enum class Kind { kArrived, kLeft, kDirectoryGone, kAnything };
    typedef std::function<void(Kind kind, int watch, const std::string& name)> Changed;

    DirectoryWatch();
    // Whether changes can be seen at all: inotify and the mount table are
    // there (not under every emulator).
    bool Active() const { return changes_.valid() && mounts_.valid(); }
    // Watches the directory `directory` holds; the watch's number, or -1.
    int Watch(int directory);
    void Unwatch(int watch);
    // Reports each change since the last call, in the order they happened.
    void Read(const Changed& changed);

private:
    UniqueFd changes_;
    UniqueFd mounts_;
};
