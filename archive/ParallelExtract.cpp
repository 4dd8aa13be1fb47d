#include "archive/ParallelExtract.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/ArkivoCodec.h"
#include "archive/ChunkSink.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"

namespace arkivo {

namespace {

// Leaves a member whose file can no longer be put in place.
struct TAbandoned {};

// The archive as seen by one thread: reads at its own position, under the
// lock that all threads share.
class TSharedFile : public TStream {
public:
    TSharedFile(TStream& file, std::mutex& m, int64_t size) : file_(file), m_(m), size_(size) {}
    size_t Read(void* buf, size_t count) override {
        std::lock_guard<std::mutex> lock(m_);
        file_.SetPosition(pos_);
        const size_t n = file_.Read(buf, count);
        pos_ += static_cast<int64_t>(n);
        return n;
    }
    void Write(const void*, size_t) override { throw EWriteError(msg::StreamWrite); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        pos_ = origin == SeekOrigin::Begin ? offset : origin == SeekOrigin::Current ? pos_ + offset : size_ + offset;
        return pos_;
    }
    int64_t Size() override { return size_; }
    void SetSize(int64_t) override { throw EWriteError(msg::StreamWrite); }

private:
    TStream& file_;
    std::mutex& m_;
    int64_t size_, pos_ = 0;
};

class TRun {
public:
    explicit TRun(const TParallelExtractJob& job)
        : job_(job),
          slots_(job.members.size()),
          threads_(std::max(1u, static_cast<unsigned>(std::min<size_t>(job.threads, job.members.size())))) {}

    void Run(size_t* failedAt) {
        {
            struct TJoin {
                std::vector<std::thread> threads;
                ~TJoin() {
                    for (std::thread& t : threads) t.join();
                }
            } join;
            join.threads.emplace_back([this] { AskTargets(); });
            for (unsigned w = 0; w < threads_; ++w) join.threads.emplace_back([this] { Work(); });
        }
        // Whatever did not come to be put in place goes away with its temporary.
        slots_.clear();
        if (failure_) {
            if (failedAt) *failedAt = failedAt_;
            std::rethrow_exception(failure_);
        }
    }

private:
    struct TSlot {
        sys::TPlace target;
        std::unique_ptr<TReplacingFile> file;
        std::exception_ptr error;
        bool finished = false;
    };

    const TParallelExtractJob& job_;
    std::vector<TSlot> slots_;
    const unsigned threads_;
    std::mutex m_, fileM_, progressM_, createM_;
    // A member may be claimed (claimCv_); the targets may be asked further (askCv_).
    std::condition_variable claimCv_, askCv_;
    size_t next_ = 0;       // the next member to claim
    size_t asked_ = 0;      // members before this one have their targets (or their failure)
    size_t placed_ = 0;     // members before this one are put in place or dropped
    bool placing_ = false;  // a thread is putting members in place
    // The first member known to have failed: members after it stop, as a loop
    // would never have begun them; members before it go on.
    size_t firstError_ = SIZE_MAX;
    std::exception_ptr failure_;
    size_t failedAt_ = 0;

    // Members are begun at most this many ahead of the one put in place next:
    // each waiting one holds only its target and its open temporary, and
    // enough of them let the threads go on past a large member that is still
    // being inflated.
    size_t Window() const { return std::max<size_t>(4 * static_cast<size_t>(threads_), 256); }

    void Failed(size_t k) {
        firstError_ = std::min(firstError_, k);
        claimCv_.notify_all();
        askCv_.notify_all();
    }

