// A new content for a host file, written beside it under a temporary name
// and moved into its place only by Commit, so that a copy that fails leaves
// the file as it was (or absent, if it was). A symbolic link is followed: the
// file it names is replaced, the link stays. A file that is not a regular
// file (a terminal, a pipe) is written directly: there is nothing to keep.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>

class LocalReplacement {
public:
    explicit LocalReplacement(const std::filesystem::path& file);
    // Removes the temporary file unless it took the file's place.
    ~LocalReplacement();
    LocalReplacement(const LocalReplacement&) = delete;
    LocalReplacement& operator=(const LocalReplacement&) = delete;

    // Where to write the content; false when it cannot be written.
    bool IsOpen() const { return out_.is_open(); }
    std::ostream& Stream() { return out_; }

    // Closes the content and puts it in the file's place; false when any
    // write failed or it cannot be put there.
    bool Commit();

private:
    std::filesystem::path file_;
    std::filesystem::path temporary_;  // empty when written directly
    std::optional<std::filesystem::perms> permissions_;  // the replaced file's
    std::ofstream out_;
    bool committed_ = false;
};
