/*
 * Opens, locks, reads and writes files through one POSIX descriptor held in Impl. The constructor
 * does the delicate part: it opens, checks what was opened, takes the flock and only then empties
 * the file, closing the descriptor itself on each failure. A temporary may start as an inode
 * without a name; KeepAs then links it into the folder it was opened in, and a file never kept
 * vanishes when the descriptor closes. ReadForeignFile stands apart: it uses no stream and takes
 * no lock.
 */
#include <cerrno>

#include <fcntl.h>

#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

#include <unistd.h>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

struct TFileStream::Impl {
    int fd = -1;
    // CreateTemporary opened without a name: where Keep links it.
    bool unnamed = false;
    // Filled for an unnamed file alone: KeepAs needs the folder's descriptor to link into.
    sys::TPlace place;
};

namespace {

bool Creates(FileMode mode) {
    return mode == FileMode::CreateExclusive || mode == FileMode::CreateNew || mode == FileMode::CreateTemporary;
}

// An unnamed file in the place's folder; -1 where the file system cannot.
int OpenUnnamed(const sys::TPlace& place) {
#ifdef O_TMPFILE
    // An unconfined place offers no folder descriptor to open against; -1 sends the constructor on
    // to CreateNew.
    if (!place.Confined()) return -1;
    int fd;
    do fd = ::openat(static_cast<int>(place.Folder().Handle), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
#else
    (void)place;
    return -1;
#endif
}

[[noreturn]] void RaiseWith(const std::string& shown, FileMode mode, const std::string& reason) {
    if (Creates(mode)) throw EFCreateError("Cannot create file \"" + shown + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + shown + "\". " + reason);
}

// Windows reports a file held without sharing as a sharing violation; flock says
// EWOULDBLOCK, whose text ("Resource temporarily unavailable") would mislead.
[[noreturn]] void RaiseFor(const std::string& shown, FileMode mode, int code, bool locked) {
    RaiseWith(shown, mode, locked ? std::string(msg::FileInUse) : SysErrorMessage(code));
}

}  // namespace

TFileStream::TFileStream(const sys::TPlace& place, FileMode mode) : path_(place.Path()), impl_(new Impl) {
    if (mode == FileMode::CreateTemporary) {
        const int fd = OpenUnnamed(place);
        if (fd >= 0) {
            impl_->fd = fd;
            impl_->unnamed = true;
            impl_->place = place;
            return;
        }
        mode = FileMode::CreateNew;
    }
    const bool confined = place.Confined();
    const std::string shown = confined ? place.Path() : sys::ExpandFileName(place.Path());
    // O_TRUNC is absent because it would empty the file during open, before the lock is asked for.
    int flags = O_CLOEXEC | (mode == FileMode::CreateExclusive ? O_RDWR | O_CREAT
                             : mode == FileMode::CreateNew     ? O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW
                                                               : O_RDONLY);
    // Below a folder others may write, nothing waits for a FIFO's writer or
    // opens through a link.
    if (confined) flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd;
    do
        fd = confined ? ::openat(static_cast<int>(place.Folder().Handle), place.Name().c_str(), flags, 0666)
                      : ::open(place.SystemPath().c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // With O_NOFOLLOW a link as the last name gives ELOOP, whose system text speaks of too
        // many levels of links.
        if (confined && errno == ELOOP) RaiseWith(shown, mode, msg::NotRegularFile);
        RaiseFor(shown, mode, errno, false);
    }
    struct stat st {};
    // Opening a folder with O_RDONLY succeeds, so it has to be refused here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseFor(shown, mode, EISDIR, false);
    }
    if (confined) {
        // If fstat failed, st is still zeroed and its mode is not regular, so that case is refused
        // too.
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            RaiseWith(shown, mode, msg::NotRegularFile);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // A file without any write bit is read-only, also for root, as everywhere else.
    if (mode == FileMode::CreateExclusive && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd);
        RaiseFor(shown, mode, EACCES, false);
    }
    // Shared locks go together, an exclusive one goes with no other. LOCK_NB makes a held file
    // fail at once instead of waiting for its holder.
    int op = (mode == FileMode::OpenReadShareRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (flock(fd, op) != 0) {
        // Saved first, since close may change errno.
        int e = errno;
        ::close(fd);
        RaiseFor(shown, mode, e, e == EWOULDBLOCK);
    }
    // Emptied only once we hold the lock, so a file in use elsewhere is never truncated.
    if (mode == FileMode::CreateExclusive && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        RaiseFor(shown, mode, e, false);
    }
    // The destructor closes the descriptor from now on. Before this point a throw would leak it,
    // as Impl does not close it and a throwing constructor runs no destructor of its own class.
    impl_->fd = fd;
}

intptr_t TFileStream::NativeHandle() const { return impl_->fd; }

bool TFileStream::HasName() const { return !impl_->unnamed; }

// Links the inode into the folder under `name`. linkat never replaces an entry, so after NameTaken
// the file is still unnamed and the call can be repeated with another name.
TFileStream::TKeep TFileStream::KeepAs(const std::string& name) {
    if (!impl_->unnamed) return TKeep::Kept;
    const int dir = static_cast<int>(impl_->place.Folder().Handle);
    // Through /proc no privilege is needed; AT_EMPTY_PATH serves where /proc is not mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(impl_->fd);
    // AT_SYMLINK_FOLLOW leads from the /proc entry to the open file; without it linkat would act
    // on the /proc link itself.
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) return TKeep::NameTaken;
        if (::linkat(impl_->fd, "", dir, name.c_str(), AT_EMPTY_PATH) != 0)
            return errno == EEXIST ? TKeep::NameTaken : TKeep::Failed;
    }
    // HasName is true from here, and a further KeepAs returns Kept without linking again.
    impl_->unnamed = false;
    return TKeep::Kept;
}

