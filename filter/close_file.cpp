// Closing a file handle: the settings are read, the caller's lower handle is
// closed, and then the stored file is settled. A handle that changed nothing
// loses its working copy. A changed one is packed into a new copy that takes
// the stored file's place, or, with compression off or packing failed, its
// working copy takes the place as a plain file. A replacement is two steps,
// delete then move, and the stored file is deleted only once a complete
// replacement is on the volume and flushed. Only the file that becomes the
// replacement is flushed: the new copy, or the working copy moved in.
#include "filter/lower_file.h"
#include "filter/morvane.h"
#include "filter/packed/packed_format.h"
#include "filter/records.h"
#include "filter/temporary_files.h"
#include "platform/heap_buffer.h"
#include "platform/last_error.h"
#include "platform/lock_guard.h"
#include "settings/settings_store.h"

namespace {

// A failed move after the delete leaves the content only under its
// temporary name; one retry covers a transient refusal.
bool MoveIntoPlace(const LowerHooks& lower, const WCHAR* from, const WCHAR* to) {
    return lower.MoveFileW(lower.lowerVolume, from, to) || lower.MoveFileW(lower.lowerVolume, from, to);
}

// Content the next open would take for packed: a header's worth or more,
// beginning with the magic. Such content is never stored plain.
bool LooksPacked(const BYTE* firstBytes, ULONGLONG size) {
    return size >= kPackedHeaderSize && IsPackedMagic(firstBytes, 2);
}

// What a close's source holds, for the rule above. kUnknown, with the lower
// layer's error, when its size or first bytes cannot be read.
enum class SourceForm { kPlain, kLooksPacked, kUnknown };

SourceForm Examine(const LowerHooks& lower, LowerFile& source) {
    SetLastError(NO_ERROR);
    DWORD sizeHigh = 0;
    DWORD size = lower.GetFileSize(source.Word(), &sizeHigh);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return SourceForm::kUnknown;
    }
    ULONGLONG fullSize = ULONGLONG{sizeHigh} << 32 | size;
    if (fullSize < kPackedHeaderSize) {
        return SourceForm::kPlain;
    }
    BYTE first[2];
    if (!source.ReadWhole(first, sizeof(first))) {
        return SourceForm::kUnknown;
    }
    return LooksPacked(first, fullSize) ? SourceForm::kLooksPacked : SourceForm::kPlain;
}

// The source of a packing, read through: notes its first two bytes.
class FirstBytesNoted : public ByteSource {
public:
    explicit FirstBytesNoted(ByteSource& source) : source_(source) {}
    bool Read(BYTE* buffer, DWORD count) override {
        if (!source_.Read(buffer, count)) {
            return false;
        }
        for (DWORD i = 0; i < count && seen_ < sizeof(first_); ++i) {
            first_[seen_++] = buffer[i];
        }
        return true;
    }
    const BYTE* first() const { return first_; }

private:
    ByteSource& source_;
    BYTE first_[2] = {};
    DWORD seen_ = 0;
};

// Packs the source (the working copy, or the stored file itself) at `level`,
// in pieces, into a complete, flushed new copy carrying the source's times
// and the stored file's attributes, named in `newCopy`. *looksPacked tells
// whether the source's content would be taken for packed if it stayed plain.
// On failure no new copy exists, nothing was packed from bytes that were not
// read, and the last error says why; a source of 4 GiB or more, which no
// packed file can hold, fails with ERROR_FILE_TOO_LARGE.
bool WriteNewCopy(const LowerHooks& lower, const FilterHandle& handle, LONG level, WCHAR* newCopy,
                  bool* looksPacked) {
    HANDLE process = reinterpret_cast<HANDLE>(handle.process);
    const WCHAR* sourceName = handle.workName[0] != 0 ? handle.workName : handle.path;
    HANDLE opened = lower.CreateFileW(lower.lowerVolume, process, sourceName, GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    LowerFile source(lower, opened);
    SetLastError(NO_ERROR);
    DWORD sizeHigh = 0;
    DWORD size = lower.GetFileSize(source.Word(), &sizeHigh);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return false;
    }
    if (sizeHigh != 0) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    Packer packer;
    StreamStatus status = packer.Start(level);
    if (status != StreamStatus::kOk) {
        SetStreamError(status);
        return false;
    }

    HANDLE created = CreateTemporaryFile(lower, process, newCopy);
    if (created == INVALID_HANDLE_VALUE) {
        return false;
    }
    LowerFile copy(lower, created);
    BYTE length[4];
    EncodeUnpackedLength(size, length);
    FirstBytesNoted content(source);
    DWORD streamSize = 0;
    bool whole = copy.WriteWhole(kPackedMagic, sizeof(kPackedMagic)) && copy.WriteWhole(length, sizeof(length));
    if (whole) {
        status = packer.Run(content, size, copy, &streamSize);
        SetStreamError(status);
        whole = status == StreamStatus::kOk;
    }
    *looksPacked = LooksPacked(content.first(), size);
    FILETIME times[3] = {};
    if (whole) {
        lower.GetFileTime(source.Word(), &times[0], &times[1], &times[2]);
    }
    source.Close();
    // Flushed before the close, so that no power loss after the stored
    // file's delete can find a replacement whose data never reached the volume.
    whole = whole && lower.FlushFileBuffers(copy.Word());
    if (whole) {
        lower.SetFileTime(copy.Word(), &times[0], &times[1], &times[2]);
    }
    BOOL closedCopy = copy.Close();
    if (!whole || !closedCopy) {
        DeleteTemporaryFile(lower, newCopy);
        return false;
    }
    return true;
}

