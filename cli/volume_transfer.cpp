/*
 * Copies files between host streams and the filtered volume in 1 MiB chunks through the filter's
 * own file calls. A get opens through the filter, which unpacks a packed file during the open,
 * then reads until a read returns nothing. A put checks the target, creates a free
 * "morvane-put-N.tmp" beside it, writes and closes it, and only then puts it over the name with
 * one filter call; any failure deletes the temporary. Progress goes either to a caller's bar,
 * counted as TransferWork per file, or to a bar of the copy's own.
 */
#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/progress_bar.h"
#include "cli/volume_transfer.h"
#include "platform/last_error.h"
#include "storage/error_codes.h"
#include "storage/filter_file.h"
#include "storage/packed_length.h"
#include "storage/volume_path.h"

namespace {
// 1 << 20 is 1 MiB, the size of the one buffer each copy allocates.
constexpr DWORD kChunk = 1 << 20;
const std::string kPutPrefix = "morvane-put-";
const std::string kPutSuffix = ".tmp";
}  // namespace

bool CopyFromVolume(const FilteredVolume& volume, const std::string& name, std::ostream& out,
                    ProgressBar* wholeWork) {
    const FilterEntries& filter = volume.Filter();
    const WString path = ToVolumePath(name);
    FilterFile file(filter, INVALID_HANDLE_VALUE);
    DWORD unpacked = 0;
    // The unpacked length is read only when a caller's bar is given, since only that bar counts
    // the open's share; without one, `packed` stays false.
    const bool packed = wholeWork && ReadUnpackedLength(volume.Lower(), path.c_str(), &unpacked);
    {
        // The open unpacks a packed file whole.
        std::optional<ProgressBar::Step> opening;
        if (packed) {
            opening.emplace(*wholeWork, unpacked, name);
        }
        file.Adopt(filter.CreateFileW(volume.Word(), nullptr, path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file.IsOpen()) {
        ReportFailure(name, LastErrorText());
        return false;
    }
    DWORD sizeHigh = 0;
    const DWORD sizeLow = filter.GetFileSize(file.Word(), &sizeHigh);
    const ULONGLONG size = (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow;
    std::optional<ProgressBar> own;
    // A bar of the copy's own counts only the file's size, the bytes read, not TransferWork.
    ProgressBar& progress = wholeWork ? *wholeWork : own.emplace(name, size);
    // A caller's bar counts 2 * size for each file; for a plain file the open does no unpacking,
    // so advancing by size here lets the reads bring it to the total. For a packed file, the Step
    // around the open carried that share.
    if (wholeWork && !packed) {
        progress.Advance(size);  // the open's share of the work, done at once
    }
    std::vector<char> buffer(kChunk);
    for (;;) {
        DWORD done = 0;
        // Reading goes on until the filter reports zero bytes done; a failed read ends the copy
        // with a report.
        if (!filter.ReadFile(file.Word(), buffer.data(), kChunk, &done, nullptr)) {
            ReportFailure(name, LastErrorText());
            return false;
        }
        if (done == 0) {
            break;
        }
        if (!out.write(buffer.data(), done)) {
            ReportFailure(name, "cannot write the copy");
            return false;
        }
        progress.Advance(done);
    }
    return true;
}

std::string PutTemporaryName(int attempt) { return kPutPrefix + std::to_string(attempt) + kPutSuffix; }

bool IsPutTemporaryName(const std::string& name) {
    const size_t prefix = kPutPrefix.size();
    const size_t suffix = kPutSuffix.size();
    // At least one character, all digits, must sit between prefix and suffix: "morvane-put-7.tmp"
    // passes, "morvane-put-.tmp" fails the length test, and "morvane-put-x.tmp" fails the digit
    // test.
    return name.size() > prefix + suffix && name.compare(0, prefix, kPutPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kPutSuffix) == 0 &&
           std::all_of(name.begin() + prefix, name.end() - suffix, [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// A new file beside the one the put replaces, "morvane-put-N.tmp", or an
// unopened file after reporting why not.
FilterFile CreatePutFile(const FilteredVolume& volume, const WString& path, const std::string& name,
                         WString* temporary) {
    const FilterEntries& filter = volume.Filter();
    const WString directory = path.substr(0, path.rfind('\\'));
    constexpr int kAttempts = 100;
    // With CREATE_NEW nothing is ever overwritten; the attempts try "morvane-put-0.tmp" up to
    // "morvane-put-99.tmp".
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        *temporary = JoinVolumePath(directory, ToUtf16(PutTemporaryName(attempt)));
        FilterFile file(filter, filter.CreateFileW(volume.Word(), nullptr, temporary->c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = GetLastError();
        // Only a name already taken moves on to the next attempt; an open file, or any other error
        // after its report, ends the loop.
        if (file.IsOpen() || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) {
            if (!file.IsOpen()) {
                ReportFailure(name, LastErrorText());
            }
            return file;
        }
    }
    ReportFailure(name, "no free temporary name beside it");
    return FilterFile(filter, INVALID_HANDLE_VALUE);
}

// Writes the whole of `in` to `file` and closes it, which is when the filter
// packs it; false after reporting why not.
bool WriteWhole(const FilterEntries& filter, FilterFile& file, std::istream& in, ULONGLONG size,
                const std::string& name, ProgressBar& progress) {
    std::vector<char> buffer(kChunk);
    while (in) {
        in.read(buffer.data(), kChunk);
        // gcount is at most kChunk, so it fits a DWORD. A final partial chunk gives a short count
        // and sets failbit, which ends the loop once that chunk is written.
        const DWORD count = static_cast<DWORD>(in.gcount());
        if (count == 0) {
            break;
        }
        DWORD done = 0;
        // A short write counts as a failure even when WriteFile succeeds.
        if (!filter.WriteFile(file.Word(), buffer.data(), count, &done, nullptr) || done != count) {
            ReportFailure(name, LastErrorText());
            return false;
        }
        progress.Advance(done);
    }
    // Only bad() is an error here: the eof and fail bits that a normal end of input sets are not.
    if (in.bad()) {
        ReportFailure(name, "cannot read the content to store");
        return false;
    }
    BOOL closed = FALSE;
    {
        // The close gets a Step of `size`, which is the packing's share of TransferWork.
        ProgressBar::Step packing(progress, size, name);
        closed = file.Close();
    }
    if (!closed) {
        ReportFailure(name, "not stored: " + LastErrorText());
        return false;
    }
    return true;
}

}  // namespace

bool CopyToVolume(const FilteredVolume& volume, std::istream& in, ULONGLONG size, const std::string& name,
                  ProgressBar* wholeWork) {
    const FilterEntries& filter = volume.Filter();
    const WString path = ToVolumePath(name);
    const DWORD existing = filter.GetFileAttributesW(volume.Word(), path.c_str());
    // A missing target is accepted because the put will create it; any other attribute failure
    // stops the put before a temporary exists.
    if (existing == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND) {
        ReportFailure(name, LastErrorText());
        return false;
    }
    // Directories and read-only files are refused as access denied before any content is written.
    if (existing != INVALID_FILE_ATTRIBUTES &&
        (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        ReportFailure(name, ErrorText(ERROR_ACCESS_DENIED));
        return false;
    }
    WString temporary;
    FilterFile file = CreatePutFile(volume, path, name, &temporary);
    if (!file.IsOpen()) {
        return false;
    }
    std::optional<ProgressBar> own;
    ProgressBar& progress = wholeWork ? *wholeWork : own.emplace(name, TransferWork(size));
    // The old file goes only when the new content is whole under the temporary name.
    bool stored = WriteWhole(filter, file, in, size, name, progress);
    if (stored) {
        // An existing target is replaced in one filter call; a new name just receives the
        // temporary by a move.
        stored = existing != INVALID_FILE_ATTRIBUTES
                     ? filter.DeleteAndRenameFileW(volume.Word(), path.c_str(), temporary.c_str()) != FALSE
                     : filter.MoveFileW(volume.Word(), temporary.c_str(), path.c_str()) != FALSE;
        if (!stored) {
            ReportFailure(name, "not stored: " + LastErrorText());
        }
    }
    if (!stored) {
        // After a failed write the handle may still be open, so it is closed before the delete;
        // after a failed rename the temporary was already closed by WriteWhole and is deleted the
        // same way.
        file.Close();
        filter.DeleteFileW(volume.Word(), temporary.c_str());
    }
    return stored;
}