    // One thread asks the targets, in member order as a loop over the members
    // would, and none after one that failed, ahead of the threads that
    // inflate, so that these never wait for a target to be made: making
    // folders and looking up names is work that does not spread over threads
    // (the system serialises it per folder).
    void AskTargets() {
        for (size_t k = 0; k < slots_.size(); ++k) {
            {
                std::unique_lock<std::mutex> lock(m_);
                askCv_.wait(lock, [&] { return k > firstError_ || k < placed_ + Window(); });
                if (k > firstError_) return;
            }
            const TParallelExtractJob::TMember& m = job_.members[k];
            sys::TPlace target;
            std::exception_ptr error = m.invalid;
            if (!error) {
                try {
                    target = job_.target(k);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            std::lock_guard<std::mutex> lock(m_);
            slots_[k].target = std::move(target);
            slots_[k].error = error;
            asked_ = k + 1;
            claimCv_.notify_one();
            if (error) {
                Failed(k);
                return;
            }
        }
    }

    void Work() {
        TMemberDecoder decoder;
        TSharedFile file(*job_.file, fileM_, job_.fileSize);
        for (;;) {
            size_t k;
            sys::TPlace target;
            {
                std::unique_lock<std::mutex> lock(m_);
                claimCv_.wait(lock, [&] { return next_ >= slots_.size() || next_ > firstError_ || next_ < asked_; });
                if (next_ >= slots_.size() || next_ > firstError_) return;
                k = next_++;
                // The others waiting may now stop.
                if (next_ == slots_.size()) claimCv_.notify_all();
                target = std::move(slots_[k].target);
                if (slots_[k].error) {
                    lock.unlock();
                    Finish(k, nullptr, slots_[k].error);
                    continue;
                }
            }
            const TParallelExtractJob::TMember& m = job_.members[k];
            std::unique_ptr<TReplacingFile> out;
            std::exception_ptr error;
            bool abandoned = false;
            try {
                if (job_.beforeCreate) {
                    // beforeCreate is told one place at a time.
                    std::lock_guard<std::mutex> lock(createM_);
                    out = std::make_unique<TReplacingFile>(target, job_.beforeCreate);
                } else {
                    out = std::make_unique<TReplacingFile>(target);
                }
                TStreamSink sink(*out);
                auto progress = [&](int64_t n) {
                    if (After(k)) throw TAbandoned{};
                    if (!job_.onProgress) return;
                    std::lock_guard<std::mutex> lock(progressM_);
                    job_.onProgress(n);
                };
                decoder.Decode(*job_.mode, file, job_.fileSize, job_.dataStart + m.pointer, m.size, m.stored, nullptr,
                               sink, progress);
            } catch (const TAbandoned&) {
                abandoned = true;
            } catch (...) {
                error = std::current_exception();
            }
            if (abandoned || error) out.reset();
            Finish(k, std::move(out), error);
        }
    }

    bool After(size_t k) {
        std::lock_guard<std::mutex> lock(m_);
        return k > firstError_;
    }

    // Member k is done with; every member that is now next in line is put in
    // place, by one thread at a time and outside the lock, so that the others
    // go on meanwhile.
    void Finish(size_t k, std::unique_ptr<TReplacingFile> out, std::exception_ptr error) {
        std::unique_lock<std::mutex> lock(m_);
        slots_[k].file = std::move(out);
        slots_[k].error = error;
        slots_[k].finished = true;
        if (error) Failed(k);
        // The thread that places sees this member before it stops.
        if (placing_) return;
        placing_ = true;
        while (placed_ < slots_.size() && slots_[placed_].finished) {
            TSlot& s = slots_[placed_];
            std::unique_ptr<TReplacingFile> file = std::move(s.file);
            if (!failure_ && s.error) {
                failure_ = s.error;
                failedAt_ = placed_;
            }
            // (Without a file it was left for an earlier failure, whose turn came first.)
            const bool commit = !failure_ && file;
            lock.unlock();
            std::exception_ptr failed;
            if (commit) {
                try {
                    file->Commit();
                } catch (...) {
                    failed = std::current_exception();
                }
            }
            file.reset();
            lock.lock();
            if (failed) {
                failure_ = failed;
                failedAt_ = placed_;
                Failed(placed_);
            }
            ++placed_;
            askCv_.notify_one();
        }
        placing_ = false;
    }
};

}  // namespace

void RunParallelExtract(const TParallelExtractJob& job, size_t* failedAt) {
    if (job.members.empty()) return;
    TRun run(job);
    run.Run(failedAt);
}

struct TExtractAhead::TJob {
    TParallelExtractJob::TMember member;
    sys::TPlace temp;
    std::unique_ptr<TStagedFile> file;
    std::exception_ptr error;
    bool dropped = false, done = false;
};

struct TExtractAhead::TState {
    TSource source;
    std::mutex m, fileM;
    std::condition_variable work, done;
    std::deque<std::shared_ptr<TJob>> queue;
    std::map<size_t, std::shared_ptr<TJob>> jobs;  // submitted, neither taken nor dropped
    size_t next = 0;
    bool stop = false;
};

TExtractAhead::TExtractAhead(const TSource& source, unsigned threads) : state_(std::make_unique<TState>()) {
    state_->source = source;
    for (unsigned w = 0; w < std::max(1u, threads); ++w) threads_.emplace_back([this] { Work(); });
}

TExtractAhead::~TExtractAhead() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stop = true;
    }
    state_->work.notify_all();
    for (std::thread& t : threads_) t.join();
    // The files written and never taken go with their jobs.
    state_->jobs.clear();
}

size_t TExtractAhead::Submit(const TParallelExtractJob::TMember& m, const sys::TPlace& temp) {
    auto job = std::make_shared<TJob>();
    job->member = m;
    job->temp = temp;
    size_t ticket;
    {
        std::lock_guard<std::mutex> lock(state_->m);
        ticket = state_->next++;
        state_->jobs[ticket] = job;
        state_->queue.push_back(job);
    }
    state_->work.notify_one();
    return ticket;
}

std::unique_ptr<TStagedFile> TExtractAhead::Take(size_t ticket) {
    std::unique_lock<std::mutex> lock(state_->m);
    auto it = state_->jobs.find(ticket);
    if (it == state_->jobs.end()) throw EArgumentError("No member is extracted ahead as " + std::to_string(ticket));
    std::shared_ptr<TJob> job = it->second;
    state_->jobs.erase(it);
    state_->done.wait(lock, [&] { return job->done; });
    if (job->error) std::rethrow_exception(job->error);
    return std::move(job->file);
}

void TExtractAhead::Drop(size_t ticket) {
    std::unique_ptr<TStagedFile> file;
    {
        std::lock_guard<std::mutex> lock(state_->m);
        auto it = state_->jobs.find(ticket);
        if (it == state_->jobs.end()) return;
        it->second->dropped = true;
        file = std::move(it->second->file);
        state_->jobs.erase(it);
    }
}

void TExtractAhead::Work() {
    TState& s = *state_;
    TMemberDecoder decoder;
    TSharedFile file(*s.source.file, s.fileM, s.source.fileSize);
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock<std::mutex> lock(s.m);
            s.work.wait(lock, [&] { return s.stop || !s.queue.empty(); });
            if (s.stop) return;
            job = std::move(s.queue.front());
            s.queue.pop_front();
            if (job->dropped) continue;
        }
        auto gone = [&] {
            std::lock_guard<std::mutex> lock(s.m);
            return s.stop || job->dropped;
        };
        std::unique_ptr<TStagedFile> out;
        std::exception_ptr error;
        try {
            const TParallelExtractJob::TMember& m = job->member;
            if (m.invalid) std::rethrow_exception(m.invalid);
            out = std::make_unique<TStagedFile>(job->temp);
            TStreamSink sink(*out);
            auto progress = [&](int64_t) {
                if (gone()) throw TAbandoned{};
            };
            decoder.Decode(*s.source.mode, file, s.source.fileSize, s.source.dataStart + m.pointer, m.size, m.stored,
                           nullptr, sink, progress);
        } catch (const TAbandoned&) {
            out.reset();
        } catch (...) {
            error = std::current_exception();
            out.reset();
        }
        {
            std::lock_guard<std::mutex> lock(s.m);
            job->done = true;
            if (!job->dropped && !s.stop) {
                job->file = std::move(out);
                job->error = error;
            }
        }
        s.done.notify_all();
        // (A file no one will take goes here, outside the lock.)
    }
}

}  // namespace arkivo
