#include "platform/ReplacingFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace {

// The system's reason out of the temporary's creation error, so that the
// message can name the target, which is the file the user knows.
std::string ReasonOf(const EFCreateError& e, const std::string& temp) {
    const std::string msg = e.what();
    const std::string prefix = "Cannot create file \"" + sys::ExpandFileName(temp) + "\". ";
    if (msg.compare(0, prefix.size(), prefix) == 0) return msg.substr(prefix.size());
    size_t i = msg.rfind("\". ");
    return i == std::string::npos ? msg : msg.substr(i + 3);
}

}  // namespace

std::string TReplacingFile::TempNameFor(const std::string& target) { return target + kTempSuffix; }

TReplacingFile::TReplacingFile(const std::string& target) : target_(target), temp_(TempNameFor(target)) {
    CheckReplaceable(target_);
    // Whatever a stale name is (a link, a read-only file), it goes first, and the
    // new temporary must be a new file: it is never written through a link.
    RemoveStale(temp_);
    try {
        tmp_ = std::make_unique<TFileStream>(temp_, FileMode::CreateNew);
    } catch (const EFCreateError& e) {
        throw EFCreateError("Cannot create file \"" + sys::ExpandFileName(target_) + "\". " + ReasonOf(e, temp_));
    }
    tmp_->NameInErrors(target_);
    TakeOverMode(target_, temp_);
}

TReplacingFile::~TReplacingFile() {
    if (committed_) return;
    tmp_.reset();
    RemoveStale(temp_);
}

void TReplacingFile::Commit() {
    if (committed_) return;
    tmp_.reset();
    if (!sys::ReplaceFileWith(temp_, target_)) {
        int code = LastOSError();
        RemoveStale(temp_);
        RaiseCreateError(target_, code);
    }
    committed_ = true;
}
