/*
 * Collects a whole file into one string, from a sharing stream or through the chunked reader.
 */
#include "platform/FileStream.h"

std::string ReadFileBytes(const sys::TPlace& path) {
    TFileStream f(path, FileMode::OpenReadShareRead);
    std::string out;
    int64_t size = f.Size();
    // A hint only: the loop runs until Read returns 0, whatever Size said.
    if (size > 0) out.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (size_t n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}

namespace sys {

TForeignRead ReadForeignFile(const std::string& path, int64_t maxBytes, std::string& out, std::string* reason) {
    out.clear();
    const TForeignRead r = ReadForeignFile(
        path, maxBytes, [&](std::string_view s) { out.append(s); }, reason);
    // Chunks may already have been appended before a later read failed.
    if (r != TForeignRead::Read) out.clear();
    return r;
}

}  // namespace sys
