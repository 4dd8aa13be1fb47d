#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"

// The target must be a file we could open for writing now: not a folder, not
// read-only by its mode bits (also for root), and not held by another of our
// streams (their flock stands in for Windows' share modes).
void TReplacingFile::CheckReplaceable(const std::string& target) {
    // The system would stop at a NUL: the stale-temporary removal would then
    // delete whatever file the text before it names.
    if (target.find('\0') != std::string::npos) RaiseCreateError(target, EINVAL);
    const std::string n = sys::NativePath(target);
    struct stat st {};
    if (::stat(n.c_str(), &st) != 0) {
        if (errno == ENOENT) return;  // nothing to replace; a missing folder fails at creation
        RaiseCreateError(target, errno);
    }
    if (S_ISDIR(st.st_mode)) RaiseCreateError(target, EISDIR);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RaiseCreateError(target, EACCES);
    int fd;
    do fd = ::open(n.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseCreateError(target, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            throw EFCreateError("Cannot create file \"" + sys::ExpandFileName(target) +
                                "\". " + msg::FileInUse);
        RaiseCreateError(target, e);
    }
    ::close(fd);
}

void TReplacingFile::RemoveStale(const std::string& temp) { ::unlink(sys::NativePath(temp).c_str()); }

// The new file keeps the old one's permissions, as rewriting it in place would.
void TReplacingFile::TakeOverMode(const std::string& target, const std::string& temp) {
    struct stat st {};
    if (::stat(sys::NativePath(target).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(sys::NativePath(temp).c_str(), st.st_mode & 0777);
}
