// Extracts many members at once, each inflated on a thread of its own into
// its own temporary file, with the results of extracting them one after
// another: the files are put in place in member order, the first failure in
// member order decides the error, and no file after it is put in place.
// Memory stays bounded: each thread holds one 1 MiB input chunk and one 1 MiB
// output chunk, and at most a few finished members per thread wait for their
// turn to be put in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/Stream.h"

namespace arkivo {

struct TMode;

struct TParallelExtractJob {
    const TMode* mode = nullptr;
    TStream* file = nullptr;  // the archive, read under a lock of its own
    int64_t fileSize = 0;
    int64_t dataStart = 0;
    struct TMember {
        int32_t size = 0, stored = 0;
        int64_t pointer = 0;
        std::exception_ptr invalid;  // raised in the member's turn instead of extracting it
    };
    std::vector<TMember> members;  // in extraction order
    unsigned threads = 2;
    // The file for member k; called in member order, on any thread.
    std::function<sys::TPlace(size_t k)> target;
    // Told every chunk written, one call at a time.
    std::function<void(int64_t)> onProgress;
};

// Raises the first failure in member order, with *failedAt set to its position.
void RunParallelExtract(const TParallelExtractJob& job, size_t* failedAt);

}  // namespace arkivo
