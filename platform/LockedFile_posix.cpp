#include <cerrno>

#include <fcntl.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <unistd.h>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/FileSystem_posix.h"
#include "platform/LockedFile.h"

struct TLockedFile::Impl {
    // Closing the descriptor also gives up the lock. -1 means none is held yet, and the destructor
    // then closes nothing.
    int fd = -1;
};

namespace {

// The folder to resolve the name from, and the name: a held folder's
// descriptor, else the working folder and the path as the system takes it.
struct TAt {
    int dir;
    std::string name;
};
TAt At(const sys::TPlace& place) {
    if (place.Confined()) return {static_cast<int>(place.Folder().Handle), place.Name()};
    return {AT_FDCWD, place.SystemPath()};
}

// The name must still stand for the file we hold: another process may have
// removed or replaced it between our open and our lock.
bool StillNamed(int fd, const TAt& at) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::fstatat(at.dir, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

TLockedFile::TLockedFile(sys::TPlace place) : place_(std::move(place)), impl_(new Impl) {}

TLockedFile::~TLockedFile() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

TLockedFile::Result TLockedFile::Create(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out) {
    const TAt at = At(place);
    int fd;
    do fd = ::openat(at.dir, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST) return Result::Exists;
        RaiseCreateError(place.Path(), errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, at)) {
        ::close(fd);
        return Result::Busy;
    }
    out.reset(new TLockedFile(place));
    out->impl_->fd = fd;
    return Result::Opened;
}

TLockedFile::Result TLockedFile::OpenExisting(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out) {
    const TAt at = At(place);
    int fd;
    do fd = ::openat(at.dir, at.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return Result::Absent;
        // A link (ELOOP), a folder (EISDIR), a socket (ENXIO): no file of ours.
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return Result::NotPlain;
        RaiseOpenError(place.Path(), errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::NotPlain;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Result::Busy;
        RaiseOpenError(place.Path(), e);
    }
    if (!StillNamed(fd, at)) {
        ::close(fd);
        return Result::Busy;
    }
    // Reads block again from here on: the file is known to be a regular one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out.reset(new TLockedFile(place));
    out->impl_->fd = fd;
    out->size_ = static_cast<int64_t>(st.st_size);
    return Result::Opened;
}

bool TLockedFile::MoveEntry(const sys::TPlace& place, const std::string& newName) {
    const TAt from = At(place), to = At(place.Sibling(newName));
    return sys::posix::MoveNoReplaceIn(from.dir, from.name.c_str(), to.dir, to.name.c_str()) == sys::posix::TMove::Done;
}

std::string TLockedFile::ReadAt(int64_t offset, size_t size) {
    std::string bytes(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(impl_->fd, bytes.data() + done, size - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError(msg::StreamRead);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void TLockedFile::Append(const std::string& bytes) {
    size_t done = 0;
    int e = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(impl_->fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(size_ + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (e == 0 && Durable && ::fdatasync(impl_->fd) != 0) e = errno;
    if (e != 0) {
        // A record cut short must not stay in front of later ones.
        if (::ftruncate(impl_->fd, static_cast<off_t>(size_)) == 0) ::fdatasync(impl_->fd);
        throw EWriteError("Cannot write file \"" + sys::ExpandFileName(Path()) + "\". " + SysErrorMessage(e));
    }
    size_ += static_cast<int64_t>(done);
    if (Durable && Flushed) Flushed(Path(), size_);
}

void (*TLockedFile::Flushed)(const std::string&, int64_t) = nullptr;

bool TLockedFile::Flush() {
    const bool ok = ::fdatasync(impl_->fd) == 0;
    if (ok && Flushed) Flushed(Path(), size_);
    return ok;
}

bool TLockedFile::Truncate(int64_t size) {
    if (::ftruncate(impl_->fd, static_cast<off_t>(size)) != 0) return false;
    size_ = size;
    return Flush();
}

bool TLockedFile::MadeByUs() const {
    struct stat st {};
    // Asked of the descriptor, not the name. A file that has been unlinked has a link count of 0
    // and also yields false.
    return ::fstat(impl_->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool TLockedFile::MoveTo(const std::string& newName) {
    const TAt at = At(place_);
    // Only the file we hold, never one put under its name since.
    if (!StillNamed(impl_->fd, at)) return false;
    if (!MoveEntry(place_, newName)) return false;
    place_ = place_.Sibling(newName);
    return true;
}

bool TLockedFile::Remove() {
    const TAt at = At(place_);
    // Only the file we hold, never one put under its name since.
    if (!StillNamed(impl_->fd, at)) return false;
    return ::unlinkat(at.dir, at.name.c_str(), 0) == 0;
}

namespace sys {

// O_DIRECTORY makes the open fail for anything but a folder, which then counts as a failed flush.
bool SyncDir(const std::string& dir) {
    int fd;
    do fd = ::open(NativePath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace sys