// The new copy takes the stored file's place, with the stored file's
// attributes, under the name's lock. A stored file that cannot be deleted
// keeps its content: the handle's changes survive only when they
// were written to it directly (no working copy), and then only if they do
// not look packed; otherwise the new copy stays, the one form of them the
// next open can read.
BOOL PackedReplacement(const LowerHooks& lower, const FilterHandle& handle, const WCHAR* newCopy, bool looksPacked) {
    bool hasWorkingCopy = handle.workName[0] != 0;
    bool deleted = false;
    bool moved = false;
    {
        CriticalSectionLock settle(NameLock(VolumeOfHooks(handle.hooks), handle.path));
        // The stored file's attributes as they stand just before it goes.
        DWORD attributes = lower.GetFileAttributesW(lower.lowerVolume, handle.path);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            lower.SetFileAttributesW(lower.lowerVolume, newCopy, attributes);
        }
        deleted = lower.DeleteFileW(lower.lowerVolume, handle.path) != FALSE;
        moved = deleted && MoveIntoPlace(lower, newCopy, handle.path);
    }
    if (deleted && !moved) {
        return FALSE;  // every copy of the content is kept for recovery
    }
    if (moved) {
        if (hasWorkingCopy) {
            DeleteTemporaryFile(lower, handle.workName);
        }
        return TRUE;
    }
    if (!hasWorkingCopy && looksPacked) {
        return FALSE;
    }
    DeleteTemporaryFile(lower, newCopy);
    if (!hasWorkingCopy) {
        return TRUE;
    }
    DeleteTemporaryFile(lower, handle.workName);
    return FALSE;
}

// The working copy, open under `copy`, takes the stored file's place,
// unpacked, once it is flushed: through this handle, which can write (the
// caller's may have been opened for reading only, and a handle without write
// access cannot flush). FALSE when the flush or the copy's close fails (the
// stored file and the working copy both stay), when the stored file cannot
// be deleted (the handle's changes are dropped) or when the move fails (the
// content stays under the working copy's name).
BOOL PlainReplacement(const LowerHooks& lower, const FilterHandle& handle, LowerFile& copy) {
    bool flushed = lower.FlushFileBuffers(copy.Word()) != FALSE;
    bool closed = copy.Close() != FALSE;
    if (!flushed || !closed) {
        return FALSE;
    }
    bool deleted = false;
    bool moved = false;
    {
        CriticalSectionLock settle(NameLock(VolumeOfHooks(handle.hooks), handle.path));
        deleted = lower.DeleteFileW(lower.lowerVolume, handle.path) != FALSE;
        moved = deleted && MoveIntoPlace(lower, handle.workName, handle.path);
    }
    if (!deleted) {
        DeleteTemporaryFile(lower, handle.workName);
    }
    return moved ? TRUE : FALSE;
}

// Compression off, or packing at the level failed: the content is stored
// unpacked, unless the next open would take it for packed; then it is
// packed with stored blocks (level 0), and if even that fails it is not
// stored at all (FALSE; a working copy keeps it). A handle on the stored file
// itself has already written its changes there. FALSE too, with the lower
// layer's error, when the source cannot be examined: the working copy is
// missing, or cannot be opened for writing and flushed.
BOOL StoreUnpacked(const LowerHooks& lower, const FilterHandle& handle) {
    bool hasWorkingCopy = handle.workName[0] != 0;
    const WCHAR* sourceName = hasWorkingCopy ? handle.workName : handle.path;
    DWORD access = hasWorkingCopy ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE opened = lower.CreateFileW(lower.lowerVolume, reinterpret_cast<HANDLE>(handle.process), sourceName,
                                      access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    LowerFile source(lower, opened);
    switch (Examine(lower, source)) {
    case SourceForm::kUnknown:
        return FALSE;
    case SourceForm::kLooksPacked: {
        if (!source.Close()) {
            return FALSE;
        }
        WCHAR newCopy[kTempNameUnits];
        bool looksPacked = true;
        if (!WriteNewCopy(lower, handle, kStoredBlocksLevel, newCopy, &looksPacked)) {
            return FALSE;
        }
        return PackedReplacement(lower, handle, newCopy, looksPacked);
    }
    case SourceForm::kPlain:
        break;
    }
    return hasWorkingCopy ? PlainReplacement(lower, handle, source) : source.Close();
}

}  // namespace

BOOL MRV_CloseFile(DWORD_PTR file) {
    HeapRecord<FilterHandle> handle(HandleOf(file));  // released last, on every path
    const LowerHooks& lower = *handle->hooks;
    // Read at every close, so that a change applies to handles already open.
    FilterSettings settings = ReadSettings();
    // No lock: the working copy and the new copy are this close's own; the
    // replacements take the name's lock for their delete and move.
    bool hasWorkingCopy = handle->workName[0] != 0;
    BOOL closed = lower.CloseFile(handle->lowerHandle);
    if (!handle->modified) {
        if (hasWorkingCopy) {
            DeleteTemporaryFile(lower, handle->workName);  // keeps the close's error
        }
        return closed;
    }
    if (!closed) {
        // What the lower layer holds after a failed close need not be what
        // the caller wrote: nothing replaces the stored file, a working copy
        // stays under its temporary name for recovery, and the caller hears
        // the lower layer's error.
        return FALSE;
    }
    WCHAR newCopy[kTempNameUnits];
    bool looksPacked = false;
    if (settings.enable != 0 && WriteNewCopy(lower, *handle, settings.level, newCopy, &looksPacked)) {
        return PackedReplacement(lower, *handle, newCopy, looksPacked);
    }
    return StoreUnpacked(lower, *handle);
}
