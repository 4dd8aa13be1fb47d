/*
 * Reads until Read returns 0; the size only sets the reserve, so a file that reports size 0 is
 * still read whole.
 */
#include "platform/FileStream.h"

std::string ReadFileBytes(const std::string& path) {
    TFileStream f(path, FileMode::OpenReadShareRead);
    std::string out;
    int64_t size = f.Size();
    if (size > 0) out.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (size_t n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}
