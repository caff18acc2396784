/*
 * Creates a host file only when its name is free, telling a taken name apart from other failures,
 * and moves one host file over another.
 */
#include "cli/host_files.h"
#include "platform/types.h"

NewFileResult CreateNewHostFile(const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::kTaken
                                                                           : NewFileResult::kFailed;
    }
    CloseHandle(file);
    return NewFileResult::kCreated;
}

bool ReplaceHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
