/*
 * Passes jobs from the caller to one writer thread through a queue guarded by m_. Begin, Check,
 * Submit and End each queue a Job by way of Push; Run takes them in order and has Execute carry
 * them out with the lock released, which works because file_, check_ and tag_ belong to the
 * writer. pending_ grows in Acquire and shrinks in Release or once a job is finished, which bounds
 * the buffers. A failure stays in error_ until Wait clears it.
 */
#include "archive/WriteBehind.h"

#include "archive/ChunkSink.h"
#include "platform/ReplacingFile.h"

namespace arkivo {

TWriteBehind::TWriteBehind() {
    thread_ = std::thread([this] { Run(); });
}

TWriteBehind::~TWriteBehind() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    work_.notify_all();
    thread_.join();
}

void TWriteBehind::Push(Job job) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_);
        wake = jobs_.empty() && !busy_;  // else the writer looks again by itself
        jobs_.push_back(std::move(job));
    }
    if (wake) work_.notify_one();
}

void TWriteBehind::Begin(size_t tag, std::function<sys::TPlace()> target,
                         std::function<void(const sys::TPlace&)> beforeCreate) {
    Job job;
    job.kind = Job::Open;
    job.tag = tag;
    job.target = std::move(target);
    job.beforeCreate = std::move(beforeCreate);
    Push(std::move(job));
}

uint8_t* TWriteBehind::Acquire(size_t n) {
    {
        std::unique_lock<std::mutex> lock(m_);
        // With pieces of 1 MiB, sixteen fill the budget and the seventeenth waits. A failure also
        // ends the wait, and error_ stays set here, so queued jobs are still skipped until Wait.
        room_.wait(lock, [&] { return pending_ + n <= kBudget || error_; });
        if (error_) std::rethrow_exception(error_);
        pending_ += n;
    }
    // Never zeroed: the caller fills it.
    held_.reset(new uint8_t[n]);
    heldSize_ = n;
    return held_.get();
}

void TWriteBehind::Submit(size_t n) {
    Job job;
    job.kind = Job::Data;
    job.data = std::move(held_);
    // The size given to Acquire, not n, goes back to the budget, so a partly filled buffer leaves
    // nothing counted.
    job.size = heldSize_;
    job.n = n;
    Push(std::move(job));
}

void TWriteBehind::Release() {
    held_.reset();
    {
        std::lock_guard<std::mutex> lock(m_);
        pending_ -= heldSize_;
    }
    room_.notify_all();
}

void TWriteBehind::Check(std::shared_ptr<TMemberCheck> check) {
    Job job;
    job.kind = Job::Check;
    job.check = std::move(check);
    Push(std::move(job));
}

void TWriteBehind::End(bool commit) {
    Job job;
    job.kind = Job::Close;
    job.commit = commit;
    Push(std::move(job));
}

void TWriteBehind::Wait() {
    std::unique_lock<std::mutex> lock(m_);
    // An empty queue is not enough: Run pops a job before executing it, and busy_ covers that last
    // one.
    room_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    if (error_) {
        std::exception_ptr e = error_;
        error_ = nullptr;
        std::rethrow_exception(e);
    }
}

bool TWriteBehind::Failed() {
    std::lock_guard<std::mutex> lock(m_);
    return error_ != nullptr;
}

size_t TWriteBehind::FailedTag() {
    std::lock_guard<std::mutex> lock(m_);
    return failedTag_;
}

void TWriteBehind::Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        const bool failed = error_ != nullptr;
        lock.unlock();
        std::exception_ptr failure;
        if (!failed) {
            try {
                Execute(job);
            } catch (...) {
                failure = std::current_exception();
                file_.reset();  // not put in place
                check_.reset();
            }
        } else if (job.kind == Job::Close) {
            file_.reset();
            check_.reset();
        }
        // Freed before pending_ drops, so a caller let in by the new room does not allocate on top
        // of this buffer.
        job.data.reset();
        lock.lock();
        busy_ = false;
        // Done for skipped jobs too, or the budget would stay used up after a failure. Jobs
        // without data have size 0.
        pending_ -= job.size;
        if (failure) {
            error_ = failure;
            failedTag_ = tag_;
        }
        room_.notify_all();
    }
    file_.reset();
}

void TWriteBehind::Execute(Job& job) {
    switch (job.kind) {
    case Job::Open:
        file_.reset();
        check_.reset();
        // Set before target() and the constructor run, so that if either throws, Run records this
        // file's tag.
        tag_ = job.tag;
        file_ = std::make_unique<TReplacingFile>(job.target(), job.beforeCreate);
        break;
    case Job::Check: check_ = std::move(job.check); break;
    case Job::Data:
        if (check_) check_->Update(job.data.get(), job.n);
        file_->Write(job.data.get(), job.n);
        break;
    case Job::Close: {
        std::shared_ptr<TMemberCheck> check = std::move(check_);
        if (check) check->Verify();
        if (job.commit) file_->Commit();
        file_.reset();
        break;
    }
    }
}

}  // namespace arkivo
