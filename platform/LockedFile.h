// A file of our own in a folder that others may write, held locked for as
// long as the object lives: POSIX takes an flock, Windows opens it without
// sharing, so a second process of ours that tries to open it is refused at
// once. Appends reach the disk before Append returns (while Durable); a
// failed append leaves the file as it was before it. A place inside a held
// folder is opened from that folder, never through a link.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ConfinedFolder.h"

class TLockedFile {
public:
    enum class Result { Opened, Busy, Absent, Exists, NotPlain };

    // Creates the file exclusively (never through a link) and locks it; on
    // Windows only our user, the administrators and the system may open it.
    // Exists when the name is taken; Busy when another process locked the new
    // file first. Other failures throw EFCreateError.
    static Result Create(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out);
    // Opens an existing regular file (not through a link) and locks it. Absent
    // when there is none; Busy when another process holds it; NotPlain (and
    // nothing opened) when the name is a link, a reparse point, a folder or a
    // special file. Other failures throw EFOpenError.
    static Result OpenExisting(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out);
    // Renames what stands at `place` (the entry itself, never what a link
    // leads to) to `newName` in the same folder, never replacing; false when
    // that failed.
    static bool MoveEntry(const sys::TPlace& place, const std::string& newName);

    ~TLockedFile();
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    const std::string& Path() const { return place_.Path(); }
    // The length of the file as this object knows it: as opened, then as appended or cut.
    int64_t Size() const { return size_; }
    // Up to `size` bytes from `offset` (fewer at the end); EReadError when the read fails.
    std::string ReadAt(int64_t offset, size_t size);
    // Writes at the end and, when Durable, flushes to the disk. On failure
    // the file is cut back to its length before and EWriteError names the
    // file and reason. Not Durable, the bytes are in the file for every
    // later reader, a killed process's too, but reach the disk only with a
    // later Flush.
    void Append(const std::string& bytes);
    // Whether each Append reaches the disk before it returns: false for a
    // scratch folder that no one recovers after a crash, or for writes that
    // are flushed a batch at a time.
    bool Durable = true;
    // Flushes what was appended to the disk; false when that failed.
    bool Flush();
    // Cuts the file to `size` bytes and flushes that; false when that failed.
    bool Truncate(int64_t size);
    // Tests that play a crash of the machine: told the file's length on the
    // disk after each flush, all that such a crash is sure to leave.
    static void (*Flushed)(const std::string& path, int64_t size);
    // Whether this process made the file, as far as the system can tell: one
    // link, and on POSIX owned by our user and writable by no one else; on
    // Windows owned by our user or the administrators, and no one else is
    // allowed to write it, change its permissions or delete it.
    bool MadeByUs() const;
    // Renames the file held to `newName` in its folder, never replacing;
    // false when that failed.
    bool MoveTo(const std::string& newName);
    // Deletes the file while still holding it; false when that failed.
    bool Remove();

private:
    explicit TLockedFile(sys::TPlace place);
    sys::TPlace place_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int64_t size_ = 0;
};

namespace sys {
// Flushes a folder's entries (creations, renames, deletions) to the disk, where
// the system needs it asked for that (POSIX); false when that failed.
bool SyncDir(const std::string& dir);
}  // namespace sys
