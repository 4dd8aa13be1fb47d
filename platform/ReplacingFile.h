// Writes a file through a temporary file beside it and puts it in place only
// on Commit, so a failed or interrupted write never destroys the old file.
// The temporary has a short name of its own, kTempPrefix and a random part,
// whatever the target's length; it is created exclusively in the target's
// folder, so no other file is ever taken for it, and only the file created
// here is ever removed. A killed process leaves none where the system allows
// it (on Linux the temporary has no name until Commit, on Windows it is deleted
// with its handle); elsewhere one stays, and who wrote it down before it was
// created (beforeCreate) may remove it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ConfinedFolder.h"
#include "platform/FileStream.h"

inline constexpr const char* kTempPrefix = ".velko-";
inline constexpr size_t kTempRandomChars = 10;  // [0-9a-z] after the prefix

class TReplacingFile : public TStream {
    friend class TStagedFile;
    static void CheckReplaceable(const sys::TPlace& target, const std::string& shown);  // throws EFCreateError

public:
    using TBeforeCreate = std::function<void(const sys::TPlace& temp)>;

    // Throws EFCreateError naming the target when the target could not be
    // created or replaced (folder missing, file read-only or held open).
    // beforeCreate, if given, is called with the temporary's place before that
    // file is created (again for each name tried).
    explicit TReplacingFile(const sys::TPlace& target, const TBeforeCreate& beforeCreate = {});
    ~TReplacingFile() override;  // removes the temporary unless committed

    size_t Read(void* buf, size_t count) override { return tmp_->Read(buf, count); }
    void Write(const void* buf, size_t count) override { tmp_->Write(buf, count); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override { return tmp_->Seek(offset, origin); }
    int64_t Size() override { return tmp_->Size(); }
    void SetSize(int64_t size) override { tmp_->SetSize(size); }

    // Closes the temporary and puts it in place of the target; the stream is
    // closed afterwards. Throws EFCreateError naming the target when that fails
    // (the old file stays, the temporary is removed).
    void Commit();
    const sys::TPlace& TempPlace() const { return temp_; }
    // Whether a file name has the form of our temporaries.
    static bool IsTempName(std::string_view name);
    // A fresh name of that form, for one who must write it down first.
    static std::string NewTempName();
    // Throws the EFCreateError that writing the target would raise for the
    // file now there (a folder, read-only, held open); nothing when none is.
    static void CheckReplaceable(const sys::TPlace& target) { CheckReplaceable(target, target.Path()); }

private:
    // The OS-specific steps (ReplacingFile_posix.cpp / _win.cpp).
    static sys::TPlace InFolder(const sys::TPlace& target, const std::string& shown);  // POSIX: holds the folder
    static void RemoveTemp(const sys::TPlace& temp);
    [[nodiscard]] static bool PutInPlace(const sys::TPlace& temp, const sys::TPlace& target);
    static void TakeOverMode(const sys::TPlace& target, TFileStream& temp);
    // A fresh temporary beside the target, told to beforeCreate_.
    void DrawTemp();

    sys::TPlace target_, temp_;
    std::string shown_;  // the target's full path, for messages
    TBeforeCreate beforeCreate_;
    std::unique_ptr<TFileStream> tmp_;
    bool committed_ = false;
};

// A file written before its target is known, at a place of the caller's
// choosing (one written down beforehand, so that a killed process's file can
// be found): created exclusively there, never an existing file, and removed
// unless put in place. The place must lie on the target's file system.
class TStagedFile : public TStream {
public:
    // Throws EFCreateError naming `temp` when it cannot be created.
    explicit TStagedFile(const sys::TPlace& temp);
    ~TStagedFile() override;  // removes the file unless put in place

    size_t Read(void* buf, size_t count) override { return tmp_->Read(buf, count); }
    void Write(const void* buf, size_t count) override { tmp_->Write(buf, count); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override { return tmp_->Seek(offset, origin); }
    int64_t Size() override { return tmp_->Size(); }
    void SetSize(int64_t size) override { tmp_->SetSize(size); }

    // Write errors name `name` (the target the file stands in for).
    void NameInErrors(std::string name) { tmp_->NameInErrors(std::move(name)); }
    // Closes the file and renames it over `target` (a file there is replaced,
    // as TReplacingFile::Commit does), taking over its permissions. False,
    // with the system's code in LastOSError, when that fails; the file then
    // stays staged and goes with the object.
    [[nodiscard]] bool PutInPlace(const sys::TPlace& target);
    const sys::TPlace& Place() const { return temp_; }

private:
    sys::TPlace temp_;
    std::unique_ptr<TFileStream> tmp_;
    bool placed_ = false;
};
