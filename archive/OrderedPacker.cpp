#include "archive/OrderedPacker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/BlockPool.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

namespace arkivo {

namespace {

// Leaves a member whose bytes can no longer matter: the run is failing, or an
// earlier member has failed already.
struct TAbandoned {};

// A worker's overflow: the bytes of waiting members that did not fit the
// memory budget, appended back to back. Made on first use, removed at the end.
class TSpillFile {
public:
    explicit TSpillFile(std::string path) : path_(std::move(path)) {}
    ~TSpillFile() {
        if (!file_) return;
        file_.reset();
        (void)sys::RemoveFile(path_);  // a scratch file; one left behind does no harm
    }

    int64_t Append(const void* buf, size_t n) {
        std::lock_guard<std::mutex> lock(m_);
        if (!file_) {
            // Never written through whatever a killed run left under the name.
            (void)sys::RemoveFile(path_);  // CreateNew below fails if it stays
            file_ = std::make_unique<TFileStream>(path_, FileMode::CreateNew);
        }
        file_->SetPosition(end_);
        file_->Write(buf, n);
        const int64_t at = end_;
        end_ += static_cast<int64_t>(n);
        return at;
    }
    void ReadAt(int64_t offset, void* buf, size_t n) {
        std::lock_guard<std::mutex> lock(m_);
        file_->SetPosition(offset);
        file_->ReadBuffer(buf, n);
    }

private:
    std::mutex m_;
    std::string path_;
    std::unique_ptr<TFileStream> file_;
    int64_t end_ = 0;
};

// A run of a member's bytes: in memory, or a range of a spill file.
struct TPiece {
    std::vector<uint8_t> bytes;
    TSpillFile* file = nullptr;
    int64_t offset = 0, length = 0;
};

struct TSlot {
    // Guards direct and pieces; while direct, also the payload, which then
    // belongs to this member's worker.
    std::mutex m;
    bool direct = false;  // its turn has come: bytes go straight to the payload
    std::vector<TPiece> pieces;
    int64_t stored = 0;  // written by the member's worker only
    // Under TRun::doneM.
    bool finished = false, abandoned = false;
    int64_t size = 0;
    std::exception_ptr error;
};

// Big members first, so that the longest jobs do not start last; the rest in
// member order, so that most bytes go straight to the payload.
std::vector<size_t> Schedule(const std::vector<int64_t>& hints, size_t count, unsigned threads) {
    int64_t total = 0;
    for (size_t i = 0; i < count && i < hints.size(); ++i) total += std::max<int64_t>(hints[i], 0);
    auto hint = [&](size_t i) { return i < hints.size() ? hints[i] : -1; };
    std::vector<size_t> big, rest;
    for (size_t i = 0; i < count; ++i) {
        const int64_t h = hint(i);
        if (h >= static_cast<int64_t>(kCopyBufferSize) && h * 4 * static_cast<int64_t>(threads) >= total)
            big.push_back(i);
        else
            rest.push_back(i);
    }
    std::stable_sort(big.begin(), big.end(), [&](size_t a, size_t b) { return hint(a) > hint(b); });
    big.insert(big.end(), rest.begin(), rest.end());
    return big;
}

class TRun {
public:
    TRun(const TOrderedPackJob& job, TStream& payload)
        : job_(job),
          payload_(payload),
          slots_(job.count),
          order_(Schedule(job.sizeHints, job.count, job.threads)),
          firstFailed_(job.count),
          left_(job.count) {}

    void Run() {
        const unsigned n =
            std::max(1u, job_.pool ? job_.threads : static_cast<unsigned>(std::min<size_t>(job_.threads, job_.count)));
        for (unsigned w = 0; w < n; ++w)
            spills_.push_back(std::make_unique<TSpillFile>(job_.spillPrefix + "." + std::to_string(w + 1)));
        struct TJoin {
            TRun& r;
            std::vector<std::thread> threads;
            ~TJoin() {
                r.stop_ = true;
                if (r.job_.pool) r.job_.pool->Close();
                for (std::thread& t : threads) t.join();
            }
        } join{*this, {}};
        for (unsigned w = 0; w < n; ++w) join.threads.emplace_back([this, w] { Work(w); });
        Append();
    }

private:
    const TOrderedPackJob& job_;
    TStream& payload_;
    std::vector<TSlot> slots_;
    std::vector<size_t> order_;
    std::vector<std::unique_ptr<TSpillFile>> spills_;  // outlive the workers
    std::atomic<size_t> next_{0};
    std::atomic<size_t> firstFailed_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> left_;  // members not yet finished
    std::atomic<int64_t> memory_{0};
    std::mutex doneM_, progressM_;
    std::condition_variable doneCv_;

    bool Abandoned(size_t i) const { return stop_ || i > firstFailed_; }

    void Failed(size_t i) {
        size_t seen = firstFailed_;
        while (i < seen && !firstFailed_.compare_exchange_weak(seen, i)) {}
    }

