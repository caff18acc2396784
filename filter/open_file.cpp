// Opening a file. A stored file that begins with the packed-file magic is
// unpacked, through bounded buffers, into a working copy in the volume root, and the caller's
// handle stands for that copy; any other file, and a file that does not
// exist yet, is opened as itself with the caller's parameters.
#include "filter/lower_file.h"
#include "filter/morvane.h"
#include "filter/packed/packed_format.h"
#include "filter/records.h"
#include "filter/temporary_files.h"
#include "platform/heap_buffer.h"
#include "platform/last_error.h"
#include "platform/lock_guard.h"

namespace {

enum class StoredForm { kPlain, kPacked, kFailed };

// Unpacks the stream that follows the header in `stored` into a fresh
// working copy, in pieces, then closes `stored` and gives the copy the
// stored file's times and, after its close, attributes. The copy holds every
// produced byte or does not exist.
bool WriteWorkingCopy(const LowerHooks& lower, HANDLE process, LowerFile& stored, DWORD streamLength,
                      DWORD unpackedLength, const FILETIME (&times)[3], DWORD attributes, WCHAR* workName) {
    HANDLE created = CreateTemporaryFile(lower, process, workName);
    if (created == INVALID_HANDLE_VALUE) {
        workName[0] = 0;
        return false;
    }
    LowerFile copy(lower, created);
    DWORD produced = 0;
    StreamStatus status = UnpackTo(stored, streamLength, unpackedLength, copy, &produced);
    SetStreamError(status);
    bool whole = status == StreamStatus::kOk;
    stored.Close();
    if (whole) {
        lower.SetFileTime(copy.Word(), &times[0], &times[1], &times[2]);
    }
    whole = copy.Close() && whole;
    if (!whole) {
        DeleteTemporaryFile(lower, workName);
        workName[0] = 0;
        return false;
    }
    // After the close, by name: the attribute word may hold the read-only bit.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        lower.SetFileAttributesW(lower.lowerVolume, workName, attributes);
    }
    return true;
}

// Tests the stored file open under `probe` for the magic and, if it is
// packed, unpacks it into a working copy named in `workName`. The probe is
// closed on every path. kFailed leaves the last error set, the stored file
// untouched and no working copy.
StoredForm UnpackIfPacked(const LowerHooks& lower, HANDLE process, HANDLE probe, const WCHAR* name,
                          WCHAR* workName) {
    LowerFile stored(lower, probe);
    BYTE magic[2] = {};
    DWORD count = 0;
    // A failed read tells nothing of the form: taking the file for plain
    // would hand out a packed file's stored bytes as its content.
    if (!lower.ReadFile(stored.Word(), magic, sizeof(magic), &count, nullptr)) {
        return StoredForm::kFailed;
    }
    if (!IsPackedMagic(magic, count)) {
        return StoredForm::kPlain;
    }

    SetLastError(NO_ERROR);
    DWORD sizeHigh = 0;
    DWORD size = lower.GetFileSize(stored.Word(), &sizeHigh);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return StoredForm::kFailed;
    }
    if (sizeHigh != 0) {
        // No packed file reaches 4 GiB: its lengths are 32-bit.
        SetLastError(ERROR_FILE_CORRUPT);
        return StoredForm::kFailed;
    }
    if (size < kPackedHeaderSize) {
        // Too short for a header: a plain file that happens to begin with the magic.
        return StoredForm::kPlain;
    }

    BYTE header[4];
    if (!stored.ReadWhole(header, sizeof(header))) {
        return StoredForm::kFailed;
    }
    DWORD unpackedLength = DecodeUnpackedLength(header);
    DWORD streamLength = size - kPackedHeaderSize;
    if (!UnpackedLengthIsPlausible(streamLength, unpackedLength)) {
        SetLastError(ERROR_FILE_CORRUPT);
        return StoredForm::kFailed;
    }

    FILETIME times[3] = {};
    lower.GetFileTime(stored.Word(), &times[0], &times[1], &times[2]);
    DWORD attributes = lower.GetFileAttributesW(lower.lowerVolume, name);
    if (!WriteWorkingCopy(lower, process, stored, streamLength, unpackedLength, times, attributes, workName)) {
        return StoredForm::kFailed;
    }
    return StoredForm::kPacked;
}

// Units of `name` before its terminator, or kPathUnits when it has that many
// or more and so does not fit a handle's path.
DWORD BoundedLength(const WCHAR* name) {
    DWORD length = 0;
    while (length < kPathUnits && name[length] != 0) {
        ++length;
    }
    return length;
}

// Whether a refused probe leaves the decision to the final open: the file is
// missing (the caller's disposition may create it), or another handle holds
// it (the caller's share mode decides). Any other refusal (an I/O error,
// access denied) tells nothing of the form, and a final open that succeeded
// could hand out a packed file's stored bytes as its content; but a
// directory refuses a probe too (access denied), and is never packed: the
// final open decides, which opens it only when the caller asks for one.
bool FinalOpenDecides(const LowerHooks& lower, const WCHAR* name, DWORD probeError) {
    if (probeError == ERROR_FILE_NOT_FOUND || probeError == ERROR_PATH_NOT_FOUND ||
        probeError == ERROR_SHARING_VIOLATION) {
        return true;
    }
    const DWORD attributes = lower.GetFileAttributesW(lower.lowerVolume, name);
    SetLastError(probeError);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

HANDLE MRV_CreateFileW(DWORD_PTR volume, HANDLE process, const WCHAR* name, DWORD access, DWORD shareMode,
                       void* security, DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile) {
    FilterVolume* filterVolume = VolumeOf(volume);
    const LowerHooks& lower = filterVolume->hooks;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD length = BoundedLength(name);
    if (length >= kPathUnits) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    HeapRecord<FilterHandle> handle;
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    for (DWORD i = 0; i <= length; ++i) {
        handle->path[i] = name[i];
    }
    handle->workName[0] = 0;

    // No other open of this name may probe between this probe and the final
    // open, nor a close replace the file in between.
    CriticalSectionLock settle(NameLock(filterVolume, name));

    const WCHAR* finalName = name;
    HANDLE probe = lower.CreateFileW(lower.lowerVolume, process, name, GENERIC_READ, 0, security, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        // A missing file, one held open, or a directory counts as plain.
        if (!FinalOpenDecides(lower, name, GetLastError())) {
            return INVALID_HANDLE_VALUE;
        }
    } else {
        switch (UnpackIfPacked(lower, process, probe, name, handle->workName)) {
        case StoredForm::kFailed:
            return INVALID_HANDLE_VALUE;
        case StoredForm::kPacked:
            finalName = handle->workName;
            break;
        case StoredForm::kPlain:
            break;
        }
    }

    // The caller's own parameters: the creation disposition acts on the
    // working copy when the stored file is packed.
    HANDLE file = lower.CreateFileW(lower.lowerVolume, process, finalName, access, shareMode, security, creation,
                                    flagsAndAttributes, templateFile);
    if (file == INVALID_HANDLE_VALUE) {
        if (handle->workName[0] != 0) {
            DeleteTemporaryFile(lower, handle->workName);
        }
        return INVALID_HANDLE_VALUE;
    }
    handle->disk = filterVolume->disk;
    handle->hooks = &filterVolume->hooks;
    handle->lowerHandle = reinterpret_cast<DWORD_PTR>(file);
    handle->process = reinterpret_cast<DWORD_PTR>(process);
    handle->modified = 0;
    return reinterpret_cast<HANDLE>(handle.Detach());
}
