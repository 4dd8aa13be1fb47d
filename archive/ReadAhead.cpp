/*
 * A reader thread walks the ranges in order and queues their bytes as pieces, while the consumer
 * picks a range with Range and pulls its pieces through Next. The queue, the byte budget and the
 * count of finished ranges are shared under one mutex, and one condition variable wakes both
 * sides.
 */
#include "archive/ReadAhead.h"

#include <algorithm>

namespace arkivo {

TReadAhead::TReadAhead(TStream& file, std::vector<TRange> ranges) : file_(file), ranges_(std::move(ranges)) {
    thread_ = std::thread([this] { Run(); });
}

TReadAhead::~TReadAhead() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    // Wakes a reader waiting for budget; a read already under way finishes before the join
    // returns.
    cv_.notify_all();
    thread_.join();
}

TInputPieces& TReadAhead::Range(size_t k) {
    pieces_.range = k;
    return pieces_;
}

const uint8_t* TReadAhead::TPieces::Next(size_t& n) {
    TReadAhead& r = r_;
    std::unique_lock<std::mutex> lock(r.m_);
    // The last piece counts against the budget until this call, so the pointer handed out stays
    // valid until then.
    r.held_ -= r.current_.bytes.size();
    r.current_ = TPiece();
    r.cv_.notify_all();
    n = 0;
    for (;;) {
        r.cv_.wait(lock, [&] { return !r.ready_.empty() || r.readThrough_ > range || range >= r.ranges_.size(); });
        if (r.ready_.empty()) return nullptr;  // the range is used up
        TPiece& front = r.ready_.front();
        if (front.range < range) {  // left over by a member that stopped early
            // Without giving these bytes back, a full budget of leftovers would block the reader
            // for good.
            r.held_ -= front.bytes.size();
            r.ready_.pop_front();
            r.cv_.notify_all();
            continue;
        }
        if (front.range > range) return nullptr;
        // The error piece stays queued, so asking this range again raises it again; a later range
        // drops it.
        if (front.error) std::rethrow_exception(front.error);
        r.current_ = std::move(front);
        r.ready_.pop_front();
        n = r.current_.bytes.size();
        return r.current_.bytes.data();
    }
}

void TReadAhead::Run() {
    for (size_t k = 0; k < ranges_.size(); ++k) {
        // Each range on its own, as the members are read one by one: a failed
        // read ends its range only.
        const TRange range = ranges_[k];
        try {
            file_.SetPosition(range.offset);
            for (int64_t left = range.length; left > 0;) {
                const size_t n = static_cast<size_t>(std::min<int64_t>(left, kCopyBufferSize));
                {
                    std::unique_lock<std::mutex> lock(m_);
                    // Reserved before the read, so the piece being filled is within the budget
                    // too.
                    cv_.wait(lock, [&] { return stop_ || held_ + n <= kBudget; });
                    if (stop_) return;
                    held_ += n;
                }
                TPiece piece;
                piece.range = k;
                try {
                    piece.bytes.resize(n);
                    file_.ReadBuffer(piece.bytes.data(), n);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m_);
                    held_ -= n;
                    throw;
                }
                {
                    std::lock_guard<std::mutex> lock(m_);
                    ready_.push_back(std::move(piece));
                }
                cv_.notify_all();
                left -= static_cast<int64_t>(n);
            }
        } catch (...) {
            // Queued behind the range's good pieces, so the consumer gets those first.
            TPiece piece;
            piece.range = k;
            piece.error = std::current_exception();
            std::lock_guard<std::mutex> lock(m_);
            ready_.push_back(std::move(piece));
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            // Set after the range's last piece is queued: an empty queue then means its end, even
            // for a range of length 0.
            readThrough_ = k + 1;
        }
        cv_.notify_all();
    }
}

}  // namespace arkivo
