/*
 * Implements the streams on Win32 handles, where share modes do the work of locks. The constructor
 * turns the mode into CreateFile arguments, opens by path or relative to a held folder, and at a
 * confined place inspects the result before accepting it. A temporary has a name from the start
 * and carries a delete mark that KeepAs takes back. Reads and writes go through the raw handle in
 * Impl while its TFileHandle keeps ownership. ReadForeignFile opens a handle of its own and shares
 * everything.
 */
#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FolderHandle_win.h"
#include "platform/Handles_win.h"
#include "platform/LongPath.h"

struct TFileStream::Impl {
    TFileHandle file;
    HANDLE h = INVALID_HANDLE_VALUE;  // file's, for the calls
    bool temporary = false;           // marked to be deleted when closed
};

namespace {

[[noreturn]] void RaiseNotRegular(const std::string& shown, FileMode mode) {
    const std::string reason = msg::NotRegularFile;
    if (mode == FileMode::CreateExclusive || mode == FileMode::CreateNew || mode == FileMode::CreateTemporary)
        throw EFCreateError("Cannot create file \"" + shown + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + shown + "\". " + reason);
}

}  // namespace

TFileStream::TFileStream(const sys::TPlace& place, FileMode mode) : path_(place.Path()), impl_(new Impl) {
    const std::string& path = place.Path();
    const bool creates =
        mode == FileMode::CreateExclusive || mode == FileMode::CreateNew || mode == FileMode::CreateTemporary;
    std::wstring wide;
    // A path that cannot be converted is reported as an invalid name, so callers meet the usual
    // open or create error and not an EEncodingError.
    try {
        wide = sys::Win32FilePath(path);
    } catch (const EEncodingError&) {
        if (creates) RaiseCreateError(path, ERROR_INVALID_NAME);
        RaiseOpenError(path, ERROR_INVALID_NAME);
    }
    // These defaults are OpenReadExclusive; the cases below change what differs. Share 0 makes
    // other opens for reading, writing or deletion fail while this handle lives.
    DWORD access = GENERIC_READ, share = 0, disposition = OPEN_EXISTING, flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
    case FileMode::OpenReadExclusive: break;
    case FileMode::CreateExclusive:
        access = GENERIC_READ | GENERIC_WRITE;
        // Empties an existing file. If another handle forbids the sharing, the open fails before
        // that and the content stays.
        disposition = CREATE_ALWAYS;
        break;
    case FileMode::CreateNew:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    case FileMode::CreateTemporary:
        // DELETE access is required to set the delete mark below and to clear it in KeepAs.
        access = GENERIC_READ | GENERIC_WRITE | DELETE;
        disposition = CREATE_NEW;
        break;
    case FileMode::OpenReadShareRead:
        // A writer cannot open the file meanwhile, and this open fails if one already has it.
        share = FILE_SHARE_READ;
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
        break;
    }
    // Checked by attribute as well: under Wine, root may empty a read-only file.
    if (mode == FileMode::CreateExclusive) {
        DWORD a = GetFileAttributesW(wide.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY))
            RaiseCreateError(path, ERROR_ACCESS_DENIED);
    }
    // Below a folder others may write, the name itself is opened, never what
    // a link or junction there points to.
    if (place.Confined()) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // From the held folder's handle where the name allows: under Wine the
    // folder's path may lead through a link by now.
    std::wstring name;
    const HANDLE folder = place.Confined() ? reinterpret_cast<HANDLE>(place.Folder().Handle) : nullptr;
    if (folder) {
        // On failure `name` stays empty, which the checks further down allow for.
        try {
            const std::u16string u = enc::Utf8ToUtf16(place.Name());
            name.assign(u.begin(), u.end());
        } catch (const EEncodingError&) {}
    }
    TFileHandle h(folder && sys::win::OpensInFolder(name)
                      ? sys::win::OpenInFolder(folder, name, access, share, disposition, flags)
                      : CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr));
    if (!h) {
        // Fetched before any message is built, since other calls may replace the thread's last
        // error.
        int code = LastOSError();
        if (creates) RaiseCreateError(path, code);
        RaiseOpenError(path, code);
    }
    if (place.Confined()) {
        BY_HANDLE_FILE_INFORMATION info;
        // The name's attributes too: Wine opens what a Unix link leads to.
        const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.c_str()));
        // Judged after opening, on the handle itself, so a swap of the name before the open cannot
        // hide what was really opened. Pipes, consoles, folders and reparse points are refused
        // here.
        if (!GetFileInformationByHandle(h.get(), &info) || GetFileType(h.get()) != FILE_TYPE_DISK ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
            (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) ||
            sys::win::LeadsOutOf(h.get(), folder, name.empty() ? std::wstring(L"?") : name))
            RaiseNotRegular(path, mode);
    }
    // The raw value is copied out before the move hands ownership to impl_.
    impl_->h = h.get();
    impl_->file = std::move(h);
    // Gone with the last handle, a kill included, unless kept; where the mark
    // cannot be set the file is an ordinary one.
    if (mode == FileMode::CreateTemporary) {
        // If marking fails, `temporary` stays false and KeepAs answers Kept at once, as there is
        // no mark to clear.
        FILE_DISPOSITION_INFO gone{TRUE};
        impl_->temporary = SetFileInformationByHandle(impl_->h, FileDispositionInfo, &gone, sizeof gone) != FALSE;
    }
}

