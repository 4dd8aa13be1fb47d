#include "platform/Md5.h"

#include <vector>

#include "platform/FileStream.h"
#include "platform/Stream.h"

std::string DigestToHex(const TMd5Digest& digest) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * digest.size());
    for (uint8_t b : digest) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string Md5Hex(std::string_view data) {
    TMd5 md5;
    md5.Update(data.data(), data.size());
    return DigestToHex(md5.Final());
}

std::string FileMD5Hex(const std::string& path) {
    TFileStream file(path, FileMode::OpenReadShareRead);
    TMd5 md5;
    std::vector<char> buf(kCopyBufferSize);
    for (size_t n; (n = file.Read(buf.data(), buf.size())) > 0;) md5.Update(buf.data(), n);
    return DigestToHex(md5.Final());
}
