/*
 * Queues compression blocks and runs them on whichever thread calls in. Wait, RunOne and Serve all
 * take the front block through RunFront. One mutex guards the queue, the budget count, the closed
 * flag and each job's progress flags; one condition variable wakes both waiting and serving
 * threads. A successful TryAcquire is paired with Finished on a job marked counted.
 */
#include "archive/BlockPool.h"

#include "archive/ZlibStream.h"

namespace arkivo {

void TBlockJob::Run(TBlockDeflater& d) {
    try {
        adler = d.Compress(in.data(), dictLen, in.data() + dictLen, in.size() - dictLen, last, out);
    } catch (...) {
        // Kept in the job, so the failure surfaces on the thread that collects the result, not on
        // the one that ran the block.
        error = std::current_exception();
    }
    // The input is not needed any more; its memory goes back at once.
    std::vector<uint8_t>().swap(in);
}

TBlockPool::TBlockPool(unsigned workers, size_t budget) : deflaters_(workers > 0 ? workers : 1), budget_(budget) {}

TBlockPool::~TBlockPool() = default;

TBlockDeflater& TBlockPool::Deflater(unsigned worker) {
    std::unique_ptr<TBlockDeflater>& d = deflaters_.at(worker);
    if (!d) d = std::make_unique<TBlockDeflater>();
    return *d;
}

bool TBlockPool::TryAcquire() {
    std::lock_guard<std::mutex> lock(m_);
    if (inFlight_ >= budget_) return false;
    ++inFlight_;
    return true;
}

void TBlockPool::Submit(std::shared_ptr<TBlockJob> job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void TBlockPool::RunFront(std::unique_lock<std::mutex>& lock, unsigned worker) {
    std::shared_ptr<TBlockJob> job = std::move(queue_.front());
    queue_.pop_front();
    job->started = true;
    lock.unlock();
    job->Run(Deflater(worker));
    lock.lock();
    // Set under the lock, so a thread that sees done also sees out, adler and error complete.
    job->done = true;
    cv_.notify_all();
}

bool TBlockPool::Done(const TBlockJob& job) {
    std::lock_guard<std::mutex> lock(m_);
    return job.done;
}

void TBlockPool::Wait(const TBlockJob& job, unsigned worker) {
    std::unique_lock<std::mutex> lock(m_);
    // Whatever is queued is worked on meanwhile, so that no thread idles
    // while blocks wait: one that another thread runs may be done first.
    while (!job.done) {
        if (!queue_.empty())
            RunFront(lock, worker);
        else
            cv_.wait(lock);
    }
}

void TBlockPool::Finished(const TBlockJob& job) {
    // A member's first block takes no place; giving one back at inFlight_ 0 would wrap the
    // unsigned count and make TryAcquire refuse.
    if (!job.counted) return;
    std::lock_guard<std::mutex> lock(m_);
    --inFlight_;
}

bool TBlockPool::RunOne(unsigned worker) {
    std::unique_lock<std::mutex> lock(m_);
    if (queue_.empty()) return false;
    RunFront(lock, worker);
    return true;
}

void TBlockPool::Serve(unsigned worker) {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        // Tested before closed_, so blocks queued before Close still run.
        if (!queue_.empty())
            RunFront(lock, worker);
        else if (closed_)
            return;
        else
            cv_.wait(lock);
    }
}

void TBlockPool::Close() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

}  // namespace arkivo
