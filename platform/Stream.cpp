#include "platform/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Errors.h"

void TStream::ReadBuffer(void* buf, size_t count) {
    auto* p = static_cast<uint8_t*>(buf);
    while (count > 0) {
        size_t n = Read(p, count);
        if (n == 0) throw EReadError(msg::StreamRead);
        p += n;
        count -= n;
    }
}

void TStream::CopyFrom(TStream& src, int64_t count) {
    if (count <= 0) return;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, kCopyBufferSize)));
    while (count > 0) {
        // A copy of 2,500,000 bytes goes as two chunks of 1,048,576 and one of 402,848.
        size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
        src.ReadBuffer(buf.data(), n);
        Write(buf.data(), n);
        count -= static_cast<int64_t>(n);
    }
}

size_t TMemoryStream::Read(void* buf, size_t count) {
    // Also keeps the unsigned subtraction below from wrapping when the position is past the end.
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

void TMemoryStream::Write(const void* buf, size_t count) {
    if (count == 0) return;
    if (count > data_.max_size() - pos_) throw EWriteError(msg::StreamWrite);
    // With 10 bytes held and the position at 14, writing 4 grows the vector to 18, and bytes 10 to
    // 13 become zero.
    if (pos_ + count > data_.size()) {
        try {
            data_.resize(pos_ + count);
        } catch (const std::bad_alloc&) {
            throw EWriteError(msg::StreamWrite);
        }
    }
    std::memcpy(data_.data() + pos_, buf, count);
    pos_ += count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Begin     ? 0
                   : origin == SeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                   : static_cast<int64_t>(data_.size());
    int64_t p = base + offset;
    if (p < 0) p = 0;
    pos_ = static_cast<size_t>(p);
    return p;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0 || static_cast<uint64_t>(size) > data_.max_size()) throw EWriteError(msg::StreamWrite);
    data_.resize(static_cast<size_t>(size));
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    if (pos_ > data_.size()) pos_ = data_.size();
}

void TMemoryStream::Assign(const void* buf, size_t count) {
    const auto* p = static_cast<const uint8_t*>(buf);
    data_.assign(p, p + count);
    pos_ = 0;
}

int32_t ReadInt32LE(TStream& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    return GetInt32LE(b);
}

uint8_t ReadUInt8(TStream& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    return b;
}

void WriteInt32LE(TStream& s, int32_t v) {
    uint8_t b[4];
    // The byte order does not depend on the host: 258 is written as 2, 1, 0, 0.
    PutInt32LE(b, v);
    s.Write(b, 4);
}

void WriteUInt8(TStream& s, uint8_t v) { s.Write(&v, 1); }
