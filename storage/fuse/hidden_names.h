// Which names of the volume's root the mount hides from programs: the
// filter's working copies and new copies ("\TMP<n>", whatever the case),
// which come and go as files are opened and closed. Only names that appear
// during this mount and that no program made through it are hidden: a
// "\TMP<n>" file already there at mount time is an orphan of an interrupted
// close, and stays visible for recovery.
//
// Every member takes the object's own lock, only for the look-up or change.
#pragma once

#include <mutex>
#include <set>

#include "platform/utf.h"

class HiddenNames {
public:
    // Whether `path` is one of the filter's temporary files of this mount.
    bool IsHidden(const WString& path) const;
    // A root "\TMP<n>" name that is not the filter's: there at mount time,
    // or made by a program through the mount.
    void NoteProgramName(const WString& path);
    // A program's "\TMP<n>" name that has gone (unlinked or renamed away).
    void ForgetProgramName(const WString& path);

private:
    mutable std::mutex lock_;
    // Folded.
    std::set<WString> programNames_;
};
