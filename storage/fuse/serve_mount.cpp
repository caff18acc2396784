#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/fuse/mount_bridge.h"
#include "storage/fuse/serve_mount.h"

namespace {

MountBridge& Bridge() { return *static_cast<MountBridge*>(fuse_get_context()->private_data); }

// Reads and writes in requests of up to 1 MiB: fewer round trips, each
// carrying as much as a filter call takes at once.
constexpr unsigned kLargestRequest = 1u << 20;

// A release settles its file (packs it, flushes the new copy, moves it into
// place) on the thread serving it, and close(2) does not wait for it; the
// kernel keeps at most this many such requests outstanding, and holds the
// next close until one is answered. Flushes of files settling at the same
// time are shared (group_flush.h), so the more that can settle at once, the
// fewer flushes a copied tree costs. The kernel's own default is 12.
constexpr unsigned kSettlingAtOnce = 48;
// Threads to serve requests: every settling file may hold one while it waits
// for its flush, and the program's own requests need some beside them.
constexpr unsigned kServingThreads = kSettlingAtOnce + 16;
// Threads kept waiting for requests once a burst is over.
constexpr unsigned kIdleThreads = 10;

void* Init(fuse_conn_info* connection, fuse_config* config) {
    connection->max_write = kLargestRequest;
    connection->max_background = kSettlingAtOnce;
    connection->max_readahead = kLargestRequest;
    // The kernel keeps names and attributes; the bridge takes them back when
    // it changes them (see KernelNames). A name not found is not kept, since
    // another spelling may create it.
    config->attr_timeout = KernelNames::kCacheSeconds;
    config->entry_timeout = KernelNames::kCacheSeconds;
    config->negative_timeout = 0;
    // A file's pages stay cached from one open to the next while its size
    // and time say it did not change; the bridge takes back the pages of
    // every other spelling of a file it changes.
    config->auto_cache = 1;
    // A file unlinked while open is renamed out of the way (".fuse_hidden"
    // beside it) until its last close, as on any FUSE file system: its
    // descriptors keep reading and writing it, its name is free at once,
    // and a path still names it for a stat without a descriptor.
    config->hard_remove = 0;
    Bridge().CacheInKernel(fuse_get_context()->fuse);
    return fuse_get_context()->private_data;
}

fuse_operations Operations() {
    fuse_operations operations{};
    operations.init = Init;
    operations.destroy = [](void* bridge) {
        static_cast<MountBridge*>(bridge)->StopCachingInKernel();
        static_cast<MountBridge*>(bridge)->CloseAll();
    };
    operations.getattr = [](const char* path, struct stat* status, fuse_file_info* info) {
        return Bridge().GetAttributes(path, status, info);
    };
    operations.opendir = [](const char* path, fuse_file_info* info) { return Bridge().OpenDirectory(path, info); };
    operations.readdir = [](const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset, fuse_file_info* info,
                            fuse_readdir_flags flags) {
        return Bridge().ReadDirectory(path, buffer, filler, offset, info, (flags & FUSE_READDIR_PLUS) != 0);
    };
    operations.releasedir = [](const char*, fuse_file_info* info) { return Bridge().ReleaseDirectory(info); };
    operations.mkdir = [](const char* path, mode_t) { return Bridge().MakeDirectory(path); };
    operations.rmdir = [](const char* path) {
        return Bridge().RemoveDirectory(path);
    };
    operations.unlink = [](const char* path) {
        return Bridge().Unlink(path);
    };
    operations.rename = [](const char* from, const char* to, unsigned int flags) {
        return Bridge().Rename(from, to, flags);
    };
    operations.chmod = [](const char* path, mode_t mode, fuse_file_info* info) {
        return Bridge().ChangeMode(path, mode, info);
    };
    // The volume keeps no owner: accepted and dropped.
    operations.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return 0; };
    // FAT has neither hard nor symbolic links.
    operations.link = [](const char*, const char*) { return -EPERM; };
    operations.symlink = [](const char*, const char*) { return -EPERM; };
    operations.truncate = [](const char* path, off_t size, fuse_file_info* info) {
        return Bridge().Truncate(path, size, info);
    };
    operations.utimens = [](const char* path, const timespec times[2], fuse_file_info* info) {
        return Bridge().SetTimes(path, times, info);
    };
    operations.open = [](const char* path, fuse_file_info* info) {
        return Bridge().Open(path, info);
    };
    operations.create = [](const char* path, mode_t mode, fuse_file_info* info) {
        return Bridge().Create(path, mode, info);
    };
    operations.read = [](const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
        return Bridge().Read(buffer, size, offset, info);
    };
    operations.write = [](const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
        return Bridge().Write(path, buffer, size, offset, info);
    };
    operations.fsync = [](const char*, int, fuse_file_info* info) { return Bridge().Sync(info); };
    // A directory's entries are the backing's, changed at once.
    operations.fsyncdir = [](const char*, int, fuse_file_info*) { return Bridge().FlushBacking(); };
    operations.release = [](const char*, fuse_file_info* info) {
        return Bridge().Release(info);
    };
    operations.statfs = [](const char*, struct statvfs* status) { return Bridge().FileSystemStatus(status); };
    return operations;
}

