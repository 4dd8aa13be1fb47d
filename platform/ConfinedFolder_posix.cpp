/*
 * Walks and works on a folder tree on POSIX from open descriptors, so that a folder renamed or
 * replaced by a link meanwhile cannot lead a call elsewhere. The constructor opens the root; the
 * steps below it open each folder from its parent's descriptor, refuse links and other devices,
 * and find names that differ in letter case. The *At functions then act on a place's last name
 * within its held folder, or by plain path when the place is not confined. Kept listings are
 * shared state under one lock, and a descriptor lives as long as its TFolderHold.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <unistd.h>

#include <unordered_map>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/ConfinedFolderSteps.h"
#include "platform/FileSystem.h"
#include "platform/FileSystem_posix.h"
#include "platform/Text.h"

namespace sys {

namespace {

// openat2(2), which older C libraries do not wrap.
struct OpenHow {
    // The kernel reads these by position, so their order is fixed; mode must be 0 when nothing is
    // created.
    uint64_t flags, mode, resolve;
};
// The RESOLVE_* values of linux/openat2.h, written out so that the header is not needed.
constexpr uint64_t kResolveNoXdev = 0x01, kResolveNoMagicLinks = 0x02, kResolveNoSymlinks = 0x04,
                   kResolveBeneath = 0x08;
// Goes only from false to true, for the whole process: after one such failure the walk no longer
// tries the call.
std::atomic<bool> kernelLacksOpenat2{false};

int Openat2(int dirfd, const std::string& path, uint64_t flags, uint64_t resolve) {
#ifdef SYS_openat2
    OpenHow how{flags, 0, resolve};
    int fd;
    // EAGAIN means that a rename or mount ran alongside the kernel's walk, so the same call may
    // succeed next time.
    do fd = static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    // EPERM is counted too, since sandbox filters often answer an unknown call with it. Other
    // errors concern this path alone and leave the call in use.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) kernelLacksOpenat2 = true;
    return fd;
#else
    (void)dirfd, (void)path, (void)flags, (void)resolve;
    kernelLacksOpenat2 = true;
    errno = ENOSYS;
    return -1;
#endif
}

int FolderFd(const TFolderHold& h) { return static_cast<int>(h.Handle); }

}  // namespace

const int walk::kNotAFolder = ENOTDIR;

std::shared_ptr<const TFolderHold> walk::OpenFoldersAtOnce(const std::shared_ptr<const TFolderHold>& root,
                                                           const std::vector<std::string>& names, size_t count) {
    if (kernelLacksOpenat2) return nullptr;
    std::string path;
    // {"a", "b", "c"} with count 2 gives "a/b". A count of 0 gives an empty path, which the kernel
    // refuses, so the result is null.
    for (size_t k = 0; k < count; ++k) path += (k ? "/" : "") + names[k];
    const int fd = Openat2(FolderFd(*root), path, O_PATH | O_DIRECTORY | O_CLOEXEC,
                           kResolveBeneath | kResolveNoSymlinks | kResolveNoXdev | kResolveNoMagicLinks);
    if (fd < 0) return nullptr;
    // No mount was crossed on the way, so the root's device holds for this folder as well.
    return NewHold(root, fd, Join(root->Path, path), root->Device);
}

namespace {

// Every name in the folder but "." and ".."; false where it cannot be read.
template <class F>
bool ForEachName(const TFolderHold& folder, F&& f) {
    // Held folders are opened with O_PATH and cannot be read; opening "." from one gives a
    // readable descriptor that starts at the first entry, without using the path.
    int dfd = ::openat(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    // On success the stream owns dfd and closedir closes it; only on failure is it still ours to
    // close.
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        // The view points into readdir's buffer and lasts only until the next entry: f must copy
        // what it keeps.
        if (n != "." && n != "..") f(n);
    }
    ::closedir(dir);
    return true;
}

}  // namespace

// Per folder, by its device and inode: the names read from it, and the names
// given out as new since (the run's own files, found once it has made them).
// A duplicate of the folder's descriptor keeps the inode from going to
// another folder while its names are kept.
struct walk::TKeptListings {
    struct TFolder {
        int Fd = -1;
        size_t Entries = 0, MissesSinceRead = 0;
        // Both are keyed by the folded name. A new read replaces Seen but leaves Announced, which
        // may hold names not made yet.
        std::unordered_map<std::string, std::vector<std::string>> Seen, Announced;
        TFolder() = default;
        // A copy would close the same descriptor twice; the map therefore builds each entry in
        // place.
        TFolder(const TFolder&) = delete;
        TFolder& operator=(const TFolder&) = delete;
        ~TFolder() {
            if (Fd >= 0) ::close(Fd);
        }
    };
    // Enough for the folders one script writes; past it all are read anew.
    static constexpr size_t kMaxFolders = 256;
    // A folder is read again to see what others changed, but only after as
    // many names missing as written as a sixty-fourth of its entries: a
    // crowded one costs each name no more than a small one does.
    static constexpr size_t kEntriesPerMiss = 64;
    // Held through all of MatchKept, its reads of the disk included, so one look-up runs at a
    // time.
    std::mutex Lock;
    std::map<std::pair<uint64_t, uint64_t>, TFolder> Folders;
};

std::shared_ptr<walk::TKeptListings> walk::NewKeptListings() { return std::make_shared<TKeptListings>(); }

namespace {

bool Present(const TFolderHold& folder, const std::string& name) {
    struct stat st {};
    // Only ENOENT proves a name absent. After any other error it counts as there, so it is used as
    // written and the later call reports the real cause.
    return ::fstatat(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

[[noreturn]] void RaiseAmbiguous(const TFolderHold& folder, const std::string& name, std::vector<std::string> found) {
    // Sorted so that the message does not hang on the order of the directory: three names come out
    // as "SAVE", "Save" and "save".
    std::sort(found.begin(), found.end());
    std::string list;
    for (size_t i = 0; i < found.size(); ++i)
        list += (i == 0 ? "\"" : i + 1 == found.size() ? " and \"" : ", \"") + found[i] + "\"";
    throw EAmbiguousName("Cannot open file \"" + walk::Join(folder.Path, name) + "\". The folder holds " + list +
                         ", which differ only in letter case.");
}

// `name`, missing as written, among the kept names of its folder.
std::string MatchKept(const TFolderHold& folder, const std::string& name, walk::TKeptListings& kept) {
    struct stat st {};
    if (::fstat(FolderFd(folder), &st) != 0) return name;
    const std::lock_guard<std::mutex> lock(kept.Lock);
    // Tested before the look-up, so the map never exceeds kMaxFolders, and even a folder already
    // kept is read anew. Dropping the entries closes their descriptors.
    if (kept.Folders.size() >= walk::TKeptListings::kMaxFolders) kept.Folders.clear();
    auto [it, added] = kept.Folders.try_emplace({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    walk::TKeptListings::TFolder& f = it->second;
    auto read = [&] {
        f.Seen.clear();
        f.Entries = 0;
        f.MissesSinceRead = 0;
        return ForEachName(folder, [&](std::string_view n) {
            f.Seen[FoldCase(n)].emplace_back(n);
            ++f.Entries;
        });
    };
    if (added) {
        f.Fd = ::fcntl(FolderFd(folder), F_DUPFD_CLOEXEC, 0);
        if (f.Fd < 0 || !read()) {
            // Without a descriptor the inode number could pass to another folder, and without a
            // read there is nothing to match, so no half-filled entry stays behind.
            kept.Folders.erase(it);
            return name;
        }
    } else {
        ++f.MissesSinceRead;
    }
    const std::string key = FoldCase(name);
    std::vector<std::string> found;
    // Only what is there now counts.
    auto collect = [&](std::unordered_map<std::string, std::vector<std::string>>& names) {
        // After a new read a name can be in both Seen and Announced; it must be found once, or it
        // would look ambiguous with itself.
        const auto at = names.find(key);
        if (at == names.end()) return;
        for (const std::string& n : at->second)
            if (Present(folder, n) && std::find(found.begin(), found.end(), n) == found.end()) found.push_back(n);
    };
    collect(f.Seen);
    collect(f.Announced);
    // Others may have made names since: read again when that is cheap enough.
    if (f.MissesSinceRead * walk::TKeptListings::kEntriesPerMiss >= f.Entries) {
        found.clear();
        // A failed read leaves Entries at 0, so the next miss tries again.
        if (!read()) return name;
        collect(f.Seen);
        collect(f.Announced);
    }
    if (found.empty()) {
        // Once "Save.dat" has been given out and made, a later "SAVE.DAT" finds it here without a
        // new read. Until it is made, Present keeps it from counting.
        std::vector<std::string>& announced = f.Announced[key];
        if (std::find(announced.begin(), announced.end(), name) == announced.end()) announced.push_back(name);
        return name;
    }
    if (found.size() == 1) return found.front();
    RaiseAmbiguous(folder, name, found);
}

}  // namespace

std::string walk::MatchName(const TFolderHold& folder, const std::string& name, TNameListing* listing,
                            TKeptListings* kept) {
    // With a listing, no look-up: the caller inspects what it is given anyway.
    if (listing) {
        // Read stays false when the folder cannot be read; the name is then looked up on the disk,
        // and the next call tries the listing again.
        if (!listing->Read)
            listing->Read =
                ForEachName(folder, [&](std::string_view n) { listing->Names[FoldCase(n)].emplace_back(n); });
        if (listing->Read) {
            std::vector<std::string>& same = listing->Names[FoldCase(name)];
            if (same.empty()) same.push_back(name);  // as it will be made
            // Two or more: what the folder holds now decides, read below.
            if (same.size() == 1) return same.front();
        }
    }
    // The exact spelling wins even beside others that differ in letter case; ambiguity arises only
    // when the name is missing as written.
    if (Present(folder, name)) return name;
    if (kept) return MatchKept(folder, name, *kept);
    std::vector<std::string> found;
    ForEachName(folder, [&](std::string_view n) {
        if (SameText(n, name)) found.emplace_back(n);
    });
    if (found.empty()) return name;
    if (found.size() == 1) return found.front();
    RaiseAmbiguous(folder, name, found);
}

walk::TStep walk::OpenFolder(const std::shared_ptr<const TFolderHold>& parent, const std::string& name,
                             const std::string& path) {
    TStep step;
    const int dir = FolderFd(*parent);
    const int fd = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        // Saved first, because fstatat below may overwrite errno.
        const int e = errno;
        // With O_DIRECTORY and O_NOFOLLOW a link fails much as a plain file does, so the entry
        // itself is asked which it is.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            step.Refused = "a symbolic link";
            return step;
        }
        step.Error = e;
        step.Missing = e == ENOENT;
        return step;
    }
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        step.Refused = "a symbolic link";
        return step;
    }
    if (static_cast<uint64_t>(st.st_dev) != parent->Device) {
        ::close(fd);
        step.Refused = "a mount point";
        return step;
    }
    // The device is handed down from the root, so comparing with the parent at each step compares
    // with the root.
    step.Folder = NewHold(parent, fd, path, parent->Device);
    return step;
}

int walk::MakeFolder(const TFolderHold& parent, const std::string& name, const std::string&) {
    // EEXIST counts as success whatever has the name; OpenFolder is what tells a folder from a
    // file or link.
    return ::mkdirat(FolderFd(parent), name.c_str(), 0777) != 0 && errno != EEXIST ? errno : 0;
}

walk::TLeaf walk::Inspect(const TPlace& place) {
    TLeaf leaf;
    struct stat st {};
    // A failed look-up leaves Kind at None with nothing refused, as for a name that is free.
    if (::fstatat(FolderFd(place.Folder()), place.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return leaf;
    if (S_ISLNK(st.st_mode)) {
        leaf.Refused = "a symbolic link";
        return leaf;
    }
    if (S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) != place.Folder().Device) {
        leaf.Refused = "a mount point";
        return leaf;
    }
    leaf.Kind = S_ISREG(st.st_mode) ? TEntryKind::File : S_ISDIR(st.st_mode) ? TEntryKind::Folder : TEntryKind::Other;
    return leaf;
}

TFolderHold::~TFolderHold() {
    if (Handle >= 0) ::close(static_cast<int>(Handle));
}

TConfinedFolder::TConfinedFolder(const std::string& root) : root_(root) {
    // rootPath_ is the absolute form: "game/" under "/srv" becomes "/srv/game", while "/" stays.
    // The folder itself is opened by root as given.
    rootPath_ = root;
    if (!rootPath_.empty() && rootPath_[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) rootPath_ = walk::Join(cwd, rootPath_);
    }
    while (rootPath_.size() > 1 && rootPath_.back() == '/') rootPath_.pop_back();
    // c_str() would end at the NUL, and a different folder than the one named would be opened.
    if (root.empty() || root.find('\0') != std::string::npos) {
        rootError_ = ENOENT;
        return;
    }
    int fd;
    // No O_NOFOLLOW here: the root itself may be reached through a link, unlike the folders below
    // it.
    do fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        rootError_ = errno;
        return;
    }
    struct stat st {};
    ::fstat(fd, &st);
    auto hold = std::make_shared<TFolderHold>();
    hold->Handle = fd;
    hold->Path = rootPath_;
    hold->Device = static_cast<uint64_t>(st.st_dev);
    hold->Id = static_cast<uint64_t>(st.st_ino);
    hold_ = std::move(hold);
    kept_ = walk::NewKeptListings();
}

TConfinedFolder::~TConfinedFolder() = default;

// Later calls start from the held descriptor, which stays on the same folder even if it is
// renamed, so holding it is enough here.
bool TConfinedFolder::StillNamed() const { return hold_ != nullptr; }

bool TConfinedFolder::Sync() const {
    if (!hold_) return false;
    int fd;
    // fsync refuses an O_PATH descriptor, so the folder is opened again for reading.
    do fd = ::openat(FolderFd(*hold_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

TEntryKind EntryKindAt(const TPlace& place) {
    struct stat st {};
    // A link at a confined place is Other, as it is not followed; at an unconfined one stat
    // reports what it leads to.
    const int rc = place.Confined()
                       ? ::fstatat(FolderFd(place.Folder()), place.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW)
                       : ::stat(place.SystemPath().c_str(), &st);
    if (rc != 0) return TEntryKind::None;
    return S_ISREG(st.st_mode) ? TEntryKind::File : S_ISDIR(st.st_mode) ? TEntryKind::Folder : TEntryKind::Other;
}

int64_t FileSizeAt(const TPlace& place) {
    if (!place.Confined()) return FileSize(place.Path());
    struct stat st {};
    if (::fstatat(FolderFd(place.Folder()), place.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool IsReadOnlyFileAt(const TPlace& place) {
    if (!place.Confined()) return IsReadOnlyFile(place.Path());
    struct stat st {};
    // Read-only means that no class may write: 0444 is, 0464 is not. A missing entry, a link or a
    // folder gives false.
    return ::fstatat(FolderFd(place.Folder()), place.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CreateDirAt(const TPlace& place) {
    if (!place.Confined()) return CreateDir(place.Path());
    // Unlike MakeFolder, this fails when the name is already there.
    return ::mkdirat(FolderFd(place.Folder()), place.Name().c_str(), 0777) == 0;
}

bool RemoveDirAt(const TPlace& place) {
    if (!place.Confined()) return RemoveDir(place.Path());
    // AT_REMOVEDIR takes only an empty folder; a file or a link under that name makes the call
    // fail.
    return ::unlinkat(FolderFd(place.Folder()), place.Name().c_str(), AT_REMOVEDIR) == 0;
}

bool RemoveFileAt(const TPlace& place) {
    if (!place.Confined()) return RemoveFile(place.Path());
    return posix::RemoveFileIn(FolderFd(place.Folder()), place.Name().c_str());
}

bool MoveFileNoReplaceAt(const TPlace& from, const TPlace& to) {
    if (!from.Confined() || !to.Confined()) return MoveFileNoReplace(from.Path(), to.Path());
    // Inside the confined tree a move is a rename; a copy to another volume is never wanted.
    return posix::MoveNoReplaceIn(FolderFd(from.Folder()), from.Name().c_str(), FolderFd(to.Folder()),
                                  to.Name().c_str()) == posix::TMove::Done;
}

void RaiseCreateErrorForFolder(const std::string& fullPath) {
    throw EFCreateError("Cannot create file \"" + fullPath + "\". " + SysErrorMessage(EISDIR));
}

}  // namespace sys
