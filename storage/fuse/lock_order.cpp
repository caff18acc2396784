#include "storage/fuse/lock_order.h"

#ifndef NDEBUG

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

// The ranks this thread holds, in the order taken.
thread_local std::vector<LockRank> held;

}  // namespace

namespace lock_order {

void Taking(LockRank rank) {
    assert((held.empty() || *std::max_element(held.begin(), held.end()) < rank) &&
           "a lock of the bridge taken out of order (see mount_bridge.h)");
}

void Taken(LockRank rank) { held.push_back(rank); }

void Released(LockRank rank) {
    auto found = std::find(held.rbegin(), held.rend(), rank);
    assert(found != held.rend() && "a lock of the bridge released that this thread does not hold");
    held.erase(std::next(found).base());
}

}  // namespace lock_order

#endif
