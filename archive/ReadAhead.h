// Reads ranges of the archive file, in order, on a thread of its own while the
// members before them are inflated, so that inflating never waits for a read.
// Up to kBudget bytes are read ahead. A read error reaches the member whose
// range it belongs to, when that member's input gets there.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/ZlibStream.h"
#include "platform/Stream.h"

namespace arkivo {

class TReadAhead {
public:
    static constexpr size_t kBudget = 4 * 1048576;
    struct TRange {
        int64_t offset = 0, length = 0;
    };

    // The thread has `file` to itself until the object is destroyed.
    TReadAhead(TStream& file, std::vector<TRange> ranges);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The bytes of range k in pieces of at most 1 MiB. Ranges are taken in
    // order; what is left of the ranges before k is dropped.
    TInputPieces& Range(size_t k);

private:
    struct TPiece {
        size_t range = 0;
        std::vector<uint8_t> bytes;
        std::exception_ptr error;
    };
    class TPieces : public TInputPieces {
    public:
        explicit TPieces(TReadAhead& r) : r_(r) {}
        const uint8_t* Next(size_t& n) override;
        size_t range = 0;

    private:
        TReadAhead& r_;
    };

    TStream& file_;
    std::vector<TRange> ranges_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<TPiece> ready_;
    size_t held_ = 0;         // bytes read and not yet handed over
    size_t readThrough_ = 0;  // ranges before this one are read whole
    bool stop_ = false;
    TPiece current_;  // the piece the consumer is inflating
    TPieces pieces_{*this};
    std::thread thread_;

    void Run();
};

}  // namespace arkivo
