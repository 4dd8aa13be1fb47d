/*
 * Carries out the file-system calls on POSIX, turning backslashes into slashes first except in the
 * AsGiven functions. Failures come back as results, mostly with errno left for the caller, so
 * cleanup steps save and restore it. Moves try the strongest primitive first: a rename that
 * refuses to replace, then a hard link, then a test followed by a rename, and a copy when the
 * volumes differ. Removing a tree walks it with descriptors and checks each folder's identity on
 * the way back up.
 */
#include "platform/FileSystem_posix.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <unistd.h>

#include <vector>

#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace sys {

namespace {

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of renameat2

bool StatFollowing(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0;
}

// A plain move copies a file to another volume and then deletes the source.
// The copy never replaces: the target is created exclusively and not through a link.
bool CopyToOtherVolume(const char* from, const char* to) {
    struct stat st {};
    if (::lstat(from, &st) != 0) return false;
    // Links, folders and devices are not copied. EXDEV is the error that led here, so the caller
    // sees why the move failed.
    if (!S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return false;
    }
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL also proves that the file is ours, so the unlink after a failed copy removes no one
    // else's. The umask still applies to the mode.
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    static constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf.get(), kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take only part of a block; `done` marks where the next call goes on.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buf.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok) break;
    }
    // Holds the read or write error past the close calls; it is used only when `ok` is false.
    int e = errno;
    ::close(in);
    // Some file systems report a failed write only at close. Checking it before the source is
    // unlinked keeps the data from being lost.
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(to);
        errno = e;
        return false;
    }
    ::unlink(from);  // a source that cannot be deleted stays; the move still counts
    return true;
}

}  // namespace

bool FileNamesIgnoreCase() { return false; }

// Refuses folders and files without a write bit, setting errno as the system would so that callers
// can report it. `name` is relative to `dir`, or to the working directory with AT_FDCWD.
bool posix::RemoveFileIn(int dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // Stands in for the read-only attribute, which root could otherwise ignore.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    return ::unlinkat(dir, name, 0) == 0;
}

// On Failed or OtherVolume errno holds the reason. OtherVolume means that nothing was moved and
// that a copy may be tried.
posix::TMove posix::MoveNoReplaceIn(int fromDir, const char* from, int toDir, const char* to) {
    const auto failed = [] { return errno == EXDEV ? TMove::OtherVolume : TMove::Failed; };
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromDir, from, toDir, to, kRenameNoReplace) == 0) return TMove::Done;
#else
    // Leads straight into the fallback below, as if the kernel lacked the call.
    errno = ENOSYS;
#endif
    // These two say that the kernel or file system lacks the flag. Any other error is a real
    // answer, such as EEXIST for a taken target.
    if (errno != EINVAL && errno != ENOSYS) return failed();

    // The file system cannot rename without replacing: a new link fails on an
    // existing target, and the old name is then dropped.
    struct stat st {};
    if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return TMove::Failed;
    if (!S_ISDIR(st.st_mode)) {
        // Flag 0 links a symbolic link itself, not what it points to.
        if (::linkat(fromDir, from, toDir, to, 0) == 0) {
            if (::unlinkat(fromDir, from, 0) == 0) return TMove::Done;
            // The old name could not be dropped, so the new one is taken back; otherwise the file
            // would stay under both names.
            const int e = errno;
            ::unlinkat(toDir, to, 0);
            errno = e;
            return TMove::Failed;
        }
        // These errors mean that hard links are unsupported, not permitted or used up, so the
        // rename below is tried. Others, EEXIST among them, are final.
        if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return failed();
    }
    // Folders, and volumes without hard links: test first. Another process
    // could create the target between the test and the rename.
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return TMove::Failed;
    }
    // ENOENT alone shows that the target is free; after any other error a rename might replace
    // something.
    if (errno != ENOENT) return TMove::Failed;
    return ::renameat(fromDir, from, toDir, to) == 0 ? TMove::Done : TMove::Failed;
}

char PathSeparator() { return '/'; }

std::string SameEntryKey(const std::string& path) { return path; }

// "a\b" becomes "a/b", so a file with a backslash in its name can be reached only by the functions
// that take the path as given.
std::string NativePath(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// True for anything that is not a folder, FIFOs and devices included. A link that leads nowhere
// counts as missing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return StatFollowing(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return StatFollowing(path, st) && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool CreateDir(const std::string& path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

bool RemoveDir(const std::string& path) { return ::rmdir(NativePath(path).c_str()) == 0; }

bool RemoveFile(const std::string& path) { return posix::RemoveFileIn(AT_FDCWD, NativePath(path).c_str()); }

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0;
}

