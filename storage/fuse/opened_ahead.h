// Files opened ahead of a program that reads a tree's files in the order of
// its listings, depth first, as cp -r, tar and find | xargs cat do. When the
// kernel opens a file of a listing for reading, the next few packed files in
// that order that an image can hold are opened on a thread of their own, so
// that their unpacking runs on another core while the program reads; the
// kernel's open of one of them then takes the image ready, or waits on the
// name's lock for the rest of its unpacking (packed_images.h). The images
// made ahead leave the program's own opens half of the images' room. The
// order goes on into a subdirectory listed already (else it stops there: the
// program lists it first) and, at the end of a listing, back into its
// parent's. Only an open that follows the order (of the file the last one
// said comes next, or of the first file of a listing) opens files ahead.
//
// A file opened ahead is an OpenFile with no descriptor and no filter
// handle, only an image: it is here, not in the open-file table, and closing
// it unclaimed leaves nothing behind. The bridge keeps it exact: every call
// on its name but a stat or an open for reading (which takes it) closes it
// first, so does a rename or a directory's removal at or above it, and one
// unclaimed for a second is closed, since the stored file may change behind
// the mount.
//
// The opens and closes ahead are the bridge's (`open` and `close` below),
// made under the locks of the name as every open and close is; Park, Take
// and TakeAtOrUnder are called under that name's lock (or the whole tree's).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/utf.h"
#include "storage/fuse/open_file.h"

class OpenedAhead {
public:
    using Entry = std::shared_ptr<OpenFile>;
    using Clock = std::chrono::steady_clock;

    // How many files are opened ahead of the one the kernel opened; how long
    // an unclaimed one is kept.
    static constexpr size_t kAhead = 4;
    static constexpr Clock::duration kKept = std::chrono::seconds(1);

    // `open(path)` opens the stored file `path` and parks it, or leaves it
    // (open already, or gone); `close(path)` takes and closes the one parked.
    OpenedAhead(std::function<void(const WString&)> open, std::function<void(const WString&)> close);
    // Stops the thread; the bridge has taken and closed every file parked.
    ~OpenedAhead();
    OpenedAhead(const OpenedAhead&) = delete;
    OpenedAhead& operator=(const OpenedAhead&) = delete;

    enum class Kind { kDirectory, kFile, kWorthOpening };
    // A listing of `directory` gave `name` at `position` (its place in the
    // listing); kWorthOpening: a packed file small enough for an image.
    void Listed(const WString& directory, off_t position, const WString& name, Kind kind);
    // The kernel opened `path` for reading: the files after it in the order
    // of the last listings are to be opened ahead, in place of any that were
    // still waiting.
    void Opened(const WString& path);
    // Ends the opens ahead: none is made after this returns.
    void Stop();

    void Park(const WString& path, Entry entry);
    // The file parked under `path` (by its folded name), now the caller's;
    // null when there is none.
    Entry Take(const WString& path);
    // The files parked at `path` or beneath it (every one for the root).
    std::vector<Entry> TakeAtOrUnder(const WString& path);
    bool Holds(const WString& path);
    // How many are parked.
    size_t Count();
    // Whether `path`, which the thread is about to open, is still ahead of
    // the program: not if the program opened it, or went past it,
    // meanwhile (then opening it would only be undone unclaimed). Asked
    // under the name's lock, which the program's open of it takes too.
    bool StillAhead(const WString& path);

private:
    // One directory's regular files in the order of its last listing.
    struct Listing {
        static constexpr size_t kNone = ~size_t{0};
        WString directory;
        off_t lastPosition;
        size_t firstFile;  // the place of its first file, or kNone
        std::vector<WString> names;
        std::vector<Kind> kinds;
        // By a hash of the folded name: a collision only opens a wrong file
        // ahead, which is closed unclaimed.
        std::unordered_map<size_t, size_t> index;
    };
    using Listings = std::list<Listing>;
    struct Parked {
        Entry entry;
        Clock::time_point since;
    };

    void Run();
    // Under lock_: the listing of `directory` (a volume path), or null; the
    // listing that holds `path`, with its place there, or null.
    const Listing* ListingOf(const WString& directory) const;
    const Listing* PlaceOf(const WString& path, size_t* place) const;
    // Under lock_: the parked files unclaimed for kKept, or the oldest when
    // `room` is wanted and every place is taken.
    std::vector<WString> Expired(bool room);

    const std::function<void(const WString&)> open_;
    const std::function<void(const WString&)> close_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::deque<WString> waiting_;
    // The folded path of the file that comes after the one opened last, in
    // the order of the listings.
    WString next_;
    // The folded path the thread is opening, and whether it is still among
    // the files waiting after the program's last open.
    WString opening_;
    bool openingAhead_ = false;
    // Keyed by the folded name.
    std::map<WString, Parked> parked_;
    // The latest listings, the most recent first, by their folded
    // directory; kNamesKept names in all at most.
    Listings listings_;
    std::unordered_map<WString, Listings::iterator> byDirectory_;
    size_t namesKept_ = 0;
    std::thread worker_;
};
