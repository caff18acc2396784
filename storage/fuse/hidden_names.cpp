#include "storage/fuse/hidden_names.h"

#include "lower/fat_rules/name_matching.h"
#include "storage/volume_path.h"

namespace {

bool IsRootTemporaryName(const WString& folded) {
    return folded.size() > 1 && folded[0] == '\\' && IsTemporaryName(folded.substr(1));
}

}  // namespace

bool HiddenNames::IsHidden(const WString& path) const {
    const WString folded = FoldName(path);
    if (!IsRootTemporaryName(folded)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(lock_);
    return programNames_.count(folded) == 0;
}

void HiddenNames::NoteProgramName(const WString& path) {
    const WString folded = FoldName(path);
    if (IsRootTemporaryName(folded)) {
        std::lock_guard<std::mutex> lock(lock_);
        programNames_.insert(folded);
    }
}

void HiddenNames::ForgetProgramName(const WString& path) {
    const WString folded = FoldName(path);
    std::lock_guard<std::mutex> lock(lock_);
    programNames_.erase(folded);
}
