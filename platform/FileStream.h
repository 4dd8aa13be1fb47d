// File streams with the open modes the system uses. Sharing follows Windows
// share modes; on POSIX an flock is held for as long as the stream is open, so
// two of our processes cannot both hold a file that either opened exclusively.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ConfinedFolder.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

enum class FileMode {
    OpenReadExclusive,  // existing file, read, no sharing
    CreateExclusive,    // new file or existing one emptied, read/write, no sharing
    OpenReadShareRead,  // existing file, read, others may read but not write
    CreateNew,          // a file that must not exist yet (never through a link), read/write, no sharing
    // As CreateNew, for a file that must not outlive the process unless kept
    // (Keep): on Linux it has no name until then (O_TMPFILE); on Windows it is
    // deleted when closed. Where neither is possible it is a plain CreateNew.
    CreateTemporary,
};

class TFileStream : public TStream {
public:
    // Throws EFOpenError (open modes) or EFCreateError (create mode) with the
    // full path and the system's reason. At a confined place only a regular
    // file opens (never a link, a FIFO or a device, and without waiting).
    TFileStream(const sys::TPlace& place, FileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buf, size_t count) override;
    void Write(const void* buf, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;

    const std::string& FileName() const { return path_; }
    // The file that write errors name, when it is not the one open (a
    // temporary that stands in for its target).
    void NameInErrors(std::string name) { errorName_ = std::move(name); }
    // The descriptor or HANDLE, for calls that act on the open file itself.
    intptr_t NativeHandle() const;
    // CreateTemporary: the file stays when closed, under `name` in the folder
    // it was opened in (on Windows it keeps the name it has). NameTaken: an
    // entry has that name already (Linux). Failed: LastOSError says why.
    enum class TKeep { Kept, NameTaken, Failed };
    [[nodiscard]] TKeep KeepAs(const std::string& name);
    // False for a CreateTemporary file that has no name yet.
    bool HasName() const;

private:
    [[noreturn]] void RaiseWrite(int code) const { RaiseWriteError(errorName_.empty() ? path_ : errorName_, code); }

    std::string path_, errorName_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads the whole file (read, others may read) into a string of bytes.
std::string ReadFileBytes(const sys::TPlace& path);

namespace sys {

// A file that another program keeps (a store's list, a Wine registry), by its
// path as the system gives it (on POSIX a backslash is a character of a
// name). Links are followed, but only a regular file is read, and opening it
// never waits (a FIFO's writer). Each piece of it goes to `chunk` in order.
enum class TForeignRead { Read, Missing, NotRegular, TooLarge, Failed };
TForeignRead ReadForeignFile(const std::string& path, int64_t maxBytes,
                             const std::function<void(std::string_view)>& chunk, std::string* reason = nullptr);
// The same into one string; `out` is empty unless the file was read.
TForeignRead ReadForeignFile(const std::string& path, int64_t maxBytes, std::string& out,
                             std::string* reason = nullptr);
}  // namespace sys
