// Writes a file through a temporary file beside it and puts it in place only
// on Commit, so a failed or interrupted write never destroys the old file.
// The temporary's name is the target's name + kTempSuffix; a stale one left by
// a killed process is overwritten by the next write of the same target.
#pragma once
#include <memory>
#include <string>

#include "platform/FileStream.h"

inline constexpr const char* kTempSuffix = ".velko-tmp";

class TReplacingFile : public TStream {
public:
    // Throws EFCreateError naming the target when the target could not be
    // created or replaced (folder missing, file read-only or held open).
    explicit TReplacingFile(const std::string& target);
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
    static std::string TempNameFor(const std::string& target);
    // Throws the EFCreateError that writing the target would raise for the
    // file now there (a folder, read-only, held open); nothing when none is.
    static void CheckReplaceable(const std::string& target);

private:
    // The OS-specific steps (ReplacingFile_posix.cpp / _win.cpp).
    static void RemoveStale(const std::string& temp);
    static void TakeOverMode(const std::string& target, const std::string& temp);

    std::string target_, temp_;
    std::unique_ptr<TFileStream> tmp_;
    bool committed_ = false;
};
