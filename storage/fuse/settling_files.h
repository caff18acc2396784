// The files whose stored form is being replaced. The filter deletes a
// stored file and then moves its replacement in, so for a moment the file
// is missing from its directory; a listing whose search may have passed it
// then watches the directory, from before its search to its end, and asks
// the watch which files it may have missed.
//
// Every member takes the object's own lock, only for the look-up or change.
#pragma once

#include <map>
#include <mutex>
#include <set>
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

    // The replacements in one directory (not beneath it) for the life of
    // this object.
    class Watch {
    public:
        Watch(SettlingFiles& files, const WString& directory);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // The files being replaced now, and those whose replacement ended
        // since the watch began; each once.
        std::vector<WString> Names() const;

    private:
        friend class SettlingFiles;
        SettlingFiles& files_;
        // The folded directory, with its trailing backslash.
        const WString prefix_;
        // Folded name to name; under files_.lock_.
        std::map<WString, WString> ended_;
    };

private:
    static bool IsIn(const WString& folded, const WString& prefix);

    mutable std::mutex lock_;
    // Folded name to name.
    std::multimap<WString, WString> settling_;
    std::set<Watch*> watches_;
};
