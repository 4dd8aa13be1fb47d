#include "platform/Md5.h"

#include <algorithm>
#include <memory>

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

std::string FileMD5Hex(const sys::TPlace& path) {
    TFileStream file(path, FileMode::OpenReadShareRead);
    TMd5 md5;
    // Sized by the file and never zeroed: a check hashes thousands of small
    // files. Blocks of 256 KiB are hashed while they are still in the cache.
    constexpr int64_t kBlock = 256 * 1024;
    const size_t size = static_cast<size_t>(std::clamp<int64_t>(file.Size(), 1, kBlock));
    std::unique_ptr<char[]> buf(new char[size]);
    for (size_t n; (n = file.Read(buf.get(), size)) > 0;) md5.Update(buf.get(), n);
    return DigestToHex(md5.Final());
}
