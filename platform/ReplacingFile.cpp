#include "platform/ReplacingFile.h"

#include <atomic>
#include <chrono>
#include <random>

#include "platform/Errors.h"
#include "platform/FileSystem.h"

// Unpredictable enough that nobody plants a file under the next name, and
// distinct between threads and runs; exclusive creation settles the rest.
std::string TReplacingFile::NewTempName() {
    static const uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<uint64_t>(rd()) << 32 | rd()) ^
               static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }();
    static std::atomic<uint64_t> counter{0};
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    std::string name = kTempPrefix;
    // Digits come from the low end: x = 71 would give z100000000. Ten of them hold only part of
    // the 64 bits, so two values of x can still give one name.
    for (size_t i = 0; i < kTempRandomChars; ++i, x /= 36) name += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
    return name;
}

namespace {

// The system's reason out of the temporary's creation error, so that the
// message can name the target, which is the file the user knows.
std::string ReasonOf(const EFCreateError& e, const std::string& tempName) {
    const std::string msg = e.what();
    const std::string marker = tempName + "\". ";
    // Anchored on the name, the cut falls right after it. Failing that, the last closing quote,
    // full stop and blank (3 characters) mark the cut, else the whole message serves.
    size_t i = msg.find(marker);
    if (i != std::string::npos) return msg.substr(i + marker.size());
    i = msg.rfind("\". ");
    return i == std::string::npos ? msg : msg.substr(i + 3);
}

}  // namespace

bool TReplacingFile::IsTempName(std::string_view name) {
    const std::string_view prefix = kTempPrefix;
    if (name.size() != prefix.size() + kTempRandomChars || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

void TReplacingFile::DrawTemp() {
    temp_ = target_.Sibling(NewTempName());
    if (beforeCreate_) beforeCreate_(temp_);
}

TReplacingFile::TReplacingFile(const sys::TPlace& target, const TBeforeCreate& beforeCreate)
    : shown_(target.Confined() ? target.Path() : sys::ExpandFileName(target.Path())), beforeCreate_(beforeCreate) {
    target_ = InFolder(target, shown_);
    CheckReplaceable(target_, shown_);
    for (int attempt = 0;; ++attempt) {
        DrawTemp();
        try {
            tmp_ = std::make_unique<TFileStream>(temp_, FileMode::CreateTemporary);
            // Unnamed, it would meet the planted entry only when it is complete.
            if (!tmp_->HasName() && attempt < 16 && sys::EntryKindAt(temp_) != sys::TEntryKind::None) {
                tmp_.reset();
                continue;
            }
            break;
        } catch (const EFCreateError& e) {
            // Some other file has the name: it is left alone and another drawn.
            if (attempt < 16 && sys::EntryKindAt(temp_) != sys::TEntryKind::None) continue;
            const std::string reason = ReasonOf(e, temp_.Name());
            temp_ = sys::TPlace();
            throw EFCreateError("Cannot create file \"" + shown_ + "\". " + reason);
        }
    }
    tmp_->NameInErrors(shown_);
    TakeOverMode(target_, *tmp_);
}

TReplacingFile::~TReplacingFile() {
    if (committed_ || !tmp_) return;
    const bool named = tmp_->HasName();
    tmp_.reset();
    // An unnamed temporary went with its descriptor; the name is not ours.
    if (named) RemoveTemp(temp_);
}

void TReplacingFile::Commit() {
    if (committed_) return;
    // Until now a kill left nothing behind: the temporary had no name, or was
    // to go with its handle. It gets its name only once it is complete.
    for (int attempt = 0;; ++attempt) {
        const TFileStream::TKeep kept = tmp_->KeepAs(temp_.Name());
        if (kept == TFileStream::TKeep::Kept) break;
        const int code = LastOSError();
        // Some other file has the name: it is left alone and another drawn.
        if (kept == TFileStream::TKeep::NameTaken && attempt < 16) {
            DrawTemp();
            continue;
        }
        tmp_.reset();
        throw EFCreateError("Cannot create file \"" + shown_ + "\". " + SysErrorMessage(code));
    }
    tmp_.reset();
    if (!PutInPlace(temp_, target_)) {
        int code = LastOSError();
        RemoveTemp(temp_);
        throw EFCreateError("Cannot create file \"" + shown_ + "\". " + SysErrorMessage(code));
    }
    committed_ = true;
}

TStagedFile::TStagedFile(const sys::TPlace& temp) : temp_(temp) {
    // If this throws, the destructor does not run, so a file already at that place is not removed.
    tmp_ = std::make_unique<TFileStream>(temp_, FileMode::CreateNew);
}

TStagedFile::~TStagedFile() {
    // tmp_ is not consulted: a failed PutInPlace leaves it null while the file still waits for
    // removal.
    if (placed_) return;
    tmp_.reset();
    TReplacingFile::RemoveTemp(temp_);
}

bool TStagedFile::PutInPlace(const sys::TPlace& target) {
    if (placed_) return true;
    // The mode is taken over while the file is still open, since this step works on the stream. A
    // retry after a failed rename finds tmp_ null and goes straight to the rename.
    if (tmp_) TReplacingFile::TakeOverMode(target, *tmp_);
    tmp_.reset();
    if (!TReplacingFile::PutInPlace(temp_, target)) return false;
    placed_ = true;
    return true;
}
