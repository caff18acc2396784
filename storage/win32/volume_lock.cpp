/*
 * Holding always succeeds: hold_ is 0 while held and kNone otherwise.
 */
#include "storage/volume_lock.h"

VolumeLock::Outcome VolumeLock::Acquire(const std::string&, Access, std::string*) {
    hold_ = 0;
    return Outcome::kAcquired;
}

void VolumeLock::Release() { hold_ = kNone; }
