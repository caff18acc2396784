// The files whose stored form is being replaced right now. The filter
// deletes a stored file and then moves its replacement in, so for a moment
// the file is missing from its directory; a listing that passed it then
// asks here which files it may have missed.
//
// Every member takes the object's own lock, only for the look-up or change.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/utf.h"

class SettlingFiles {
public:
    // Marks `path` as being replaced for the life of this object.
    class Mark {
    public:
        Mark(SettlingFiles& files, const WString& path);
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        SettlingFiles& files_;
        std::multimap<WString, WString>::iterator entry_;
    };

    // The files being replaced in `directory` (not beneath it).
    std::vector<WString> In(const WString& directory) const;

private:
    mutable std::mutex lock_;
    // Folded name to name.
    std::multimap<WString, WString> settling_;
};
