/*
 * Sorts a Windows path by its first characters and adds the matching extended-length prefix,
 * purely as text and without asking the system. Device forms are tested first, so a path that
 * already has the prefix does not get it twice.
 */
#include "platform/LongPath.h"

namespace sys {

namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

bool IsDevicePath(std::u16string_view p) {
    return p.size() >= 4 && p[0] == u'\\' && p[3] == u'\\' &&
           ((p[1] == u'\\' && (p[2] == u'?' || p[2] == u'.')) || (p[1] == u'?' && p[2] == u'?'));
}

std::u16string ExtendedLengthPath(std::u16string_view p) {
    const std::u16string_view kPrefix = u"\\\\?\\";
    if (IsDevicePath(p)) return std::u16string(p);
    if (p.size() >= 3 && IsDriveLetter(p[0]) && p[1] == u':' && p[2] == u'\\')
        return std::u16string(kPrefix) + std::u16string(p);
    // A share: two separators, then the server's name.
    if (p.size() >= 3 && p[0] == u'\\' && p[1] == u'\\' && p[2] != u'\\' && p[2] != u'/')
        return std::u16string(kPrefix) + u"UNC\\" + std::u16string(p.substr(2));
    // Relative paths, "C:x" and forms with forward slashes such as "C:/x" end up here unchanged.
    return std::u16string(p);
}

}  // namespace sys
