#include "platform/ConfinedFolder.h"

#include "platform/ConfinedFolderSteps.h"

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

TResolved RefusedAt(TResolved r, const std::string& path, const char* what) {
    r.Result = TResolved::Refused;
    r.Reason = "\"" + path + "\" is " + what;
    return r;
}

}  // namespace

bool TConfinedFolder::UseKernelResolve = true;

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

std::string FoldedName(std::string_view name) {
    const std::u32string f = walk::Folded(name);
    return std::string(reinterpret_cast<const char*>(f.data()), f.size() * sizeof(char32_t));
}

std::u32string walk::Folded(std::string_view name) {
    std::u32string out;
    for (size_t i = 0; i < name.size();) {
        const int32_t c = NextCodePoint(name, i);
        // A byte that starts no code point is compared as it is: kept apart
        // from every code point.
        out += c < 0 ? static_cast<char32_t>(0x110000 + static_cast<unsigned char>(name[i++]))
                     : static_cast<char32_t>(Upper(c));
    }
    return out;
}

std::string TConfinedFolder::FullPath(std::string_view relative) const {
    std::string out = rootPath_;
    for (const std::string& name : detail::SplitRelative(relative)) {
        if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += kSep;
        out += name;
    }
    return out;
}

TPlace TConfinedFolder::Entry(const std::string& name) const {
    return hold_ ? TPlace(hold_, name) : TPlace(FullPath(name));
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

TPlace TConfinedFolder::Here(const std::string& name) const {
    if (hold_) return TPlace(hold_, name);
    return TPlace(walk::Join(rootPath_, name));
}

bool TConfinedFolder::Identity(TIdentity& out) const {
    if (!hold_) return false;
    out.Device = hold_->Device;
    out.Id = hold_->Id;
    return true;
}

walk::TNameListing* TConfinedFolder::Listing(const std::shared_ptr<const TFolderHold>& folder) const {
    if (!CacheFolders) return nullptr;
    walk::TNameListing& l = listings_[folder.get()];
    l.Folder = folder;
    return &l;
}

TResolved TConfinedFolder::Resolve(std::string_view relative, bool makeFolders) const {
    TResolved r;
    r.Path = FullPath(relative);
    const std::vector<std::string> names = detail::SplitRelative(relative);
    if (names.empty()) {
        r.Result = TResolved::Refused;
        r.Reason = "the path names no file";
        return r;
    }
    for (const std::string& n : names)
        if (n == "." || n == ".." || n.find('\0') != std::string::npos) {
            r.Result = TResolved::Refused;
            r.Reason = "the path holds \"" + n + "\"";
            return r;
        }
    if (!hold_) {
        r.Error = rootError_;
        return r;
    }

    std::shared_ptr<const TFolderHold> cur = hold_;
    size_t i = 0;
    auto match = [&](const std::string& name) {
        return ExactNames ? name : walk::MatchName(*cur, name, Listing(cur));
    };
    std::string onDisk;
    auto found = [&](const std::string& name) { onDisk += (onDisk.empty() ? "" : "\\") + name; };
    // The kernel walks the folders as written in one call; where a name is
    // missing (another letter case, or makeFolders) or refused, the walk
    // below finds out which and why.
    if (UseKernelResolve && names.size() > 1 && !makeFolders && !CacheFolders) {
        if (auto held = walk::OpenFoldersAtOnce(hold_, names, names.size() - 1)) {
            cur = std::move(held);
            i = names.size() - 1;
            for (size_t k = 0; k < i; ++k) found(names[k]);
        }
    }
    std::string key;
    for (; i + 1 < names.size(); ++i) {
        const std::string name = match(names[i]);
        found(name);
        // By the name on disk: one folder asked for in two letter cases is
        // one folder, with one listing.
        key += name + "/";
        if (CacheFolders) {
            const auto it = cache_.find(key);
            if (it != cache_.end()) {
                cur = it->second;
                continue;
            }
        }
        const std::string path = walk::Join(cur->Path, name);
        walk::TStep step = walk::OpenFolder(cur, name, path);
        if (step.Missing && makeFolders) {
            if (const int e = walk::MakeFolder(*cur, name, path)) {
                r.Error = e;
                return r;
            }
            step = walk::OpenFolder(cur, name, path);
        }
        if (step.Refused) return RefusedAt(r, path, step.Refused);
        if (!step.Folder) {
            r.Error = step.Error;
            return r;
        }
        cur = std::move(step.Folder);
        if (CacheFolders) cache_[key] = cur;
    }

    r.Place = TPlace(cur, match(names.back()));
    found(r.Place.Name());
    r.Path = r.Place.Path();
    const walk::TLeaf leaf = walk::Inspect(r.Place);
    if (leaf.Refused) return RefusedAt(r, r.Path, leaf.Refused);
    r.Kind = leaf.Kind;
    // A name followed by a separator asks for a folder, as the system reads it.
    if (!relative.empty() && (relative.back() == '\\' || relative.back() == '/') &&
        (r.Kind == TEntryKind::File || r.Kind == TEntryKind::Other)) {
        r.Error = walk::kNotAFolder;
        return r;
    }
    r.Result = TResolved::Ok;
    r.Relative = std::move(onDisk);
    return r;
}

namespace walk {

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == kSep ? folder + name : folder + kSep + name;
}

std::shared_ptr<const TFolderHold> NewHold(std::shared_ptr<const TFolderHold> parent, intptr_t handle, std::string path,
                                           uint64_t device) {
    auto h = std::make_shared<TFolderHold>();
    h->Parent = std::move(parent);
    h->Handle = handle;
    h->Path = std::move(path);
    h->Device = device;
    return h;
}

}  // namespace walk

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
