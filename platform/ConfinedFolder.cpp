/*
 * Turns a relative path into a place below a folder that is held open. ResolveAs checks the names,
 * OpenWay opens each folder on the way, and AtLeaf matches the last name and looks at what is
 * there. One TResolved travels through all three; it starts out as NoFolder, so a step that fails
 * on a system error only has to fill in Error. With CacheFolders on, opened folders and name
 * listings are kept in the object between calls, which is why const methods change state.
 */
#include "platform/ConfinedFolder.h"

#include "platform/ConfinedFolderSteps.h"
#include "platform/FileSystem.h"

namespace sys {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
constexpr int kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
#else
constexpr char kSep = '/';
constexpr int kFileNotFound = 2;  // ENOENT
#endif

TResolved RefusedAt(TResolved r, const std::string& path, const char* what) {
    r.Result = TResolved::Refused;
    r.Reason = "\"" + path + "\" is " + what;
    return r;
}

}  // namespace

bool TConfinedFolder::UseKernelResolve = true;

TConfinedFolder::TConfinedFolder(const TConfinedFolder& opened, TSameFolder)
    : root_(opened.root_), rootPath_(opened.rootPath_), hold_(opened.hold_), rootError_(opened.rootError_) {
    // Without an open folder ResolveAs returns before any name is matched, so no listings are
    // needed then.
    if (hold_) kept_ = walk::NewKeptListings();
}

TPlace::TPlace(std::string path) : path_(std::move(path)) {
    // On Windows a drive colon ends the folder part too: "C:a.txt" has the name "a.txt". A path
    // that ends in a separator gets an empty name.
    const size_t cut = path_.find_last_of(kSep == '\\' ? "\\/:" : "\\/");
    name_ = cut == std::string::npos ? path_ : path_.substr(cut + 1);
}

TPlace::TPlace(std::shared_ptr<const TFolderHold> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
    // Reads folder_, not the parameter, which has been moved from and is null by now. The folder
    // passed in must not be null.
    path_ = folder_->Path;
    if (path_.empty() || (path_.back() != '/' && path_.back() != '\\')) path_ += kSep;
    path_ += name_;
}

TPlace TPlace::AsGiven(std::string path) {
    TPlace p(std::move(path));
    // Changes only what SystemPath gives: the path goes out untouched instead of through
    // NativePath.
    p.asGiven_ = true;
    return p;
}

std::string TPlace::SystemPath() const { return asGiven_ ? path_ : NativePath(path_); }

TPlace TPlace::Sibling(const std::string& name) const {
    if (folder_) return TPlace(folder_, name);
    // The separator stays with the folder part: the sibling "c" of "/a/b.txt" is "/a/c". Without
    // any separator the new name stands alone.
    const size_t cut = path_.find_last_of(kSep == '\\' ? "\\/:" : "\\/");
    return TPlace(cut == std::string::npos ? name : path_.substr(0, cut + 1) + name);
}

std::string TConfinedFolder::FullPath(std::string_view relative) const {
    std::string out = rootPath_;
    // Works on text only and checks nothing, so ".." stays in as a name. On POSIX, "a\b//c" below
    // "/r" gives "/r/a/b/c".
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
    // This default serves a refused path as well as a folder or special file found at the end. An
    // Ok result with nothing there is reported as file not found, since Resolve counts a missing
    // last name as success.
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
    // Join adds the name unsplit, while Entry's fallback goes through FullPath, which splits it at
    // both separators.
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
    // Keyed by the hold's address. Storing the folder in the entry keeps that hold alive, so the
    // address cannot come to mean another folder. A map's elements do not move, so the pointer
    // returned stays good as more are added.
    walk::TNameListing& l = listings_[folder.get()];
    l.Folder = folder;
    return &l;
}

TResolved TConfinedFolder::Resolve(std::string_view relative, bool makeFolders) const {
    return ResolveAs(relative, makeFolders, ExactNames);
}

TResolved TConfinedFolder::ResolveExactly(std::string_view relative) const { return ResolveAs(relative, false, true); }

namespace {

// Why a relative text names no place below the folder; "" when it may.
std::string NamesRefused(const std::vector<std::string>& names) {
    if (names.empty()) return "the path names no file";
    // Folders are opened name by name, so ".." would climb out of the held folder, and a C call
    // would read a name with a NUL only up to it. "a/../b" is refused with: the path holds "..".
    for (const std::string& n : names)
        if (n == "." || n == ".." || n.find('\0') != std::string::npos) return "the path holds \"" + n + "\"";
    return {};
}

// Joins with a backslash on POSIX too, as Relative is documented; SplitRelative takes it apart
// again on either system.
void AddName(std::string& onDisk, const std::string& name) { onDisk += (onDisk.empty() ? "" : "\\") + name; }

// A folder of the way, made first where it is missing and `make` asks for it.
walk::TStep OpenOrMake(const std::shared_ptr<const TFolderHold>& parent, const std::string& name,
                       const std::string& path, bool make) {
    walk::TStep step = walk::OpenFolder(parent, name, path);
    // Only a missing folder is made; a refused one or another error goes back to the caller as it
    // is.
    if (!step.Missing || !make) return step;
    if (const int e = walk::MakeFolder(*parent, name, path)) {
        walk::TStep failed;
        failed.Error = e;
        return failed;
    }
    // Opened through the same call as a folder that was already there, so a refusal can still come
    // out of this step.
    return walk::OpenFolder(parent, name, path);
}

}  // namespace

