// The two host file calls a safe replacement needs that differ between the
// builds.
#pragma once

#include <filesystem>

enum class NewFileResult { kCreated, kTaken, kFailed };

// Creates `path` as a new empty file; kTaken when the name exists already.
NewFileResult CreateNewHostFile(const std::filesystem::path& path);

// Puts the file `from` in the place of `to` (replacing it, if it exists) in
// one step, once its content is on the disk.
bool ReplaceHostFile(const std::filesystem::path& from, const std::filesystem::path& to);
