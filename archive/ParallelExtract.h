// Extracts many members at once, each inflated on a thread of its own into
// its own temporary file, with the results of extracting them one after
// another: the files are put in place in member order, the first failure in
// member order decides the error, and no file after it is put in place.
// The targets are asked in member order on a thread of their own, ahead of
// the threads that inflate. Memory stays bounded: each thread holds one 1 MiB
// input chunk and one 1 MiB output chunk, and at most 256 members (or four per
// thread, if more) are begun ahead of the one put in place next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/Stream.h"

class TStagedFile;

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
    // Told each temporary's place before it is created, one call at a time.
    std::function<void(const sys::TPlace&)> beforeCreate;
    // Told every chunk written, one call at a time.
    std::function<void(int64_t)> onProgress;
};

// Raises the first failure in member order, with *failedAt set to its position.
void RunParallelExtract(const TParallelExtractJob& job, size_t* failedAt);

// Extracts members on threads of its own, each into a staged file at a place
// the caller chose, before the caller needs them: a caller that walks a list
// of work hands over the members it will need and takes each file when its
// turn comes. Members are begun in the order given. Memory per thread is as
// above; the files not yet taken are the caller's to bound.
class TExtractAhead {
public:
    struct TSource {
        const TMode* mode = nullptr;
        TStream* file = nullptr;  // read by these threads alone, under a lock of their own
        int64_t fileSize = 0;
        int64_t dataStart = 0;
    };
    TExtractAhead(const TSource& source, unsigned threads);
    // Stops every member, waits for the threads, and removes every file not taken.
    ~TExtractAhead();
    TExtractAhead(const TExtractAhead&) = delete;
    TExtractAhead& operator=(const TExtractAhead&) = delete;

    // Queues member m for the file at `temp` (created there exclusively);
    // returns its ticket.
    size_t Submit(const TParallelExtractJob::TMember& m, const sys::TPlace& temp);
    // Waits until the member is written and hands over its file, or raises
    // what failed (its file then gone).
    std::unique_ptr<TStagedFile> Take(size_t ticket);
    // The member is not needed: it stops, and its file goes.
    void Drop(size_t ticket);

private:
    struct TJob;
    struct TState;
    std::unique_ptr<TState> state_;
    std::vector<std::thread> threads_;
    void Work();
};

}  // namespace arkivo
