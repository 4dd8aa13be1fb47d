// Compresses the blocks of large members on the threads that pack members, so
// that one large member keeps every thread busy and blocks of different
// members share one set of threads. The pool has no threads of its own: the
// packing threads run its blocks when they have no member of their own, and a
// thread that waits for a block runs queued blocks meanwhile, so no block is
// waited for without being worked on, and blocks never wait for anything.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

class TBlockDeflater;

namespace arkivo {

// One block of a member: its input after the dictionary, and what came of it.
struct TBlockJob {
    std::vector<uint8_t> in;  // the dictionary, then the block
    size_t dictLen = 0;
    size_t length = 0;  // of the block
    bool last = false;
    bool counted = false;  // holds a place of the pool's budget
    // Set by the thread that ran it, read once done.
    std::vector<uint8_t> out;
    uint32_t adler = 0;  // of the block alone
    std::exception_ptr error;
    bool started = false, done = false;  // under the pool's lock

    void Run(TBlockDeflater& d);
};

class TBlockPool {
public:
    // workers: the threads that may run blocks, numbered 0 .. workers-1.
    // budget: blocks in flight beyond each member's first, all members together.
    TBlockPool(unsigned workers, size_t budget);
    ~TBlockPool();
    TBlockPool(const TBlockPool&) = delete;
    TBlockPool& operator=(const TBlockPool&) = delete;

    // A place of the budget for one more block; false when it is spent.
    bool TryAcquire();
    void Submit(std::shared_ptr<TBlockJob> job);
    bool Done(const TBlockJob& job);
    // Until job is done, running queued blocks meanwhile.
    void Wait(const TBlockJob& job, unsigned worker);
    // The caller is through with a done job: its place goes back.
    void Finished(const TBlockJob& job);
    // Runs one queued block, if there is one.
    bool RunOne(unsigned worker);
    // Runs blocks as they come until Close.
    void Serve(unsigned worker);
    // Lets Serve return once no block is queued.
    void Close();

    // The deflater of the thread numbered worker.
    TBlockDeflater& Deflater(unsigned worker);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<TBlockJob>> queue_;
    std::vector<std::unique_ptr<TBlockDeflater>> deflaters_;  // made on first use, each by its own thread
    size_t budget_, inFlight_ = 0;
    bool closed_ = false;

    // With the lock held and a block queued: runs the first one, unlocked meanwhile.
    void RunFront(std::unique_lock<std::mutex>& lock, unsigned worker);
};

}  // namespace arkivo
