#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/FileSystem.h"

namespace sys {

namespace {

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of renameat2

bool StatFollowing(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0;
}

int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// A plain move copies a file to another volume and then deletes the source.
// The copy never replaces: the target is created exclusively and not through a link.
bool CopyToOtherVolume(const char* from, const char* to) {
    struct stat st {};
    if (::lstat(from, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return false;
    }
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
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
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buf.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    int e = errno;
    ::close(in);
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

std::string NativePath(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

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

bool RemoveFile(const std::string& path) {
    const std::string n = NativePath(path);
    struct stat st {};
    if (::lstat(n.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // Stands in for the read-only attribute, which root could otherwise ignore.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    return ::unlink(n.c_str()) == 0;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
           !S_ISDIR(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CopyPermissions(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(NativePath(from).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(NativePath(to).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat target {};
    const bool ok = ::fstat(fd, &target) == 0 && S_ISREG(target.st_mode) && ::fchmod(fd, st.st_mode & 07777) == 0;
    ::close(fd);
    return ok;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    const std::string f = NativePath(from), t = NativePath(to);
    if (RenameNoReplace(f.c_str(), t.c_str()) == 0) return true;
    if (errno == EXDEV) return CopyToOtherVolume(f.c_str(), t.c_str());
    if (errno != EINVAL && errno != ENOSYS) return false;

    // The file system cannot rename without replacing: a new link fails on an
    // existing target, and the old one is then dropped.
    struct stat st {};
    if (::lstat(f.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(f.c_str(), t.c_str()) == 0) {
            if (::unlink(f.c_str()) == 0) return true;
            int e = errno;
            ::unlink(t.c_str());
            errno = e;
            return false;
        }
        if (errno == EXDEV) return CopyToOtherVolume(f.c_str(), t.c_str());
        if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return false;
    }
    // Folders, and volumes without hard links: test first. Another process
    // could create the target between the test and the rename.
    if (::lstat(t.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::rename(f.c_str(), t.c_str()) == 0;
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

std::string ExpandFileName(const std::string& path) {
    const std::string n = NativePath(path);
    if (n.empty()) return n;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(n, ec);
    if (ec) return n;
    std::string out = abs.lexically_normal().string();
    // Normalising "a/b/.." leaves "a/"; keep a trailing slash only where one was given.
    if (out.size() > 1 && out.back() == '/' && n.back() != '/') out.pop_back();
    return out;
}

std::string ProgramDir() {
    std::string buf(256, '\0');
    for (;;) {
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
    if (!StatFollowing(path, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace sys
