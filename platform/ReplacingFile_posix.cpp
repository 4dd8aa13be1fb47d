#include <cerrno>

#include <fcntl.h>

#include <memory>
#include <sys/file.h>
#include <sys/stat.h>

#include <unistd.h>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"

namespace {

[[noreturn]] void RaiseCreate(const std::string& shown, int code) {
    throw EFCreateError("Cannot create file \"" + shown + "\". " + SysErrorMessage(code));
}

int FolderFd(const sys::TPlace& p) { return static_cast<int>(p.Folder().Handle); }

}  // namespace

// A plain path's folder is opened once here, so that the target, its
// temporary and the final rename all name entries of that one folder.
sys::TPlace TReplacingFile::InFolder(const sys::TPlace& target, const std::string& shown) {
    if (target.Confined()) return target;
    // The system would stop at a NUL: what was checked would not be what is written.
    if (target.Path().find('\0') != std::string::npos) RaiseCreate(shown, EINVAL);
    const std::string n = target.SystemPath();
    const size_t slash = n.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : n.substr(0, slash);
    const std::string name = slash == std::string::npos ? n : n.substr(slash + 1);
    if (name.empty()) RaiseCreate(shown, EISDIR);
    int fd;
    do fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseCreate(shown, errno);
    auto hold = std::make_shared<sys::TFolderHold>();
    hold->Handle = fd;
    const size_t shownSlash = shown.rfind('/');
    hold->Path = shownSlash == std::string::npos ? std::string() : shown.substr(0, shownSlash);
    return sys::TPlace(hold, name);
}

// The target must be a file we could open for writing now: not a folder, not
// read-only by its mode bits (also for root), and not held by another of our
// streams (their flock stands in for Windows' share modes). A link there is
// itself replaced, never followed.
void TReplacingFile::CheckReplaceable(const sys::TPlace& target, const std::string& shown) {
    const int dir = FolderFd(target);
    struct stat st {};
    if (::fstatat(dir, target.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;  // nothing to replace
        RaiseCreate(shown, errno);
    }
    if (S_ISLNK(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) RaiseCreate(shown, EISDIR);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RaiseCreate(shown, EACCES);
    int fd;
    do fd = ::openat(dir, target.Name().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseCreate(shown, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) throw EFCreateError("Cannot create file \"" + shown + "\". " + msg::FileInUse);
        RaiseCreate(shown, e);
    }
    ::close(fd);
}

void TReplacingFile::RemoveTemp(const sys::TPlace& temp) { ::unlinkat(FolderFd(temp), temp.Name().c_str(), 0); }

bool TReplacingFile::PutInPlace(const sys::TPlace& temp, const sys::TPlace& target) {
    return ::renameat(FolderFd(temp), temp.Name().c_str(), FolderFd(target), target.Name().c_str()) == 0;
}

// The new file keeps the old one's permissions, as rewriting it in place would.
void TReplacingFile::TakeOverMode(const sys::TPlace& target, TFileStream& temp) {
    struct stat st {};
    if (::fstatat(FolderFd(target), target.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::fchmod(static_cast<int>(temp.NativeHandle()), st.st_mode & 0777);
}
