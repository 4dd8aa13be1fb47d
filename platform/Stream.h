// Byte streams with a position: the abstract stream, the memory stream, and
// little-endian integer helpers. Copies between streams go through one buffer
// of at most 1 MiB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SeekOrigin { Begin, Current, End };

inline constexpr size_t kCopyBufferSize = 1048576;

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(void* buf, size_t count) = 0;
    // Writes count bytes or throws EWriteError.
    virtual void Write(const void* buf, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, SeekOrigin::Begin); }
    // Reads exactly count bytes or throws EReadError.
    void ReadBuffer(void* buf, size_t count);
    void WriteBuffer(const void* buf, size_t count) { Write(buf, count); }
    // Copies exactly count bytes from src's position, in chunks of at most
    // 1 MiB; throws EReadError when src ends early (the chunks before stay written).
    void CopyFrom(TStream& src, int64_t count);
};

class TMemoryStream : public TStream {
public:
    size_t Read(void* buf, size_t count) override;
    void Write(const void* buf, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    void Clear() {
        data_.clear();
        pos_ = 0;
    }
    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }
    std::string AsString() const { return std::string(data_.begin(), data_.end()); }
    void Assign(const void* buf, size_t count);

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// Little-endian int32 and byte helpers; ReadX throw EReadError at the end.
int32_t ReadInt32LE(TStream& s);
uint8_t ReadUInt8(TStream& s);
void WriteInt32LE(TStream& s, int32_t v);
void WriteUInt8(TStream& s, uint8_t v);
inline int32_t GetInt32LE(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void PutInt32LE(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = u & 0xFF;
    p[1] = (u >> 8) & 0xFF;
    p[2] = (u >> 16) & 0xFF;
    p[3] = (u >> 24) & 0xFF;
}
