#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

struct TFileStream::Impl {
    int fd = -1;
};

namespace {

// Windows reports a file held without sharing as a sharing violation; flock says
// EWOULDBLOCK, whose text ("Resource temporarily unavailable") would mislead.
[[noreturn]] void RaiseFor(const std::string& path, FileMode mode, int code, bool locked) {
    if (locked) {
        const std::string reason = msg::FileInUse;
        const std::string full = sys::ExpandFileName(path);
        if (mode == FileMode::CreateExclusive || mode == FileMode::CreateNew) throw EFCreateError("Cannot create file \"" + full + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + full + "\". " + reason);
    }
    if (mode == FileMode::CreateExclusive || mode == FileMode::CreateNew) RaiseCreateError(path, code);
    RaiseOpenError(path, code);
}

}  // namespace

TFileStream::TFileStream(const std::string& path, FileMode mode) : path_(path), impl_(new Impl) {
    const std::string native = sys::NativePath(path);
    int flags = O_CLOEXEC | (mode == FileMode::CreateExclusive ? O_RDWR | O_CREAT
                             : mode == FileMode::CreateNew     ? O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW
                                                               : O_RDONLY);
    int fd;
    do fd = ::open(native.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseFor(path, mode, errno, false);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseFor(path, mode, EISDIR, false);
    }
    // A file without any write bit is read-only, also for root, as everywhere else.
    if (mode == FileMode::CreateExclusive && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd);
        RaiseFor(path, mode, EACCES, false);
    }
    int op = (mode == FileMode::OpenReadShareRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (flock(fd, op) != 0) {
        int e = errno;
        ::close(fd);
        RaiseFor(path, mode, e, e == EWOULDBLOCK);
    }
    // Emptied only once we hold the lock, so a file in use elsewhere is never truncated.
    if (mode == FileMode::CreateExclusive && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        RaiseFor(path, mode, e, false);
    }
    impl_->fd = fd;
}

TFileStream::~TFileStream() {
    if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
}

size_t TFileStream::Read(void* buf, size_t count) {
    for (;;) {
        ssize_t n = ::read(impl_->fd, buf, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw EReadError(msg::StreamRead);
    }
}

void TFileStream::Write(const void* buf, size_t count) {
    const auto* p = static_cast<const char*>(buf);
    while (count > 0) {
        ssize_t n = ::write(impl_->fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) RaiseWrite(n == 0 ? ENOSPC : errno);
        p += n;
        count -= static_cast<size_t>(n);
    }
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(impl_->fd, static_cast<off_t>(offset), whence);
    if (r < 0) throw EReadError(msg::StreamRead);
    return static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (fstat(impl_->fd, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t size) {
    if (ftruncate(impl_->fd, static_cast<off_t>(size)) != 0) RaiseWrite(errno);
}
