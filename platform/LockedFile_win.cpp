#include <windows.h>

#include <utility>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Handles_win.h"
#include "platform/LockedFile.h"

struct TLockedFile::Impl {
    TFileHandle file;
    HANDLE h = INVALID_HANDLE_VALUE;  // file's, for the calls
    void Own(TFileHandle f) {
        h = f.get();
        file = std::move(f);
    }
};

namespace {

// A handle of ours on a plain file: no folder, no link or other reparse point.
bool IsPlainFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace

TLockedFile::TLockedFile(const sys::TPlace& place) : path_(place.Path()), impl_(new Impl) {}

TLockedFile::~TLockedFile() = default;

TLockedFile::Result TLockedFile::Create(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out) {
    const std::string& path = place.Path();
    TFileHandle h(CreateFileW(enc::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return Result::Exists;
        if (e == ERROR_SHARING_VIOLATION) return Result::Busy;
        RaiseCreateError(path, static_cast<int>(e));
    }
    out.reset(new TLockedFile(place));
    out->impl_->Own(std::move(h));
    return Result::Opened;
}

TLockedFile::Result TLockedFile::OpenExisting(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out) {
    const std::string& path = place.Path();
    TFileHandle h(CreateFileW(enc::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return Result::Absent;
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) return Result::Busy;
        RaiseOpenError(path, static_cast<int>(e));
    }
    if (!IsPlainFile(h.get())) RaiseOpenError(path, ERROR_INVALID_NAME);
    LARGE_INTEGER size{};
    GetFileSizeEx(h.get(), &size);
    out.reset(new TLockedFile(place));
    out->impl_->Own(std::move(h));
    out->size_ = size.QuadPart;
    return Result::Opened;
}

std::string TLockedFile::ReadAll(size_t max) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(impl_->h, &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > max)
        throw EReadError(msg::StreamRead);
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    LARGE_INTEGER zero{};
    SetFilePointerEx(impl_->h, zero, nullptr, FILE_BEGIN);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(impl_->h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    size_ = static_cast<int64_t>(done);
    return bytes;
}

void TLockedFile::Append(const std::string& bytes) {
    LARGE_INTEGER at{};
    at.QuadPart = size_;
    DWORD e = 0;
    if (!SetFilePointerEx(impl_->h, at, nullptr, FILE_BEGIN)) e = GetLastError();
    size_t done = 0;
    while (e == 0 && done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(impl_->h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) {
            e = GetLastError();
        } else if (n == 0) {
            e = ERROR_DISK_FULL;
        }
        done += n;
    }
    if (e == 0 && !FlushFileBuffers(impl_->h)) e = GetLastError();
    if (e != 0) {
        // A record cut short must not stay in front of later ones.
        if (SetFilePointerEx(impl_->h, at, nullptr, FILE_BEGIN) && SetEndOfFile(impl_->h)) FlushFileBuffers(impl_->h);
        throw EWriteError("Cannot write file \"" + sys::ExpandFileName(path_) + "\". " +
                          SysErrorMessage(static_cast<int>(e)));
    }
    size_ += static_cast<int64_t>(done);
}

bool TLockedFile::MadeByUs() const { return true; }

bool TLockedFile::Remove() {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    // Gone once our handle closes; nobody else can open it meanwhile.
    return SetFileInformationByHandle(impl_->h, FileDispositionInfo, &info, sizeof info) != FALSE;
}

namespace sys {

bool SyncDir(const std::string&) { return true; }

}  // namespace sys
