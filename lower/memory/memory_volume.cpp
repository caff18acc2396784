/*
 * Keeps every piece of the volume in one heap State owned through state_, which the entry points
 * in volume_entries.cpp reach through the volume word. The constructor builds the hook table from
 * the State's word. The test accessors that read or change the tree, the handle table, the limits
 * or the log each take state_->mutex for their whole body. Gate and GateLock give FaultControls
 * the State's gate and that same mutex, and DropHandles runs under the caller's lock rather than
 * taking it again.
 */
#include "lower/memory/memory_volume.h"

#include <stdexcept>

#include "lower/memory/volume_entries.h"
#include "lower/memory/volume_state.h"

// The State is made before the hooks because the table embeds state_->Word(); copies and moves are
// deleted, so that word stays with this instance.
MemoryVolume::MemoryVolume(VolumeGeometry geometry) : state_(std::make_unique<State>(geometry)) {
    state_->hooks = MemoryVolumeHooks(state_->Word());
}

MemoryVolume::~MemoryVolume() = default;

// Treats the LowerHooks struct as the array of words the header describes, word 1 being the volume
// word.
const DWORD_PTR* MemoryVolume::Hooks() const { return reinterpret_cast<const DWORD_PTR*>(&state_->hooks); }

DWORD_PTR MemoryVolume::VolumeWord() const { return state_->Word(); }

void MemoryVolume::PutFile(const WString& path, const std::vector<BYTE>& content, DWORD attributes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tree.Put(path, content, attributes);
}

void MemoryVolume::PutDirectory(const WString& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tree.PutDirectory(path);
}

std::optional<std::vector<BYTE>> MemoryVolume::Content(const WString& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const Node* node = state_->tree.Lookup(path);
    // A missing name and a directory both give nullopt, so an empty file still gives an engaged,
    // empty vector.
    if (!node || node->directory) {
        return std::nullopt;
    }
    // Copies the content out while the lock is held.
    return node->content;
}

bool MemoryVolume::Exists(const WString& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->tree.Lookup(path) != nullptr;
}

DWORD MemoryVolume::Attributes(const WString& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const Node* node = state_->tree.Lookup(path);
    return node ? node->attributes : INVALID_FILE_ATTRIBUTES;
}

void MemoryVolume::SetTimes(const WString& path, FILETIME creation, FILETIME access, FILETIME write) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Node* node = state_->tree.Lookup(path);
    if (!node) {
        // Out-of-band misuse throws instead of setting a last error, as the header states.
        throw std::invalid_argument("no such file: " + ToUtf8(path));
    }
    node->creation = creation;
    node->lastAccess = access;
    node->lastWrite = write;
}

bool MemoryVolume::Times(const WString& path, FILETIME* creation, FILETIME* access, FILETIME* write) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const Node* node = state_->tree.Lookup(path);
    if (!node) {
        return false;
    }
    // Each output pointer may be null and is then skipped; a missing name returns false and writes
    // none of them.
    if (creation) {
        *creation = node->creation;
    }
    if (access) {
        *access = node->lastAccess;
    }
    if (write) {
        *write = node->lastWrite;
    }
    return true;
}

std::vector<WString> MemoryVolume::Files(const WString& directory) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->tree.Names(directory);
}

size_t MemoryVolume::OpenHandles() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->handles.Count();
}

// 0 means no limit: entries pass the count through Limited, which ignores a zero limit.
void MemoryVolume::LimitReads(DWORD maxBytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->readLimit = maxBytes;
}

void MemoryVolume::LimitWrites(DWORD maxBytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->writeLimit = maxBytes;
}

CallGate& MemoryVolume::Gate() const { return state_->gate; }

std::mutex& MemoryVolume::GateLock() const { return state_->mutex; }

void MemoryVolume::DropHandles(std::unique_lock<std::mutex>&) {
    // TakeAll empties the table before the loop, so the table holds nothing while the files close;
    // a search needs nothing beyond being dropped.
    for (const OpenHandle& handle : state_->handles.TakeAll()) {
        if (const OpenedFile* file = std::get_if<OpenedFile>(&handle)) {
            state_->tree.Close(*file);
        }
    }
}

void MemoryVolume::EnableLog(bool on) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Only switches recording; entries already logged stay until ClearLog.
    state_->logging = on;
}

std::vector<LoggedCall> MemoryVolume::Log() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns a copy so that the caller can read it while calls go on.
    return state_->log;
}

void MemoryVolume::ClearLog() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->log.clear();
}