// The same test as in RemoveFileIn; the two must agree for this to explain its refusal. Links are
// left out because their own mode bits do not matter.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
           !S_ISDIR(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CopyPermissions(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(NativePath(from).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The permissions are set through this descriptor, so the file checked is the file changed.
    // O_NONBLOCK keeps a FIFO at that name from holding up the open. The target must be readable
    // for this to work.
    const int fd = ::open(NativePath(to).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat target {};
    const bool ok = ::fstat(fd, &target) == 0 && S_ISREG(target.st_mode) && ::fchmod(fd, st.st_mode & 07777) == 0;
    ::close(fd);
    return ok;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    const std::string f = NativePath(from), t = NativePath(to);
    switch (posix::MoveNoReplaceIn(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str())) {
    case posix::TMove::Done: return true;
    // Only this result leads to a copy. After a plain failure the target may exist, or the source
    // may be missing.
    case posix::TMove::OtherVolume: return CopyToOtherVolume(f.c_str(), t.c_str());
    case posix::TMove::Failed: break;
    }
    return false;
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
    // rename swaps the target in one step, so other processes see the old file or the new one.
    // Across volumes it fails, and no copy is tried.
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

std::string ExpandFileName(const std::string& path) {
    const std::string n = NativePath(path);
    if (n.empty()) return n;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(n, ec);
    if (ec) return n;
    // Normalised as text, without looking at the disk: "x/link/../f" becomes "x/f" even where the
    // link leads to another folder.
    std::string out = abs.lexically_normal().string();
    // Normalising "a/b/.." leaves "a/"; keep a trailing slash only where one was given.
    if (out.size() > 1 && out.back() == '/' && n.back() != '/') out.pop_back();
    return out;
}

std::string ExpandFolderAsGiven(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return path;
    // In "/srv", the path "data/../x/" becomes "/srv/x/" here and loses its slash below.
    std::string out = abs.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool DirectoryExistsAsGiven(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExistsAsGiven(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ProgramDir() {
    std::string buf(256, '\0');
    for (;;) {
        // readlink neither ends the text with a null nor says that it was cut, so a full buffer
        // counts as cut. A path of 300 bytes fills the first 256, then fits in 512 and is resized
        // to 300.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return ExtractFileDir(buf);
}

int64_t FileSize(const std::string& path) {
    struct stat st {};
    // Folders give -1 as well, since their st_size says nothing about content.
    if (!StatFollowing(path, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

namespace {

std::string CannotRemove(const std::string& path, const std::string& why) { return path + ": cannot remove: " + why; }

// A folder on the way down: its name, who it is (to know it again as its
// child's ".."), and the names in it that stay.
struct TLevel {
    std::string name;
    dev_t dev;
    ino_t ino;
    // Each return from a subfolder lists its parent again from the start. Without this set, an
    // entry that cannot be removed would be tried again without end.
    std::set<std::string> kept;
};

// A listing on a descriptor of its own, so the folder's stays ours.
DIR* ListingOf(int fd) {
    // closedir closes the descriptor it was given, hence the copy. Both share one read position,
    // so a descriptor must be listed only once; the walk opens a folder anew before listing it
    // again.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    DIR* d = ::fdopendir(copy);
    if (!d) ::close(copy);
    return d;
}

}  // namespace

// Down by descriptors, one folder open at a time, and back up by ".." only
// when it is still the folder come from: a deep tree needs neither stack nor
// descriptors, and a folder moved away meanwhile is not followed.
std::string TryRemoveTree(const std::string& path) noexcept {
    try {
        const std::string top = NativePath(path);
        struct stat st {};
        if (::lstat(top.c_str(), &st) != 0) return errno == ENOENT ? "" : CannotRemove(path, SysErrorMessage(errno));
        // Files and links go directly, without the write-bit test of RemoveFileIn. An entry
        // already gone counts as removed, here and throughout the walk.
        if (!S_ISDIR(st.st_mode))
            return ::unlink(top.c_str()) == 0 || errno == ENOENT ? "" : CannotRemove(path, SysErrorMessage(errno));
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Fills st again from the open descriptor, so the identity stored below is that of the
        // folder really entered.
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int e = errno;
            if (fd >= 0) ::close(fd);
            return CannotRemove(path, SysErrorMessage(e));
        }
        // The top has no name of its own: `path` stands for it, and `fail` therefore starts
        // joining at index 1.
        std::vector<TLevel> levels{{"", st.st_dev, st.st_ino, {}}};
        std::string failure;
        // Keeps the first failure and ignores later ones. With path "/t", levels "a" and "b" and
        // name "f", the message begins "/t/a/b/f"; an empty name means the current folder itself.
        auto fail = [&](const std::string& name, const std::string& why) {
            if (!failure.empty()) return;
            std::string where = path;
            for (size_t i = 1; i < levels.size(); ++i) where += '/' + levels[i].name;
            failure = CannotRemove(name.empty() ? where : where + '/' + name, why);
        };
        auto keep = [&](const std::string& name, int code) {
            fail(name, SysErrorMessage(code));
            levels.back().kept.insert(name);
        };
        DIR* dir = ListingOf(fd);
        // The walk goes on with a null `dir`, which counts as an empty listing. Removing the
        // folder is still tried, and succeeds if it was empty.
        if (!dir) fail("", SysErrorMessage(errno));
        // Each pass handles one entry, or steps up when the listing ends. For a/b/f it enters a
        // and b, unlinks f, steps up and removes b, steps up and removes a, then leaves the loop
        // at the top.
        for (;;) {
            const dirent* e = dir ? ::readdir(dir) : nullptr;
            if (e) {
                const std::string name = e->d_name;
                if (name == "." || name == ".." || levels.back().kept.count(name)) continue;
                struct stat es {};
                if (::fstatat(fd, name.c_str(), &es, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) keep(name, errno);
                    continue;
                }
                if (!S_ISDIR(es.st_mode)) {
                    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) keep(name, errno);
                    continue;
                }
                // O_NOFOLLOW and O_DIRECTORY refuse a link or file that took the folder's place
                // since the check above.
                const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat cs {};
                if (child < 0 || ::fstat(child, &cs) != 0) {
                    const int code = errno;
                    if (child >= 0) ::close(child);
                    // Something not a folder put there meanwhile goes as itself.
                    if ((code == ELOOP || code == ENOTDIR) && ::unlinkat(fd, name.c_str(), 0) == 0) continue;
                    keep(name, code);
                    continue;
                }
                // Its own folder's bits only: whoever else shares this tree's files is not touched.
                if ((cs.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(child, (cs.st_mode & 07777) | S_IRWXU);
                // The parent is given up before the child is listed, so the number of open
                // descriptors does not grow with depth.
                if (dir) ::closedir(dir);
                ::close(fd);
                fd = child;
                levels.push_back({name, cs.st_dev, cs.st_ino, {}});
                dir = ListingOf(fd);
                if (!dir) fail("", SysErrorMessage(errno));
                continue;
            }
            if (dir) ::closedir(dir);
            dir = nullptr;
            if (levels.size() == 1) break;
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat us {};
            const TLevel& parent = levels[levels.size() - 2];
            // If the folder was moved, ".." is some other folder, and going on would delete
            // entries outside the tree. Device and inode numbers must both match, or the walk ends
            // here with what it has removed so far.
            if (up < 0 || ::fstat(up, &us) != 0 || us.st_dev != parent.dev || us.st_ino != parent.ino) {
                fail("", up < 0 ? SysErrorMessage(errno) : "the folder was moved meanwhile");
                if (up >= 0) ::close(up);
                ::close(fd);
                return failure;
            }
            ::close(fd);
            fd = up;
            // Copied, because pop_back destroys the level that holds it.
            const std::string name = levels.back().name;
            levels.pop_back();
            // Fails when something inside was kept. The name then joins the parent's kept set, so
            // the folder is not entered again, and the message still names the entry that failed
            // first.
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) keep(name, errno);
            // Starts over on a fresh descriptor: removed entries no longer appear, and kept ones
            // are skipped.
            dir = ListingOf(fd);
            if (!dir) fail("", SysErrorMessage(errno));
        }
        ::close(fd);
        // If entries remain, this fails too, but the failure recorded earlier stands.
        if (::rmdir(top.c_str()) != 0 && errno != ENOENT) fail("", SysErrorMessage(errno));
        return failure;
    } catch (...) {
        // The function is noexcept, so an exception from a string or container must end here.
        return CannotRemove(path, "out of memory");
    }
}

}  // namespace sys