// Why the mount cannot be served at `mountpoint`, or empty. A mountpoint in
// the backing tree would make every look-up beneath it a request to the
// mount itself, which waits on that very request: a deadlock.
std::string MountpointRefusal(const std::string& root, const std::string& mountpoint) {
    char resolved[PATH_MAX];
    if (realpath(mountpoint.c_str(), resolved) == nullptr) {
        return mountpoint + ": " + std::strerror(errno);
    }
    const std::string place(resolved);
    const bool inside = root == "/" || (place.compare(0, root.size(), root) == 0 &&
                                        (place.size() == root.size() || place[root.size()] == '/'));
    if (inside) {
        return "the mountpoint " + place + " is inside the backing directory " + root +
               ": the mount would serve itself; choose a mountpoint outside " + root;
    }
    return "";
}

// Every file open through the mount holds a descriptor of the host (its
// working copy or its stored file) beside the directories the volume keeps:
// the daemon may hold as many as the system lets it, not the 1 024 a shell
// starts programs with.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int Serve(MountBridge& bridge, FilteredVolume& volume, const MountOptions& options) {
    RaiseDescriptorLimit();
    // The backing directory as the source: mount(8) then knows an fstab
    // line's mount as mounted, and `mount -a` does not mount it again.
    const std::string names = "fsname=" + volume.Root() + ",subtype=morvane";
    // The kernel checks access against the owner and modes the files show,
    // as for any disk file system: with allow_other, a mode keeps others out.
    std::vector<const char*> arguments = {"morvane", "-o", names.c_str(), "-o", "default_permissions"};
    for (const std::string& option : options.fuseOptions) {
        arguments.push_back("-o");
        arguments.push_back(option.c_str());
    }
    if (options.debug) {
        arguments.push_back("-d");
    }
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data()));
    const fuse_operations operations = Operations();
    fuse* mount = fuse_new(&args, &operations, sizeof(operations), &bridge);
    if (mount == nullptr) {
        return 1;
    }
    const std::unique_ptr<fuse_loop_config, void (*)(fuse_loop_config*)> loop(fuse_loop_cfg_create(),
                                                                              fuse_loop_cfg_destroy);
    int status = 1;
    if (loop != nullptr && fuse_mount(mount, options.mountpoint.c_str()) == 0) {
        if (fuse_daemonize(options.foreground ? 1 : 0) == 0 && fuse_set_signal_handlers(fuse_get_session(mount)) == 0) {
            fuse_loop_cfg_set_idle_threads(loop.get(), kIdleThreads);
            fuse_loop_cfg_set_max_threads(loop.get(), kServingThreads);
            // An interrupt ends the loop with its signal number: a clean
            // unmount too. So does ECONNABORTED, the kernel's answer to a
            // read that took a request just as the unmount shut the
            // connection (libfuse reports it on stderr): the mount is gone
            // all the same, and what was still open is settled below.
            const int ended = fuse_loop_mt(mount, loop.get());
            status = ended < 0 && ended != -ECONNABORTED ? 1 : 0;
            fuse_remove_signal_handlers(fuse_get_session(mount));
        }
        fuse_unmount(mount);
    }
    // Closes every open file (the destroy operation).
    fuse_destroy(mount);
    fuse_opt_free_args(&args);
    return status;
}

}  // namespace

int ServeMount(FilteredVolume& volume, const MountOptions& options) {
    if (const std::string refusal = MountpointRefusal(volume.Root(), options.mountpoint); !refusal.empty()) {
        std::fprintf(stderr, "morvane: %s\n", refusal.c_str());
        return 1;
    }
    // In the background stderr is gone: failures go to syslog.
    SettleFailures failures(options.foreground ? SettleFailures::Destination::kStderr : SettleFailures::Destination::kSyslog);
    int status = 1;
    {
        MountBridge bridge(volume, options.ownership, failures);
        status = Serve(bridge, volume, options);
        // Every file is settled by now: what they hold is made durable, as a
        // disk's file system writes everything back at its unmount.
        if (const int flushed = bridge.FlushBacking(); flushed != 0) {
            failures.Log(std::string("unmounted, but the backing directory's file system did not store everything: ") +
                         std::strerror(-flushed));
            status = 1;
        }
    }
    // Every open file is settled by now; what failed after its close(2) and
    // no fsync reported makes the unmount fail.
    const std::vector<std::string> unreported = failures.TakeAll();
    if (!unreported.empty()) {
        for (const std::string& message : unreported) {
            failures.Log("unmounted, but this file was not stored: " + message);
        }
        status = 1;
    }
    return status;
}
