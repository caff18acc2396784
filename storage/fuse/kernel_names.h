// What the kernel caches of the mount, and how the bridge invalidates it.
//
// The kernel keeps each name it looked up, and its attributes, for
// kCacheSeconds, so that `ls -l` or a path walk costs no round trip per
// name. It keeps them per spelling, though: "A.txt" and "a.txt" are two
// names to it and one file on the volume. When the bridge changes a file
// (unlinks, renames, writes, truncates it), the kernel updates the spelling
// the change came through; every other spelling it may still hold is
// invalidated here, with the file's attributes and pages, and the names
// beneath it when it is a directory. Names not found are never cached (negative
// timeout 0), so a new file is seen at once in every spelling.
//
// Spellings are remembered only as long as the kernel may keep them, so
// the record stays as small as what was looked up in the last seconds.
// What a request changed is invalidated when the bridge has finished it and
// released its locks, before the reply: by the time the program sees its
// call return, no other spelling shows the old file. (Invalidated under the
// bridge's locks, an invalidation could wait on a page that a read holds
// while the read waits on those locks.)
#pragma once

#include <fuse3/fuse.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/utf.h"

class KernelNames {
public:
    // How long the kernel keeps a name and its attributes (libfuse's default).
    static constexpr double kCacheSeconds = 1.0;

    // Invalidations go to `mount` from now on.
    void Start(fuse* mount);
    // Stops sending them (the mount is going away).
    void Stop();

    // The kernel was just given `mountPath`, the spelling of `volumePath`.
    void Noted(const WString& volumePath, const std::string& mountPath);
    // `volumePath` (and anything beneath it) changed through `mountPath`:
    // the kernel's other spellings of it are invalidated.
    void Changed(const WString& volumePath, const std::string& mountPath);
    // `volumePath` (and anything beneath it) is gone through `mountPath`
    // (unlinked, removed or renamed away): the kernel's other spellings of
    // it are invalidated, and `mountPath` (with the names beneath it) is no
    // longer remembered, since the kernel dropped it itself: its next
    // look-up finds it simply absent. Another spelling the kernel still
    // holds is answered "stale" once, so that the kernel looks it up again.
    void Removed(const WString& volumePath, const std::string& mountPath);
    // As Changed, for a change that came through no spelling (a settle after
    // the last close): every spelling is invalidated.
    void Changed(const WString& volumePath) { Changed(volumePath, std::string()); }
    // Whether the kernel may still hold `mountPath` as a name of a file; it
    // is forgotten. For a file gone in another spelling: the kernel is told
    // its name is stale, and looks it up again.
    bool Drop(const WString& volumePath, const std::string& mountPath);
    // Invalidates what this thread's request changed. Called with no lock of
    // the bridge held.
    void Invalidate();

private:
    using Clock = std::chrono::steady_clock;
    void Expire(Clock::time_point now);
    // Queues the spellings at or beneath `folded` but `mountPath` to be
    // invalidated; with `forget`, `mountPath` and the spellings beneath it are no
    // longer remembered. Under lock_.
    void InvalidateBeneath(const WString& folded, const std::string& mountPath, bool forget);

    std::mutex lock_;
    fuse* mount_ = nullptr;
    // Folded volume path to each spelling's mount path and when the kernel
    // was last given it.
    std::map<WString, std::map<std::string, Clock::time_point>> spellings_;
    // Names in the order they were noted, for forgetting the old ones.
    std::deque<std::pair<Clock::time_point, WString>> noted_;
    // Mount paths the request on this thread changed.
    static thread_local std::vector<std::string> changed_;
};
