// Packs members on several threads while their bytes reach the data area in
// member order, back to back, exactly as a loop over the members would put
// them there. Memory stays bounded: a member whose turn has not come yet
// waits in a shared in-memory budget, and beyond it in a spill file per worker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace arkivo {

class TBlockPool;

// Bytes of waiting members held in memory, all workers together.
inline constexpr int64_t kSpillMemoryBudget = 8 * 1048576;

struct TOrderedPackJob {
    size_t count = 0;                // members 0 .. count-1
    std::vector<int64_t> sizeHints;  // expected input sizes (-1 unknown), for scheduling only
    unsigned threads = 1;
    // Where the blocks of large members are compressed, if anywhere: every
    // worker runs its blocks when it has no member of its own, so there are
    // `threads` workers however few members there are.
    TBlockPool* pool = nullptr;
    // Spill files are this + "." + a worker number; removed when Run ends.
    std::string spillPrefix;
    int64_t memoryBudget = kSpillMemoryBudget;
    // Writes member i's bytes to out and returns its input size. It runs on
    // worker number `worker` (below threads), one member at a time per worker;
    // progress(n) is serialised and throws to stop a run that is failing.
    std::function<int64_t(size_t i, unsigned worker, TStream& out, const std::function<void(int64_t)>& progress)> pack;
    // Told every input chunk, one call at a time.
    std::function<void(int64_t)> onProgress;
    // Runs on the calling thread, in member order, once member i lies whole in
    // the payload: its input size and the bytes it added. May throw to stop.
    std::function<void(size_t i, int64_t size, int64_t stored)> done;
};

// Appends every member to payload at its place. A failure of member i is
// raised when member i's turn comes, so the first failing member in list order
// decides the error, as in the one-thread loop; later members are not started.
void RunOrderedPack(const TOrderedPackJob& job, TStream& payload);

}  // namespace arkivo
