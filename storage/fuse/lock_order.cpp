#include "storage/fuse/lock_order.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

#ifndef NDEBUG
// The ranks this thread holds, in the order taken.
thread_local std::vector<LockRank> held;
#endif

}  // namespace

namespace lock_order {

void Taking([[maybe_unused]] LockRank rank) {
    assert((held.empty() || *std::max_element(held.begin(), held.end()) < rank) &&
           "a lock of the bridge taken out of order (see mount_bridge.h)");
}

void Taken([[maybe_unused]] LockRank rank) {
#ifndef NDEBUG
    held.push_back(rank);
#endif
}

void Released([[maybe_unused]] LockRank rank) {
#ifndef NDEBUG
    auto found = std::find(held.rbegin(), held.rend(), rank);
    assert(found != held.rend() && "a lock of the bridge released that this thread does not hold");
    held.erase(std::next(found).base());
#endif
}

}  // namespace lock_order
