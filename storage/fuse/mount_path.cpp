/*
 * Turns a mount path into a volume path, refusing a null name, a backslash, bytes that are not
 * UTF-8 and an over-long result, in that order; and joins a directory's mount path with a name.
 */
#include "storage/fuse/mount_path.h"

#include <cerrno>
#include <string>

#include "storage/volume_path.h"

int MountPathToVolumePath(const char* mountPath, WString* volumePath) {
    if (mountPath == nullptr) {
        return ESTALE;
    }
    const std::string spelling(mountPath);
    if (spelling.find('\\') != std::string::npos) {
        return EINVAL;
    }
    // Only valid UTF-8 comes back from UTF-16 unchanged.
    if (ToUtf8(ToUtf16(spelling)) != spelling) {
        return EILSEQ;
    }
    *volumePath = ToVolumePath(spelling);
    return volumePath->size() > kLongestVolumePath ? ENAMETOOLONG : 0;
}

std::string JoinMountPath(const std::string& directory, const std::string& name) {
    // The root has its own slash: "/" and "b" give "/b", "/a" and "b" give "/a/b".
    return directory == "/" ? "/" + name : directory + "/" + name;
}
