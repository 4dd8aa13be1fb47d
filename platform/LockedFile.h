// A small file of our own in a folder that others may write, held locked for
// as long as the object lives: POSIX takes an flock, Windows opens it without
// sharing, so a second process of ours that tries to open it is refused at
// once. Appends reach the disk before Append returns; a failed append leaves
// the file as it was before it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ConfinedFolder.h"

class TLockedFile {
public:
    enum class Result { Opened, Busy, Absent, Exists };

    // A confined place is opened in its held folder by its name as it is (on
    // POSIX a backslash in the folder's own path stays a character); a plain
    // path is the system's.
    // Creates the file exclusively (never through a link) and locks it.
    // Exists when the name is taken; Busy when another process locked the new
    // file first. Other failures throw EFCreateError.
    static Result Create(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out);
    // Opens an existing regular file (not through a link) and locks it. Absent
    // when there is none; Busy when another process holds it. Other failures,
    // and a name that is no regular file, throw EFOpenError.
    static Result OpenExisting(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out);

    ~TLockedFile();
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    const std::string& Path() const { return path_; }
    // The whole file; EReadError when it holds more than `max` bytes.
    std::string ReadAll(size_t max);
    // Writes at the end and flushes to the disk. On failure the file is cut
    // back to its length before and EWriteError names the file and reason.
    void Append(const std::string& bytes);
    // Whether this process made the file, as far as the system can tell: on
    // POSIX owned by our user, writable by no one else, one link. Windows
    // does not check yet and says true.
    bool MadeByUs() const;
    // Deletes the file while still holding it; false when that failed.
    bool Remove();

private:
    explicit TLockedFile(const sys::TPlace& place);
    std::string path_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int64_t size_ = 0;
};

namespace sys {
// Flushes a folder's entries (creations, renames, deletions) to the disk, where
// the system needs it asked for that (POSIX); false when that failed.
bool SyncDir(const std::string& dir);
}  // namespace sys
