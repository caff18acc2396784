/*
 * Keeps a whole volume in memory as a tree of Node objects under root_, keyed in each directory by
 * folded name, and carries out the volume's calls against it. Each call by name first goes through
 * Locate, which splits and folds the name and walks to the parent directory, giving a Place; the
 * call then checks the entry, its read-only bit and its ShareAccess before it changes anything.
 * Open adds to a node's ShareAccess and Close removes the same access and mode, which keeps open
 * files and directories from being removed, replaced or moved. File sizes are counted in clusters
 * through Allot against the geometry's total, and Tick gives each change a later FILETIME. Put,
 * PutDirectory, Lookup and Names reach the tree outside these rules.
 */
#include "lower/memory/file_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "lower/fat_rules/file_pointer.h"
#include "lower/fat_rules/name_matching.h"

namespace {

// The attribute bits a FAT directory entry keeps for a file.
constexpr DWORD kFileAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Sizes above this fail in Allot with ERROR_DISK_FULL; it is the largest value a 32-bit size field
// holds, and nFileSizeLow is the only size half that FindData and Describe fill.
constexpr ULONGLONG kMaxFileSize = 0xFFFFFFFFu;
// 2024-01-01 00:00 UTC as a FILETIME.
constexpr ULONGLONG kClockStart = 133485408000000000ull;
constexpr DWORD kVolumeSerial = 0x4D524D56u;

// Splits the 64-bit count into the low and high DWORDs a FILETIME keeps, e.g. 0x100000002 gives
// low 2 and high 1.
FILETIME ToFileTime(ULONGLONG value) {
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

bool ReadOnly(const Node& node) { return (node.attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// True when the node or any node beneath it has an open handle; Rename uses it so that a directory
// cannot be moved while something inside it is open.
bool AnyOpen(const Node& node) {
    if (node.share.InUse()) {
        return true;
    }
    for (const auto& [key, child] : node.children) {
        if (AnyOpen(*child)) {
            return true;
        }
    }
    return false;
}

// Builds one listing entry; only the low size word is filled, which covers every size that passes
// Allot's cap.
WIN32_FIND_DATAW FindData(const Node& node) {
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = node.attributes;
    data.ftCreationTime = node.creation;
    data.ftLastAccessTime = node.lastAccess;
    data.ftLastWriteTime = node.lastWrite;
    data.nFileSizeLow = static_cast<DWORD>(node.content.size());
    // Keeps at least one unit of cFileName as the zero from data{}, so the copied name stays
    // terminated; longer names are cut at MAX_PATH - 1 units.
    size_t units = std::min(node.name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::copy(node.name.begin(), node.name.begin() + units, data.cFileName);
    return data;
}

}  // namespace

// clusterBytes_ is held to at least 1, so Clusters never divides by zero on a geometry with zero
// sectors or bytes; the root gets no name and index 0 and lives only in root_, never in a children
// map.
FileTree::FileTree(const VolumeGeometry& geometry)
    : geometry_(geometry),
      clusterBytes_(std::max<ULONGLONG>(1, static_cast<ULONGLONG>(geometry.sectorsPerCluster) *
                                               geometry.bytesPerSector)),
      clock_(kClockStart),
      root_(std::make_unique<Node>()) {
    root_->directory = true;
    root_->attributes = FILE_ATTRIBUTE_DIRECTORY;
    root_->creation = root_->lastAccess = root_->lastWrite = Tick();
}

// The pre-increment gives each call a time one FILETIME unit (100 ns) later than the last, so
// times set in sequence always differ and are ordered as the calls were.
FILETIME FileTree::Tick() { return ToFileTime(++clock_); }

// Rounds up: with 512-byte clusters, 0 bytes take 0 clusters, 1 to 512 bytes take 1, and 513 take
// 2.
ULONGLONG FileTree::Clusters(ULONGLONG size) const { return (size + clusterBytes_ - 1) / clusterBytes_; }

// Only growth needs free clusters; shrinking always succeeds and hands clusters back. With
// 512-byte clusters, growing from 100 to 1000 bytes goes from 1 to 2 clusters and needs 1 free.
// usedClusters_ is updated here, so the caller must carry out the size change or the count drifts.
DWORD FileTree::Allot(const Node* node, ULONGLONG size) {
    if (size > kMaxFileSize) {
        return ERROR_DISK_FULL;
    }
    ULONGLONG before = Clusters(node->content.size());
    ULONGLONG after = Clusters(size);
    // Put can push usedClusters_ past the total, so free clusters are held at 0 instead of
    // wrapping.
    ULONGLONG freeClusters = geometry_.totalClusters > usedClusters_ ? geometry_.totalClusters - usedClusters_ : 0;
    if (after > before && after - before > freeClusters) {
        return ERROR_DISK_FULL;
    }
    usedClusters_ = usedClusters_ - before + after;
    return 0;
}

// Counts the clusters first and only then resizes, so a refused size leaves both the content and
// the count untouched; growth fills with zeros.
DWORD FileTree::Resize(Node* node, ULONGLONG size) {
    if (DWORD error = Allot(node, size)) {
        return error;
    }
    node->content.resize(static_cast<size_t>(size));
    return 0;
}

// Must run before the node is destroyed, as Remove and Replace do. Keeps the node's buffer only
// when it is larger than the one already kept; clear keeps its capacity.
void FileTree::Release(Node* node) {
    usedClusters_ -= Clusters(node->content.size());
    if (node->content.capacity() > freed_.capacity()) {
        freed_ = std::move(node->content);
        freed_.clear();
    }
}

void FileTree::Append(Node* node, const BYTE* bytes, size_t count) {
    std::vector<BYTE>& content = node->content;
    // Only when the append would reallocate anyway and the kept buffer is big enough: the content
    // is copied into the kept buffer and swapped in, and the file's old, smaller buffer is then
    // dropped rather than kept.
    if (content.size() + count > content.capacity() && content.size() + count <= freed_.capacity()) {
        freed_.assign(content.begin(), content.end());
        content.swap(freed_);
        freed_ = std::vector<BYTE>();
    }
    content.insert(content.end(), bytes, bytes + count);
}

// Folds every component into place->folded but looks up only the directories before the last, each
// of which must exist and be a directory. For a\b\c, a and b are walked and c is looked up in b,
// leaving node null when c is absent.
DWORD FileTree::Locate(const WCHAR* name, NameUse use, Place* place) const {
    std::vector<WString> components;
    if (DWORD error = SplitVolumeName(name, use, &components)) {
        return error;
    }
    *place = Place{};
    Node* directory = root_.get();
    for (size_t i = 0; i < components.size(); ++i) {
        place->folded.push_back(FoldName(components[i]));
        if (i + 1 == components.size()) {
            break;
        }
        auto child = directory->children.find(place->folded.back());
        if (child == directory->children.end() || !child->second->directory) {
            return ERROR_PATH_NOT_FOUND;
        }
        directory = child->second.get();
    }
    // A name with no components is the root, which has no parent and no leaf; callers that change
    // entries refuse it by checking parent.
    if (components.empty()) {
        place->node = root_.get();
        return 0;
    }
    place->parent = directory;
    place->leaf = components.back();
    auto entry = directory->children.find(place->folded.back());
    place->node = entry == directory->children.end() ? nullptr : entry->second.get();
    return 0;
}

DWORD FileTree::LocateExisting(const WCHAR* name, Place* place) const {
    if (DWORD error = Locate(name, NameUse::kEntry, place)) {
        return error;
    }
    return place->node ? 0 : ERROR_FILE_NOT_FOUND;
}

// place.folded.back() must be the leaf's folded key; Directory and Put build Places with a single
// folded component for this. An entry already under that key would be replaced, so callers first
// check that node is null.
Node* FileTree::Add(const Place& place, bool directory, DWORD attributes) {
    auto node = std::make_unique<Node>();
    node->name = place.leaf;
    node->directory = directory;
    node->attributes = attributes;
    node->creation = node->lastAccess = node->lastWrite = Tick();
    node->index = nextIndex_++;
    Node* added = node.get();
    place.parent->children[place.folded.back()] = std::move(node);
    return added;
}

DWORD FileTree::MakeDirectory(const WCHAR* path) {
    Place place;
    if (DWORD error = Locate(path, NameUse::kEntry, &place)) {
        return error;
    }
    if (place.node) {
        return ERROR_ALREADY_EXISTS;
    }
    Add(place, true, FILE_ATTRIBUTE_DIRECTORY);
    return 0;
}

// The checks run in a fixed order, so a read-only directory that is open and not empty reports
// ERROR_ACCESS_DENIED.
DWORD FileTree::RemoveEmptyDirectory(const WCHAR* path) {
    Place place;
    if (DWORD error = LocateExisting(path, &place)) {
        return error;
    }
    if (!place.parent || ReadOnly(*place.node)) {
        return ERROR_ACCESS_DENIED;
    }
    if (!place.node->directory) {
        return ERROR_DIRECTORY;
    }
    if (place.node->share.InUse()) {
        return ERROR_SHARING_VIOLATION;
    }
    if (!place.node->children.empty()) {
        return ERROR_DIR_NOT_EMPTY;
    }
    place.parent->children.erase(place.folded.back());
    return 0;
}

DWORD FileTree::AttributesOf(const WCHAR* name, DWORD* attributes) const {
    Place place;
    if (DWORD error = LocateExisting(name, &place)) {
        return error;
    }
    *attributes = place.node->attributes;
    return 0;
}

DWORD FileTree::ChangeAttributes(const WCHAR* name, DWORD attributes) {
    Place place;
    if (DWORD error = LocateExisting(name, &place)) {
        return error;
    }
    if (!place.parent) {
        return ERROR_ACCESS_DENIED;
    }
    Node* node = place.node;
    // Keeps only the bits a FAT entry holds and takes the directory bit from the node, so
    // FILE_ATTRIBUTE_DIRECTORY can neither be set on a file nor cleared from a directory.
    node->attributes = (attributes & kFileAttributes) | (node->directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
    return 0;
}

DWORD FileTree::Remove(const WCHAR* name) {
    Place place;
    if (DWORD error = LocateExisting(name, &place)) {
        return error;
    }
    Node* node = place.node;
    // Directories go through RemoveEmptyDirectory; a file leaves only after Release has returned
    // its clusters.
    if (node->directory || ReadOnly(*node)) {
        return ERROR_ACCESS_DENIED;
    }
    if (node->share.InUse()) {
        return ERROR_SHARING_VIOLATION;
    }
    Release(node);
    place.parent->children.erase(place.folded.back());
    return 0;
}

DWORD FileTree::Rename(const WCHAR* oldName, const WCHAR* newName) {
    Place from;
    Place to;
    if (DWORD error = LocateExisting(oldName, &from)) {
        return error;
    }
    if (DWORD error = Locate(newName, NameUse::kEntry, &to)) {
        return error;
    }
    if (!from.parent || !to.parent) {
        return ERROR_ACCESS_DENIED;
    }
    // The same node is allowed, so a file can be renamed to a name that folds to the same key,
    // such as a change of case only; the entry is then erased and put back under that key with the
    // new spelling.
    if (to.node && to.node != from.node) {
        return ERROR_ALREADY_EXISTS;
    }
    if (from.node->directory && LiesWithin(newName, oldName)) {
        return ERROR_ACCESS_DENIED;
    }
    if (AnyOpen(*from.node)) {
        return ERROR_SHARING_VIOLATION;
    }
    // Ownership is moved out before erase, since erase would otherwise destroy the node.
    std::unique_ptr<Node> moved = std::move(from.parent->children[from.folded.back()]);
    from.parent->children.erase(from.folded.back());
    moved->name = to.leaf;
    to.parent->children[to.folded.back()] = std::move(moved);
    return 0;
}

// The source takes the destination's place and name. The destination's clusters are returned, and
// its node is destroyed when the assignment below overwrites its map slot. The source keeps its
// own index, times and attributes.
DWORD FileTree::Replace(const WCHAR* destination, const WCHAR* source) {
    Place to;
    Place from;
    if (DWORD error = LocateExisting(destination, &to)) {
        return error;
    }
    if (DWORD error = LocateExisting(source, &from)) {
        return error;
    }
    if (to.node->directory || from.node->directory || to.node == from.node || ReadOnly(*to.node)) {
        return ERROR_ACCESS_DENIED;
    }
    if (to.node->share.InUse() || from.node->share.InUse()) {
        return ERROR_SHARING_VIOLATION;
    }
    Release(to.node);
    std::unique_ptr<Node> moved = std::move(from.parent->children[from.folded.back()]);
    from.parent->children.erase(from.folded.back());
    moved->name = to.leaf;
    to.parent->children[to.folded.back()] = std::move(moved);
    return 0;
}

void FileTree::FreeSpace(DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                         DWORD* totalClusters) const {
    if (sectorsPerCluster) {
        *sectorsPerCluster = geometry_.sectorsPerCluster;
    }
    if (bytesPerSector) {
        *bytesPerSector = geometry_.bytesPerSector;
    }
    if (freeClusters) {
        *freeClusters = geometry_.totalClusters > usedClusters_
                            ? static_cast<DWORD>(geometry_.totalClusters - usedClusters_)
                            : 0;
    }
    if (totalClusters) {
        *totalClusters = geometry_.totalClusters;
    }
}

// The last component is the pattern, matched in folded form against the folded keys of its
// directory, so results come in key order.
DWORD FileTree::List(const WCHAR* pattern, std::vector<WIN32_FIND_DATAW>* found) const {
    Place place;
    if (DWORD error = Locate(pattern, NameUse::kPattern, &place)) {
        return error;
    }
    if (!place.parent) {
        return ERROR_FILE_NOT_FOUND;  // the root itself is no entry of a directory
    }
    found->clear();
    for (const auto& [key, child] : place.parent->children) {
        if (MatchesPattern(place.folded.back(), key)) {
            found->push_back(FindData(*child));
        }
    }
    return found->empty() ? ERROR_FILE_NOT_FOUND : 0;
}

DWORD FileTree::Open(const WCHAR* name, DWORD access, DWORD shareMode, DWORD creation, DWORD flagsAndAttributes,
                     OpenedFile* opened, bool* existed) {
    // CREATE_NEW through TRUNCATE_EXISTING are the five dispositions 1 to 5; anything else is
    // refused before the name is looked at.
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) {
        return ERROR_INVALID_PARAMETER;
    }
    Place place;
    if (DWORD error = Locate(name, NameUse::kFile, &place)) {
        return error;
    }
    Node* node = place.node;
    if (node && node->directory) {
        // The root is no entry of a directory and has no times to set.
        if (!place.parent || !OpensDirectory(creation, flagsAndAttributes)) {
            return ERROR_ACCESS_DENIED;
        }
        // Counted as an open that neither reads nor writes: it conflicts
        // with none, and keeps the directory from being removed or moved.
        node->share.Add(0, 0);
        *existed = true;
        *opened = OpenedFile{node, access, 0, 0, true};
        return 0;
    }
    bool writes = (access & GENERIC_WRITE) != 0;
    bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (node) {
        if (creation == CREATE_NEW) {
            return ERROR_FILE_EXISTS;
        }
        // A read-only file opens only to read without truncating, and TRUNCATE_EXISTING also needs
        // write access of its own.
        if ((ReadOnly(*node) && (writes || truncates)) || (creation == TRUNCATE_EXISTING && !writes)) {
            return ERROR_ACCESS_DENIED;
        }
        if (node->share.Conflicts(access, shareMode)) {
            return ERROR_SHARING_VIOLATION;
        }
        // Shrinking to 0 cannot fail, so Resize's result needs no check here.
        if (truncates) {
            Resize(node, 0);
            node->lastWrite = Tick();
        }
        if (creation == CREATE_ALWAYS) {
            // CREATE_ALWAYS on an existing file adds the requested bits to the ones it has and
            // never clears any.
            node->attributes |= (flagsAndAttributes & kFileAttributes) | FILE_ATTRIBUTE_ARCHIVE;
        }
    } else {
        if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
            return ERROR_FILE_NOT_FOUND;
        }
        // A new file from CREATE_NEW, CREATE_ALWAYS or OPEN_ALWAYS gets the requested FAT bits
        // plus the archive bit; place.node stays null, which is what existed reports next.
        node = Add(place, false, (flagsAndAttributes & kFileAttributes) | FILE_ATTRIBUTE_ARCHIVE);
    }
    *existed = place.node != nullptr;
    // Registered only after every check, so a refused open leaves the share state as it was; Close
    // removes the same access and mode.
    node->share.Add(access, shareMode);
    *opened = OpenedFile{node, access, shareMode, 0};
    return 0;
}

void FileTree::Close(const OpenedFile& file) {
    // A directory open was added with access 0, so it is removed with 0 whatever access the caller
    // asked for.
    file.node->share.Remove(file.directory ? 0 : file.access, file.shareMode);
}

DWORD FileTree::Read(OpenedFile& file, ULONGLONG offset, void* buffer, DWORD count, DWORD* done) {
    *done = 0;
    if (file.directory) {
        return kNotOnDirectory;
    }
    if ((file.access & GENERIC_READ) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (buffer == nullptr && count != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::vector<BYTE>& content = file.node->content;
    // Reading at or past the end succeeds with 0 bytes: for a 10-byte file, offset 8 and count 5
    // give 2 bytes, and offset 12 gives 0.
    ULONGLONG available = offset < content.size() ? content.size() - offset : 0;
    DWORD transfer = static_cast<DWORD>(std::min<ULONGLONG>(count, available));
    if (transfer != 0) {
        std::memcpy(buffer, content.data() + offset, transfer);
    }
    file.position = offset + transfer;
    *done = transfer;
    return 0;
}

DWORD FileTree::Write(OpenedFile& file, ULONGLONG offset, const void* buffer, DWORD count, DWORD* done) {
    *done = 0;
    if (file.directory) {
        return kNotOnDirectory;
    }
    if ((file.access & GENERIC_WRITE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (buffer == nullptr && count != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (count == 0) {
        return 0;
    }
    Node* node = file.node;
    ULONGLONG end = offset + count;
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    // On this path Allot counts the new size, then Append inserts the bytes, possibly into the
    // kept freed_ buffer.
    if (offset == node->content.size()) {
        // An append, as a file is written from start to end: its bytes go in
        // once, with no zeros written before them.
        if (DWORD error = Allot(node, end)) {
            return error;
        }
        Append(node, bytes, count);
    } else {
        // A write past the end zero-fills the gap first: on a 10-byte file, 5 bytes at offset 20
        // make it 25 bytes, with bytes 10 to 19 zero.
        if (end > node->content.size()) {
            if (DWORD error = Resize(node, end)) {
                return error;
            }
        }
        std::memcpy(node->content.data() + offset, bytes, count);
    }
    node->lastWrite = Tick();
    file.position = end;
    *done = count;
    return 0;
}

DWORD FileTree::Truncate(OpenedFile& file) {
    if (file.directory) {
        return kNotOnDirectory;
    }
    if ((file.access & GENERIC_WRITE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // Sets the size to the current position, which shrinks the file or, after a Seek past the end,
    // grows it with zeros.
    if (DWORD error = Resize(file.node, file.position)) {
        return error;
    }
    file.node->lastWrite = Tick();
    return 0;
}

DWORD FileTree::Seek(OpenedFile& file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    if (file.directory) {
        return kNotOnDirectory;
    }
    int64_t position;
    // The new position is worked out from the current position and size; file.position changes
    // only when NewFilePointer succeeds.
    if (DWORD error = NewFilePointer(distance, distanceHigh, moveMethod, static_cast<int64_t>(file.position),
                                     static_cast<int64_t>(file.node->content.size()), &position)) {
        return error;
    }
    file.position = static_cast<ULONGLONG>(position);
    return 0;
}

// Each node made by Add has its own index from nextIndex_, while the root keeps 0; only the low
// size and index words are filled.
void FileTree::Describe(const OpenedFile& file, BY_HANDLE_FILE_INFORMATION* info) const {
    const Node& node = *file.node;
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = node.attributes;
    info->ftCreationTime = node.creation;
    info->ftLastAccessTime = node.lastAccess;
    info->ftLastWriteTime = node.lastWrite;
    info->dwVolumeSerialNumber = kVolumeSerial;
    info->nFileSizeLow = static_cast<DWORD>(node.content.size());
    info->nNumberOfLinks = 1;
    info->nFileIndexLow = node.index;
}

DWORD FileTree::ChangeTimes(OpenedFile& file, const FILETIME* creation, const FILETIME* lastAccess,
                            const FILETIME* lastWrite) {
    // Needs write access even on a directory open, which keeps the caller's access; a null pointer
    // leaves that time as it is.
    if ((file.access & GENERIC_WRITE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    Node* node = file.node;
    if (creation) {
        node->creation = *creation;
    }
    if (lastAccess) {
        node->lastAccess = *lastAccess;
    }
    if (lastWrite) {
        node->lastWrite = *lastWrite;
    }
    return 0;
}

// Walks the first count components from the root and makes any missing directory when make is set.
// Without make it returns null at the first missing one, and a file in the way throws instead of
// returning an error.
Node* FileTree::Directory(const std::vector<WString>& components, size_t count, bool make) {
    Node* directory = root_.get();
    for (size_t i = 0; i < count; ++i) {
        WString key = FoldName(components[i]);
        auto child = directory->children.find(key);
        if (child == directory->children.end()) {
            if (!make) {
                return nullptr;
            }
            Place place{directory, nullptr, components[i], {key}};
            directory = Add(place, true, FILE_ATTRIBUTE_DIRECTORY);
        } else if (!child->second->directory) {
            throw std::invalid_argument("a file stands where a directory is wanted: " + ToUtf8(components[i]));
        } else {
            directory = child->second.get();
        }
    }
    return directory;
}

void FileTree::Put(const WString& path, const std::vector<BYTE>& content, DWORD attributes) {
    std::vector<WString> components;
    if (SplitVolumeName(path.c_str(), NameUse::kEntry, &components) != 0 || components.empty()) {
        throw std::invalid_argument("not a file name: " + ToUtf8(path));
    }
    // Every component but the last is a directory, made as needed.
    Node* directory = Directory(components, components.size() - 1, true);
    WString key = FoldName(components.back());
    auto existing = directory->children.find(key);
    Node* node;
    if (existing == directory->children.end()) {
        node = Add(Place{directory, nullptr, components.back(), {key}}, false, 0);
    } else if (existing->second->directory) {
        throw std::invalid_argument("a directory stands where a file is wanted: " + ToUtf8(path));
    } else {
        node = existing->second.get();
        node->lastWrite = Tick();
    }
    // Out of band: the content goes in even beyond the capacity, which then shows no free cluster.
    usedClusters_ = usedClusters_ - Clusters(node->content.size()) + Clusters(content.size());
    node->content = content;
    // The directory bit is stripped, so a file never claims to be a directory.
    node->attributes = attributes & ~FILE_ATTRIBUTE_DIRECTORY;
}

void FileTree::PutDirectory(const WString& path) {
    std::vector<WString> components;
    // An empty name gives no components and resolves to the root, so nothing is made.
    if (SplitVolumeName(path.c_str(), NameUse::kEntry, &components) != 0) {
        throw std::invalid_argument("not a directory name: " + ToUtf8(path));
    }
    Directory(components, components.size(), true);
}

Node* FileTree::Lookup(const WString& path) const {
    Place place;
    // A refused name, a missing directory on the way or an absent leaf all give null.
    return Locate(path.c_str(), NameUse::kEntry, &place) == 0 ? place.node : nullptr;
}

std::vector<WString> FileTree::Names(const WString& directory) const {
    std::vector<WString> names;
    const Node* node = Lookup(directory);
    if (!node || !node->directory) {
        return names;
    }
    WString prefix = directory;
    // A backslash is added only when the name does not already end in either separator, so "dir"
    // and "dir\" both give "dir\name"; names follow key order but keep their own spelling.
    if (prefix.back() != '\\' && prefix.back() != '/') {
        prefix += WIDE('\\');
    }
    for (const auto& [key, child] : node->children) {
        names.push_back(prefix + child->name);
    }
    return names;
}
