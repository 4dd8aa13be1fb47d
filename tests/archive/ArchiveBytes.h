// Archive bytes laid out by hand, field by field, the way another program that
// follows the format would write them, so reader and writer are checked
// against the layout rather than against each other.
#pragma once
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace hand {

inline std::string I32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF), static_cast<char>((u >> 16) & 0xFF),
            static_cast<char>((u >> 24) & 0xFF)};
}

inline std::string Text(const std::string& ansi) { return std::string(1, static_cast<char>(ansi.size())) + ansi; }

// A zlib stream made by zlib's one-shot call, not by our writer.
inline std::string Zlib(const std::string& data, int level = 9) {
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    std::string out(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(len);
    return out;
}

// A member's stream as the writer makes it for members of more than one
// 128 KiB block: each block raw deflate primed with the 32 KiB before it,
// ended on a byte boundary, the last one finishing the stream.
inline std::string BlockZlib(const std::string& data, size_t block = 128 * 1024) {
    if (data.size() <= block) return Zlib(data);
    std::string out = "\x78\xDA";
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for (size_t at = 0; at < data.size(); at += block) {
        deflateReset(&zs);
        const size_t dict = std::min<size_t>(at, 32768);
        if (dict)
            deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data.data() + at - dict), static_cast<uInt>(dict));
        const size_t n = std::min(block, data.size() - at);
        const bool last = at + n == data.size();
        std::string buf(deflateBound(&zs, static_cast<uLong>(n)) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        zs.avail_in = static_cast<uInt>(n);
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        out.append(buf, 0, buf.size() - zs.avail_out);
    }
    deflateEnd(&zs);
    const uLong a =
        adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((a >> shift) & 0xFF);
    return out;
}

// The stored-mode example of the format: one member a.txt holding "abc".
inline std::string WorkedExample() {
    static const unsigned char bytes[52] = {'K', 'R', 'B', 'V', 'E', 'L', 'K', 'A', 10,  0,   1,   0,   0,
                                            0,   49,  0,   0,   0,   4,   'n', 'a', 'm', 'e', 11,  'd', 'e',
                                            's', 'c', 'r', 'i', 'p', 't', 'i', 'o', 'n', 5,   'a', '.', 't',
                                            'x', 't', 3,   0,   0,   0,   0,   0,   0,   0,   'a', 'b', 'c'};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

struct Member {
    std::string name;  // ANSI bytes
    std::string data;  // as extracted
};

inline std::string Header(uint8_t compression, int32_t count, int32_t dataStart) {
    return "KRBVELKA" + std::string(1, '\x0A') + std::string(1, static_cast<char>(compression)) + I32(count) +
           I32(dataStart);
}

// Mode 0: header, plain index from offset 18, members back to back.
inline std::string Stored(const std::vector<Member>& members, const std::string& name = "name",
                          const std::string& description = "description") {
    std::string index = Text(name) + Text(description), data;
    for (const Member& m : members) {
        index += Text(m.name) + I32(static_cast<int32_t>(m.data.size())) + I32(static_cast<int32_t>(data.size()));
        data += m.data;
    }
    return Header(0, static_cast<int32_t>(members.size()), static_cast<int32_t>(18 + index.size())) + index + data;
}

// Mode 1: header with IndexSize and IndexCSize, the index as one zlib stream
// from offset 26, every member a zlib stream of its own.
inline std::string Compressed(const std::vector<Member>& members, const std::string& name = "name",
                              const std::string& description = "description") {
    std::string index = Text(name) + Text(description), data;
    for (const Member& m : members) {
        std::string z = BlockZlib(m.data);
        index += Text(m.name) + I32(static_cast<int32_t>(m.data.size())) + I32(static_cast<int32_t>(z.size())) +
                 I32(static_cast<int32_t>(data.size()));
        data += z;
    }
    std::string zi = Zlib(index);
    return Header(1, static_cast<int32_t>(members.size()), static_cast<int32_t>(26 + zi.size())) +
           I32(static_cast<int32_t>(index.size())) + I32(static_cast<int32_t>(zi.size())) + zi + data;
}

}  // namespace hand