TFileStream::~TFileStream() {
    if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
}

size_t TFileStream::Read(void* buf, size_t count) {
    for (;;) {
        ssize_t n = ::read(impl_->fd, buf, count);
        // May be less than `count`; 0 means the end of the file.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw EReadError(msg::StreamRead);
    }
}

void TFileStream::Write(const void* buf, size_t count) {
    const auto* p = static_cast<const char*>(buf);
    while (count > 0) {
        ssize_t n = ::write(impl_->fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        // When nothing was written and no error given, errno tells nothing; reporting a full disk
        // also ends the loop.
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
    // A failure looks like an empty file, so 0 does not prove that there is nothing to read.
    if (fstat(impl_->fd, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t size) {
    if (ftruncate(impl_->fd, static_cast<off_t>(size)) != 0) RaiseWrite(errno);
}

namespace sys {

// `reason` is written on failure only, and is empty where no system error stands behind the
// result, as for Missing or TooLarge.
TForeignRead ReadForeignFile(const std::string& path, int64_t maxBytes,
                             const std::function<void(std::string_view)>& chunk, std::string* reason) {
    const auto fail = [&](TForeignRead r, int code) {
        if (reason) *reason = code ? SysErrorMessage(code) : std::string();
        return r;
    };
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? fail(TForeignRead::Missing, 0) : fail(TForeignRead::Failed, errno);
    // Closes the descriptor on every return below, and also when `chunk` throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(TForeignRead::Failed, errno);
    if (!S_ISREG(st.st_mode)) return fail(TForeignRead::NotRegular, 0);
    if (st.st_size > maxBytes) return fail(TForeignRead::TooLarge, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    static constexpr size_t kBlock = 256 << 10;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.get(), kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(TForeignRead::Failed, errno);
        if (n == 0) return TForeignRead::Read;
        // It may have grown since it was measured.
        total += n;
        // The block that crosses the limit is not delivered, but earlier ones were. With maxBytes
        // 300000 and a file grown from 200000 to 400000 bytes, a first block of 262144 goes out
        // and the next brings the total to 400000: TooLarge.
        if (total > maxBytes) return fail(TForeignRead::TooLarge, 0);
        chunk(std::string_view(buf.get(), static_cast<size_t>(n)));
    }
}

}  // namespace sys
