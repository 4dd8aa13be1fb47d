#include "archive/WriteBehind.h"

#include "platform/ReplacingFile.h"

namespace arkivo {

TWriteBehind::TWriteBehind() {
    buffers_.resize(kBuffers);
    for (size_t i = kBuffers; i-- > 0;) free_.push_back(i);
    thread_ = std::thread([this] { Run(); });
}

TWriteBehind::~TWriteBehind() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void TWriteBehind::Begin(size_t tag, std::function<std::string()> target) {
    {
        std::lock_guard<std::mutex> lock(m_);
        Job job;
        job.kind = Job::Open;
        job.tag = tag;
        job.target = std::move(target);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

uint8_t* TWriteBehind::Acquire() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !free_.empty() || error_; });
    if (error_) std::rethrow_exception(error_);
    current_ = free_.back();
    free_.pop_back();
    // Made on first use, so a run of small members never needs them all.
    std::vector<uint8_t>& b = buffers_[current_];
    if (b.empty()) b.resize(kPiece);
    return b.data();
}

void TWriteBehind::Submit(size_t n) {
    {
        std::lock_guard<std::mutex> lock(m_);
        Job job;
        job.kind = Job::Data;
        job.buffer = current_;
        job.n = n;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void TWriteBehind::Release() {
    {
        std::lock_guard<std::mutex> lock(m_);
        free_.push_back(current_);
    }
    cv_.notify_all();
}

void TWriteBehind::End(bool commit) {
    {
        std::lock_guard<std::mutex> lock(m_);
        Job job;
        job.kind = Job::Close;
        job.commit = commit;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void TWriteBehind::Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return jobs_.empty() && !busy_; });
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
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (!error_) {
            busy_ = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                Execute(job);
            } catch (...) {
                failure = std::current_exception();
                file_.reset();  // not put in place
            }
            lock.lock();
            busy_ = false;
            if (failure) {
                error_ = failure;
                failedTag_ = tag_;
            }
        } else if (job.kind == Job::Close) {
            file_.reset();
        }
        if (job.kind == Job::Data) free_.push_back(job.buffer);
        cv_.notify_all();
    }
    file_.reset();
}

void TWriteBehind::Execute(Job& job) {
    switch (job.kind) {
        case Job::Open:
            file_.reset();
            tag_ = job.tag;
            file_ = std::make_unique<TReplacingFile>(job.target());
            break;
        case Job::Data:
            file_->Write(buffers_[job.buffer].data(), job.n);
            break;
        case Job::Close:
            if (job.commit) file_->Commit();
            file_.reset();
            break;
    }
}

}  // namespace arkivo