// Even a temporary marked for deletion was created under a name.
bool TFileStream::HasName() const { return true; }

// The argument is ignored, as the file keeps the name it was created with. On Failed the mark is
// still set, so the file goes when closed unless a later call succeeds.
TFileStream::TKeep TFileStream::KeepAs(const std::string&) {
    if (!impl_->temporary) return TKeep::Kept;
    FILE_DISPOSITION_INFO stay{FALSE};
    if (!SetFileInformationByHandle(impl_->h, FileDispositionInfo, &stay, sizeof stay)) return TKeep::Failed;
    impl_->temporary = false;
    return TKeep::Kept;
}

intptr_t TFileStream::NativeHandle() const { return reinterpret_cast<intptr_t>(impl_->h); }

TFileStream::~TFileStream() = default;

size_t TFileStream::Read(void* buf, size_t count) {
    DWORD n = 0;
    // ReadFile takes a 32-bit count. Cast without the limit, a request of 4294967296 bytes would
    // become 0 and the result would look like the end of the file. A larger request therefore
    // returns at most 1 GiB per call.
    DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    if (!ReadFile(impl_->h, buf, want, &n, nullptr)) throw EReadError(msg::StreamRead);
    return n;
}

void TFileStream::Write(const void* buf, size_t count) {
    const auto* p = static_cast<const char*>(buf);
    while (count > 0) {
        DWORD n = 0;
        // The loop makes up for the limit: 2.5 GiB go out as 1, 1 and 0.5 GiB when each call takes
        // all it is given.
        DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        if (!WriteFile(impl_->h, p, want, &n, nullptr)) RaiseWrite(LastOSError());
        // Success without progress would otherwise repeat without end.
        if (n == 0) RaiseWrite(ERROR_DISK_FULL);
        p += n;
        count -= n;
    }
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    LARGE_INTEGER d, r;
    d.QuadPart = offset;
    DWORD how = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(impl_->h, d, &r, how)) throw EReadError(msg::StreamRead);
    return r.QuadPart;
}

int64_t TFileStream::Size() {
    LARGE_INTEGER s;
    // A failed query also gives 0, so 0 does not prove the file empty.
    return GetFileSizeEx(impl_->h, &s) ? s.QuadPart : 0;
}

// SetEndOfFile cuts or extends at the current position, so the pointer goes to `size` and then
// back. From position 100, a new size of 40 leaves it at 40; from position 10 it returns to 10. If
// setting the end fails, the exception leaves the pointer at `size`.
void TFileStream::SetSize(int64_t size) {
    int64_t pos = Position();
    Seek(size, SeekOrigin::Begin);
    if (!SetEndOfFile(impl_->h)) RaiseWrite(LastOSError());
    Seek(std::min(pos, size), SeekOrigin::Begin);
}

namespace sys {

// `reason` is written on failure only, and is empty where no system error code goes with the
// result.
TForeignRead ReadForeignFile(const std::string& path, int64_t maxBytes,
                             const std::function<void(std::string_view)>& chunk, std::string* reason) {
    const auto fail = [&](TForeignRead r, DWORD code) {
        if (reason) *reason = code ? SysErrorMessage(static_cast<int>(code)) : std::string();
        return r;
    };
    std::wstring wide;
    try {
        wide = sys::Win32FilePath(path);
    } catch (const EEncodingError&) {
        // No file can be opened under such a path, so it counts as absent, not as a failed read.
        return fail(TForeignRead::Missing, 0);
    }
    // The program that keeps the file may be writing it: share everything.
    TFileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        // Kept in a variable because the tests and the message both need the same code.
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return fail(TForeignRead::Missing, 0);
        return fail(TForeignRead::Failed, e);
    }
    const HANDLE h = file.get();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(TForeignRead::NotRegular, 0);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. A high part of 1
    // and a low part of 5 give 4294967301.
    const int64_t size = static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (size > maxBytes) return fail(TForeignRead::TooLarge, 0);
    static constexpr DWORD kBlock = 256 << 10;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    int64_t total = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf.get(), kBlock, &n, nullptr)) return fail(TForeignRead::Failed, GetLastError());
        if (n == 0) return TForeignRead::Read;
        total += n;
        // Catches a file that grows while it is read. Chunks already handed over are not taken
        // back, so the caller has to discard them on any result but Read.
        if (total > maxBytes) return fail(TForeignRead::TooLarge, 0);
        chunk(std::string_view(buf.get(), n));
    }
}

}  // namespace sys