TResolved TConfinedFolder::ResolveAs(std::string_view relative, bool makeFolders, bool exact) const {
    TResolved r;
    // For messages until AtLeaf replaces it with the path that has the matched names.
    r.Path = FullPath(relative);
    const std::vector<std::string> names = detail::SplitRelative(relative);
    r.Reason = NamesRefused(names);
    // Comes before the test of hold_, so a bad path is Refused even where the folder itself did
    // not open.
    if (!r.Reason.empty()) {
        r.Result = TResolved::Refused;
        return r;
    }
    if (!hold_) {
        r.Error = rootError_;
        return r;
    }
    TWay way{hold_, {}};
    if (!OpenWay(names, makeFolders, exact, way, r)) return r;
    // A name followed by a separator asks for a folder, as the system reads it.
    const bool folderAsked = !relative.empty() && (relative.back() == '\\' || relative.back() == '/');
    return AtLeaf(std::move(r), std::move(way), names.back(), exact, folderAsked);
}

std::string TConfinedFolder::Match(const std::shared_ptr<const TFolderHold>& folder, const std::string& name,
                                   bool exact) const {
    return exact ? name : walk::MatchName(*folder, name, Listing(folder), kept_.get());
}

bool TConfinedFolder::OpenWay(const std::vector<std::string>& names, bool makeFolders, bool exact, TWay& way,
                              TResolved& r) const {
    size_t i = 0;
    // The kernel walks the folders as written in one call; where a name is
    // missing (another letter case, or makeFolders) or refused, the walk
    // below finds out which and why.
    if (UseKernelResolve && names.size() > 1 && !makeFolders && !CacheFolders) {
        // Hands back only the last folder, with nothing in between to put in cache_, hence not
        // used with CacheFolders. On success i skips the loop below and the names count as
        // written; on null the loop starts from the first name.
        if (auto held = walk::OpenFoldersAtOnce(hold_, names, names.size() - 1)) {
            way.Folder = std::move(held);
            i = names.size() - 1;
            for (size_t k = 0; k < i; ++k) AddName(way.OnDisk, names[k]);
        }
    }
    std::string key;
    // Stops before the last name, which AtLeaf handles.
    for (; i + 1 < names.size(); ++i) {
        const std::string name = Match(way.Folder, names[i], exact);
        AddName(way.OnDisk, name);
        // By the name on disk: one folder asked for in two letter cases is
        // one folder, with one listing.
        key += name + "/";
        if (CacheFolders) {
            // For "a\b\f" the keys are "a/" and then "a/b/". A hit goes on from the folder kept
            // earlier without opening it again.
            const auto it = cache_.find(key);
            if (it != cache_.end()) {
                way.Folder = it->second;
                continue;
            }
        }
        const std::string path = walk::Join(way.Folder->Path, name);
        walk::TStep step = OpenOrMake(way.Folder, name, path, makeFolders);
        if (step.Refused) {
            r = RefusedAt(std::move(r), path, step.Refused);
            return false;
        }
        // Neither refused nor opened: r still says NoFolder, so the code is all it lacks.
        if (!step.Folder) {
            r.Error = step.Error;
            return false;
        }
        way.Folder = std::move(step.Folder);
        // Only folders that opened are kept; a missing or refused one is tried afresh by the next
        // call.
        if (CacheFolders) cache_[key] = way.Folder;
    }
    return true;
}

TResolved TConfinedFolder::AtLeaf(TResolved r, TWay way, const std::string& name, bool exact, bool folderAsked) const {
    r.Place = TPlace(way.Folder, Match(way.Folder, name, exact));
    AddName(way.OnDisk, r.Place.Name());
    r.Path = r.Place.Path();
    const walk::TLeaf leaf = walk::Inspect(r.Place);
    // Passes a copy of r, because the path argument refers to r.Path, which moving r would empty
    // before the reason is built from it.
    if (leaf.Refused) return RefusedAt(r, r.Path, leaf.Refused);
    r.Kind = leaf.Kind;
    // "f.txt/" fails with the not-a-folder code when f.txt is a file, but passes when nothing is
    // there: Kind is then None and the result Ok.
    if (folderAsked && (r.Kind == TEntryKind::File || r.Kind == TEntryKind::Other)) {
        r.Error = walk::kNotAFolder;
        return r;
    }
    r.Result = TResolved::Ok;
    r.Relative = std::move(way.OnDisk);
    return r;
}

namespace walk {

std::string Join(const std::string& folder, const std::string& name) {
    // Looks for the system's own separator only: on POSIX a folder name that ends in a backslash
    // still gets a "/".
    return folder.empty() || folder.back() == kSep ? folder + name : folder + kSep + name;
}

std::shared_ptr<const TFolderHold> NewHold(std::shared_ptr<const TFolderHold> parent, intptr_t handle, std::string path,
                                           uint64_t device) {
    // Id stays 0 here, and the caller gets a pointer to const, through which it cannot be set.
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
    // Runs one past the end so that the last name is closed like the others. "a\\b/" with its
    // doubled separator gives "a" and "b"; the trailing separator leaves no trace, so ResolveAs
    // looks for it in the text itself.
    for (size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '\\' && relative[i] != '/') continue;
        if (i > start) names.emplace_back(relative.substr(start, i - start));
        start = i + 1;
    }
    return names;
}

}  // namespace detail

}  // namespace sys
