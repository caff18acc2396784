// Opening a host directory as a volume on Linux.
#include <fcntl.h>

#include <cerrno>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace hostdir {
namespace host {

const char kSeparator = '/';

std::unique_ptr<HostDirectoryVolume::Host> OpenRoot(const std::string& rootUtf8) {
    // The root itself may be reached through a link: it is the caller's choice.
    UniqueFd root(open(rootUtf8.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        Refuse(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno == ENOTDIR ? ERROR_DIRECTORY : Win32ErrorOf(errno));
        return nullptr;
    }
    HostStat stat;
    if (!StatFd(root.get(), &stat)) {
        return nullptr;
    }
    std::unique_ptr<HostDirectoryVolume::Host> host(new HostDirectoryVolume::Host);
    host->root = std::make_shared<const UniqueFd>(std::move(root));
    host->mount = stat.mount;
    host->device = stat.device;
    host->directories.KeepRoot(host->root);
    host->directories.Keep(WString(), host->root, stat, -1);
    host->groupFlushes = FlushesWholeFileSystem(host->root->get());
    return host;
}

}  // namespace host
}  // namespace hostdir
