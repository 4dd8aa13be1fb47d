// Where an extraction puts a member's bytes. The extraction asks for room,
// fills it straight from the file or from inflate, and says how much it
// filled, so that no destination costs a copy of its own: a memory stream
// gives room in its own storage, a file gives a buffer its writer thread
// takes over, any other stream a buffer that is then written to it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/WriteBehind.h"
#include "platform/Stream.h"

namespace arkivo {

// A check over a member's bytes that its codec leaves to whoever receives
// them, where it costs the decoding thread nothing.
class TMemberCheck {
public:
    virtual ~TMemberCheck() = default;
    virtual void Update(const uint8_t* p, size_t n) = 0;
    // Raises the codec's own error when the bytes given differ from what was stored.
    virtual void Verify() const = 0;
};

class TChunkSink {
public:
    virtual ~TChunkSink() = default;
    // Room for at least 1 and at most `want` bytes (want >= 1); `room` says how many.
    virtual uint8_t* Room(size_t want, size_t& room) = 0;
    // The room from the last call now holds n bytes.
    virtual void Filled(size_t n) = 0;
    // True when the sink runs the codec's check over what it is given itself,
    // so that decoding can leave it out and hand the check over instead.
    virtual bool ChecksItself() const { return false; }
    // The check for the bytes that follow; given before the first of them.
    virtual void Check(std::shared_ptr<TMemberCheck>) {}
};

// Writes at the stream's position through one buffer of at most 1 MiB.
class TStreamSink : public TChunkSink {
public:
    explicit TStreamSink(TStream& dst) : dst_(dst) {}
    uint8_t* Room(size_t want, size_t& room) override {
        room = std::min(want, kCopyBufferSize);
        if (buf_.size() < room) buf_.resize(room);
        return buf_.data();
    }
    void Filled(size_t n) override { dst_.Write(buf_.data(), n); }

private:
    TStream& dst_;
    std::vector<uint8_t> buf_;
};

// Appends to a memory stream's own storage. Room that was not filled (a
// failure midway) is given back when the sink ends; the stream's position
// then stands at its end.
class TMemorySink : public TChunkSink {
public:
    // `reserve`: the bytes expected, taken at once so the storage need not move.
    TMemorySink(TMemoryStream& dst, size_t reserve) : dst_(dst), filled_(dst.Bytes().size()) {
        if (reserve > 0) dst_.Bytes().reserve(filled_ + reserve);
    }
    ~TMemorySink() override {
        dst_.Bytes().resize(filled_);
        dst_.Seek(0, SeekOrigin::End);
    }
    uint8_t* Room(size_t want, size_t& room) override {
        room = std::min(want, kCopyBufferSize);
        dst_.Bytes().resize(filled_ + room);
        return dst_.Bytes().data() + filled_;
    }
    void Filled(size_t n) override { filled_ += n; }

private:
    TMemoryStream& dst_;
    size_t filled_;
};

// A buffer that a failure left unfilled goes back when the sink ends.
class TWriteBehindSink : public TChunkSink {
public:
    explicit TWriteBehindSink(TWriteBehind& w) : w_(w) {}
    ~TWriteBehindSink() override {
        if (held_) w_.Release();
    }
    uint8_t* Room(size_t want, size_t& room) override {
        room = std::min(want, TWriteBehind::kPiece);
        uint8_t* p = w_.Acquire(room);
        held_ = true;
        return p;
    }
    void Filled(size_t n) override {
        held_ = false;
        w_.Submit(n);
    }
    bool ChecksItself() const override { return true; }
    void Check(std::shared_ptr<TMemberCheck> check) override { w_.Check(std::move(check)); }
    // Ends the file, the writer running the check first if there is one.
    void End(bool commit) { w_.End(commit); }

private:
    TWriteBehind& w_;
    bool held_ = false;
};

}  // namespace arkivo
