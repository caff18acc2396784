/*
 * Implements LocalReplacement in three steps. The constructor resolves a symbolic link, writes
 * directly to an existing non-regular file, and otherwise creates a unique temporary beside the
 * target and opens it. The caller checks IsOpen and writes through Stream. Commit closes the
 * stream, checks it, restores the old permissions and swaps the temporary into place; if it is
 * never called or fails, the destructor deletes the temporary.
 */
#include "cli/host_files.h"
#include "cli/local_replacement.h"

namespace fs = std::filesystem;

namespace {

// Tries a few names beside the file: ".NAME.morvane-N".
fs::path CreateTemporaryBeside(const fs::path& file) {
    // Tries at most 100 names, with suffixes 0 through 99. A taken name moves on to the next one.
    // Any other failure stops at once. The empty path returned then leaves the stream closed, so
    // IsOpen reports false.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path candidate = file;
        candidate.replace_filename("." + file.filename().u8string() + ".morvane-" + std::to_string(attempt));
        switch (CreateNewHostFile(candidate)) {
        case NewFileResult::kCreated:
            return candidate;
        case NewFileResult::kTaken:
            continue;
        case NewFileResult::kFailed:
            return fs::path();
        }
    }
    return fs::path();
}

}  // namespace

LocalReplacement::LocalReplacement(const fs::path& file) {
    // A missing file is no error here: its status says not_found.
    std::error_code ignored;
    std::error_code error;
    // Resolving the link puts the temporary beside its target, so the target is replaced and the
    // link stays. If resolving fails, the stream is never opened.
    file_ = fs::is_symlink(fs::symlink_status(file, ignored)) ? fs::weakly_canonical(file, error) : file;
    if (error) {
        return;
    }
    const fs::file_status existing = fs::status(file_, ignored);
    // An existing non-regular file is opened directly, and `temporary_` stays empty.
    if (fs::exists(existing) && !fs::is_regular_file(existing)) {
        out_.open(file_, std::ios::binary | std::ios::trunc);
        return;
    }
    temporary_ = CreateTemporaryBeside(file_);
    if (temporary_.empty()) {
        return;
    }
    // Permissions are kept only when the file existed. A new file keeps whatever the temporary was
    // created with.
    if (fs::exists(existing)) {
        permissions_ = existing.permissions();
    }
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
}

LocalReplacement::~LocalReplacement() {
    out_.close();
    if (!temporary_.empty() && !committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

bool LocalReplacement::Commit() {
    out_.close();
    // Closing first flushes the data. Any failed write or close leaves the stream failed, so
    // Commit returns false and the destructor discards the temporary.
    if (!out_) {
        return false;
    }
    if (temporary_.empty()) {
        committed_ = true;
        return true;
    }
    // Given only now: a read-only file's could keep the copy from being written.
    std::error_code ignored;
    if (permissions_) {
        fs::permissions(temporary_, *permissions_, ignored);
    }
    // If the replace fails, `committed_` stays false and the destructor removes the temporary.
    committed_ = ReplaceHostFile(temporary_, file_);
    return committed_;
}
