#include "platform/ConfinedFolder.h"

namespace sys {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
constexpr int kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
#else
constexpr char kSep = '/';
constexpr int kFileNotFound = 2;  // ENOENT
#endif

// One code point from UTF-8 at i, which it passes; -1 (i unchanged) where no
// valid sequence starts.
int32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    const size_t n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return -1;
    int32_t cp = b & (0x3F >> n);
    for (size_t k = 1; k <= n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (c & 0x3F);
    }
    i += n + 1;
    return cp;
}

// The simple upper case of the letters a Windows file system folds.
int32_t Upper(int32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 32;
    if (c == 0xFF) return 0x178;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

}  // namespace

TPlace::TPlace(std::string path) : path_(std::move(path)) {
    const size_t cut = path_.find_last_of(kSep == '\\' ? "\\/:" : "\\/");
    name_ = cut == std::string::npos ? path_ : path_.substr(cut + 1);
}

TPlace::TPlace(std::shared_ptr<const TFolderHold> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
    path_ = folder_->Path;
    if (path_.empty() || (path_.back() != '/' && path_.back() != '\\')) path_ += kSep;
    path_ += name_;
}

TPlace TPlace::Sibling(const std::string& name) const {
    if (folder_) return TPlace(folder_, name);
    const size_t cut = path_.find_last_of(kSep == '\\' ? "\\/:" : "\\/");
    return TPlace(cut == std::string::npos ? name : path_.substr(0, cut + 1) + name);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t i0 = i, j0 = j;
        const int32_t x = NextCodePoint(a, i), y = NextCodePoint(b, j);
        if (x < 0 || y < 0) {
            if (a[i0] != b[j0]) return false;
            i = i0 + 1;
            j = j0 + 1;
            continue;
        }
        if (x != y && Upper(x) != Upper(y)) return false;
    }
    return i == a.size() && j == b.size();
}

std::string TConfinedFolder::FullPath(std::string_view relative) const {
    std::string out = rootPath_;
    for (const std::string& name : detail::SplitRelative(relative)) {
        if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += kSep;
        out += name;
    }
    return out;
}

void RaiseOpenErrorAt(const TResolved& r) {
    std::string reason = msg::NotRegularFile;
    if (r.Result == TResolved::NoFolder) reason = SysErrorMessage(r.Error);
    if (r.Result == TResolved::Ok && r.Kind == TEntryKind::None) reason = SysErrorMessage(kFileNotFound);
    throw EFOpenError("Cannot open file \"" + r.Path + "\". " + reason);
}

void RaiseCreateErrorAt(const TResolved& r) {
    const std::string reason = r.Result == TResolved::NoFolder ? SysErrorMessage(r.Error) : r.Reason;
    throw EFCreateError("Cannot create file \"" + r.Path + "\". " + reason);
}

namespace detail {

std::vector<std::string> SplitRelative(std::string_view relative) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '\\' && relative[i] != '/') continue;
        if (i > start) names.emplace_back(relative.substr(start, i - start));
        start = i + 1;
    }
    return names;
}

}  // namespace detail

}  // namespace sys