    // Member i's bytes: straight to the payload once its turn has come, else
    // into memory while the budget lasts, else into the worker's spill file.
    class TSlotStream : public TStream {
    public:
        TSlotStream(TRun& run, size_t i, TSpillFile& spill) : run_(run), i_(i), slot_(run.slots_[i]), spill_(spill) {}
        size_t Read(void*, size_t) override { return 0; }
        void Write(const void* buf, size_t count) override {
            if (count == 0) return;
            if (run_.Abandoned(i_)) throw TAbandoned{};
            std::lock_guard<std::mutex> lock(slot_.m);
            if (slot_.direct) {
                run_.payload_.Write(buf, count);
            } else if (run_.memory_.fetch_add(static_cast<int64_t>(count)) + static_cast<int64_t>(count) <=
                       run_.job_.memoryBudget) {
                // A piece per write, sized exactly: the budget counts what is held.
                const auto* p = static_cast<const uint8_t*>(buf);
                slot_.pieces.emplace_back();
                slot_.pieces.back().bytes.assign(p, p + count);
            } else {
                run_.memory_ -= static_cast<int64_t>(count);
                const int64_t at = spill_.Append(buf, count);
                TPiece* last = slot_.pieces.empty() ? nullptr : &slot_.pieces.back();
                if (last && last->file == &spill_ && last->offset + last->length == at) {
                    last->length += static_cast<int64_t>(count);
                } else {
                    TPiece piece;
                    piece.file = &spill_;
                    piece.offset = at;
                    piece.length = static_cast<int64_t>(count);
                    slot_.pieces.push_back(std::move(piece));
                }
            }
            slot_.stored += static_cast<int64_t>(count);
        }
        int64_t Seek(int64_t offset, SeekOrigin origin) override {
            if (offset != 0 || origin == SeekOrigin::Begin) throw EWriteError(msg::StreamWrite);
            return slot_.stored;
        }
        int64_t Size() override { return slot_.stored; }
        void SetSize(int64_t) override { throw EWriteError(msg::StreamWrite); }

    private:
        TRun& run_;
        size_t i_;
        TSlot& slot_;
        TSpillFile& spill_;
    };

    void Work(unsigned worker) {
        TSpillFile& spill = *spills_[worker];
        TBlockPool* pool = job_.pool;
        for (;;) {
            // Blocks first: members in flight wait for them and hold memory.
            if (pool)
                while (pool->RunOne(worker)) {}
            const size_t k = next_.fetch_add(1);
            if (k >= order_.size()) break;
            const size_t i = order_[k];
            int64_t size = 0;
            std::exception_ptr error;
            bool abandoned = Abandoned(i);
            if (!abandoned) {
                try {
                    TSlotStream out(*this, i, spill);
                    auto progress = [&](int64_t n) {
                        if (Abandoned(i)) throw TAbandoned{};
                        if (!job_.onProgress) return;
                        std::lock_guard<std::mutex> lock(progressM_);
                        job_.onProgress(n);
                    };
                    size = job_.pack(i, worker, out, progress);
                } catch (const TAbandoned&) {
                    abandoned = true;
                } catch (...) {
                    error = std::current_exception();
                    Failed(i);
                }
            }
            {
                std::lock_guard<std::mutex> lock(doneM_);
                TSlot& s = slots_[i];
                s.finished = true;
                s.abandoned = abandoned;
                s.size = size;
                s.error = error;
            }
            doneCv_.notify_all();
            if (left_.fetch_sub(1) == 1 && pool) pool->Close();
        }
        if (pool) pool->Serve(worker);
    }

    // The calling thread: each member in turn gets its waiting bytes moved to
    // the payload and then writes there itself until it is finished.
    void Append() {
        std::vector<uint8_t> buf;
        for (size_t i = 0; i < job_.count; ++i) {
            TSlot& s = slots_[i];
            {
                std::lock_guard<std::mutex> lock(s.m);
                for (TPiece& piece : s.pieces) {
                    if (!piece.file) {
                        payload_.Write(piece.bytes.data(), piece.bytes.size());
                        memory_ -= static_cast<int64_t>(piece.bytes.size());
                        std::vector<uint8_t>().swap(piece.bytes);
                        continue;
                    }
                    if (buf.empty()) buf.resize(kCopyBufferSize);
                    for (int64_t done = 0; done < piece.length;) {
                        const size_t n = static_cast<size_t>(std::min<int64_t>(piece.length - done, kCopyBufferSize));
                        piece.file->ReadAt(piece.offset + done, buf.data(), n);
                        payload_.Write(buf.data(), n);
                        done += static_cast<int64_t>(n);
                    }
                }
                std::vector<TPiece>().swap(s.pieces);
                s.direct = true;
            }
            {
                std::unique_lock<std::mutex> lock(doneM_);
                doneCv_.wait(lock, [&] { return s.finished; });
            }
            if (s.error) std::rethrow_exception(s.error);
            // Only members after a failure, or of a failing run, are left.
            if (s.abandoned) throw Exception("Member " + std::to_string(i) + " was not packed");
            job_.done(i, s.size, s.stored);
        }
    }
};

}  // namespace

void RunOrderedPack(const TOrderedPackJob& job, TStream& payload) {
    if (job.count == 0) return;
    TRun run(job, payload);
    run.Run();
}

}  // namespace arkivo
