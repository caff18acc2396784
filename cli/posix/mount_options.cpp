/*
 * Splits each comma list of -o into options and applies them in order: uid and gid set the owner
 * numbers, the masks set the file and directory modes, showexec sets a flag, and every other
 * option goes to FUSE unchanged. The first refused option ends the work and its message is
 * returned; the options before it stay applied.
 */
#include "cli/posix/mount_options.h"

#include <limits>

namespace {

// All digits of `base`, and at most `largest`.
bool ParseNumber(const std::string& text, int base, unsigned long largest, unsigned long* value) {
    // An empty value, as in "uid" or "uid=", is refused.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    unsigned long result = 0;
    for (char c : text) {
        // A non-digit becomes `base` so it fails the test below, as '8' and '9' do in octal.
        const int digit = c >= '0' && c <= '9' ? c - '0' : base;
        if (digit >= base) {
            return false;
        }
        result = result * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    *value = result;
    // *value is written even above `largest`; only the result says whether to use it.
    return result <= largest;
}

// As on vfat, the masks take bits away from 0777 for files and directories
// alike (showexec takes the files' execute bits too, but for programs).
constexpr mode_t kAllBits = 0777;

std::string Apply(const std::string& option, MountOptions* options) {
    const size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : option.substr(equals + 1);
    // (uid_t)-1 means "no change" to chown(2): never an owner.
    const unsigned long largestId = std::numeric_limits<uid_t>::max() - 1;
    unsigned long number = 0;
    if (name == "uid" || name == "gid") {
        if (!ParseNumber(value, 10, largestId, &number)) {
            return option + ": not a user or group number";
        }
        (name == "uid" ? options->ownership.owner : options->ownership.group) = static_cast<uid_t>(number);
        return std::string();
    }
    if (name == "umask" || name == "fmask" || name == "dmask") {
        if (!ParseNumber(value, 8, 0777, &number)) {
            return option + ": not an octal mask of at most 0777";
        }
        const mode_t mask = static_cast<mode_t>(number);
        // umask sets both modes, fmask the files' only, dmask the directories' only: umask=022
        // gives 0755 to both, and a later fmask=133 makes files 0644.
        if (name != "dmask") {
            options->ownership.fileMode = kAllBits & ~mask;
        }
        if (name != "fmask") {
            options->ownership.directoryMode = kAllBits & ~mask;
        }
        return std::string();
    }
    if (name == "showexec") {
        // showexec= with any value, even an empty one, is refused.
        if (equals != std::string::npos) {
            return option + ": showexec takes no value";
        }
        options->ownership.showExec = true;
        return std::string();
    }
    options->fuseOptions.push_back(option);
    return std::string();
}

}  // namespace

std::string ApplyMountOptions(const std::vector<std::string>& lists, MountOptions* options) {
    for (const std::string& list : lists) {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string option = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Empty pieces, as from "ro,,noatime" or a trailing comma, are skipped.
            if (!option.empty()) {
                if (std::string refusal = Apply(option, options); !refusal.empty()) {
                    return refusal;
                }
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return std::string();
}
