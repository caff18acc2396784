// One file of the mount as the programs holding it see it. However many
// descriptors the programs open on one name, the bridge holds one filter
// handle for it: each open of a packed file through the filter makes a
// working copy of its own and the last close wins, so two handles would let
// a program that opens a file twice (sqlite, git) lose its own writes.
#pragma once

#include <mutex>
#include <optional>

#include "platform/utf.h"
#include "storage/filter_file.h"
#include "storage/fuse/lock_order.h"

struct OpenFile {
    OpenFile(const FilterEntries& filter, HANDLE handle, WString name, bool canWrite)
        : file(filter, handle), path(std::move(name)), writable(canWrite) {}

    // Closes the filter handle, so that the filter settles the stored file
    // (packs it and moves it into place) under the name it was opened by.
    // CloseFile's result; TRUE when there was nothing to settle.
    BOOL Settle() {
        std::lock_guard<RankedMutex> lock(io);
        written = false;
        return file.Close();
    }

    bool Written() {
        std::lock_guard<RankedMutex> lock(io);
        return written;
    }

    // Orders calls on `file`: a FilterHandle takes one call at a time.
    RankedMutex io{LockRank::kOpenFile};
    // Under io. Closed when the file was settled under its name by a rename,
    // an unlink or an fsync while still open; reopened under `path` at its
    // next use.
    FilterFile file;
    // Under io: something was written since the handle was opened, so a
    // settle would store a change.
    bool written = false;
    // The current name; empty once the name was unlinked or replaced.
    // Changed under the bridge's lock of that name (or of the whole tree)
    // and the table's lock together, so either is enough to read it.
    WString path;
    const bool writable;
    // Under the bridge's lock of the name: an attribute word set while open,
    // applied after the last close, since the filter replaces the stored
    // file at close and a read-only stored file cannot be replaced.
    std::optional<DWORD> pendingAttributes;
};
