#include "platform/FolderHandle_win.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <winternl.h>

#include "platform/DynProcs_win.h"

namespace sys::win {

namespace {

struct TIoStatus {
    union {
        LONG Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, TIoStatus*, PLARGE_INTEGER, ULONG, ULONG,
                                    ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(LONG);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, TIoStatus*, PVOID, ULONG, ULONG);

constexpr ULONG kFileRenameInformation = 10;
// The statuses of a rename form the system does not take.
constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002),
               kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003),
               kStatusInvalidParameter = static_cast<LONG>(0xC000000D),
               kStatusNotSupported = static_cast<LONG>(0xC00000BB);
constexpr ULONG kFileOpen = 1, kFileCreate = 2, kFileOpenIf = 3, kFileOverwriteIf = 5;
constexpr ULONG kDirectoryFile = 0x1, kSequentialOnly = 0x4, kSynchronousIo = 0x20, kNonDirectoryFile = 0x40,
                kOpenReparsePoint = 0x00200000;

struct TNt {
    NtCreateFileFn CreateFile = nullptr;
    StatusToErrorFn ToError = nullptr;
    NtSetInformationFileFn SetInformation = nullptr;
    TNt() {
        dyn::Resolve(GetModuleHandleW(L"ntdll.dll"),
                     {dyn::Proc(CreateFile, "NtCreateFile"), dyn::Proc(ToError, "RtlNtStatusToDosError"),
                      dyn::Optional(SetInformation, "NtSetInformationFile")});
    }
};

const TNt& Nt() {
    static const TNt nt;
    return nt;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

bool OpensInFolder(const std::wstring& name) {
    return !name.empty() && name.back() != L'.' && name.back() != L' ' &&
           name.find_first_of(L"\\/:") == std::wstring::npos && name.size() < 32768 / 2;
}

HANDLE OpenInFolder(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags) {
    const TNt& nt = Nt();
    if (!nt.CreateFile || !nt.ToError || !OpensInFolder(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    ULONG ntDisposition = kFileOpen;
    switch (disposition) {
    case CREATE_NEW: ntDisposition = kFileCreate; break;
    case CREATE_ALWAYS: ntDisposition = kFileOverwriteIf; break;
    case OPEN_ALWAYS: ntDisposition = kFileOpenIf; break;
    default: break;
    }
    ULONG options = kSynchronousIo;
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) options |= kNonDirectoryFile;
    if (flags & FILE_FLAG_OPEN_REPARSE_POINT) options |= kOpenReparsePoint;
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) options |= kSequentialOnly;
    // A folder to create: CreateDirectoryW's own form.
    if (flags & FILE_ATTRIBUTE_DIRECTORY) options = (options & ~kNonDirectoryFile) | kDirectoryFile;
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, folder, nullptr);
    TIoStatus io{};
    HANDLE h = INVALID_HANDLE_VALUE;
    const LONG status = nt.CreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &oa, &io, nullptr,
                                      FILE_ATTRIBUTE_NORMAL, share, ntDisposition, options, nullptr, 0);
    if (status < 0) {
        DWORD e = nt.ToError(status);
        // CreateFileW's own code for a name that is taken.
        if (e == ERROR_ALREADY_EXISTS && disposition == CREATE_NEW) e = ERROR_FILE_EXISTS;
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

TRename RenameInFolders(HANDLE fromFolder, const std::wstring& fromName, HANDLE toFolder, const std::wstring& toName,
                        bool replace) {
    const TNt& nt = Nt();
    if (!nt.SetInformation || !OpensInFolder(fromName) || !OpensInFolder(toName)) return TRename::Unsupported;
    const HANDLE h = OpenInFolder(fromFolder, fromName, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return TRename::Failed;
    // FILE_RENAME_INFO has the layout of the system's FILE_RENAME_INFORMATION.
    const size_t bytes = toName.size() * sizeof(wchar_t);
    std::vector<unsigned char> buf(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = toFolder;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, toName.data(), bytes);
    TIoStatus io{};
    const LONG status = nt.SetInformation(h, &io, info, static_cast<ULONG>(buf.size()), kFileRenameInformation);
    CloseHandle(h);
    if (status == kStatusNotImplemented || status == kStatusInvalidInfoClass || status == kStatusInvalidParameter ||
        status == kStatusNotSupported)
        return TRename::Unsupported;
    if (status < 0) {
        SetLastError(nt.ToError(status));
        return TRename::Failed;
    }
    return TRename::Done;
}

bool StillAt(HANDLE folder, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION held, named;
    if (!GetFileInformationByHandle(folder, &held)) return false;
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &named) != FALSE;
    CloseHandle(h);
    return ok && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

bool ParentIs(HANDLE h, HANDLE parent) {
    BY_HANDLE_FILE_INFORMATION up;
    if (!GetFileInformationByHandle(parent, &up)) return true;
    const uint64_t want = static_cast<uint64_t>(up.nFileIndexHigh) << 32 | up.nFileIndexLow;
    alignas(8) BYTE buf[2048];
    if (!GetFileInformationByHandleEx(h, FileIdBothDirectoryRestartInfo, buf, sizeof buf)) return true;
    for (size_t at = 0; at + sizeof(FILE_ID_BOTH_DIR_INFO) <= sizeof buf;) {
        const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + at);
        if (e->FileNameLength == 4 && e->FileName[0] == L'.' && e->FileName[1] == L'.') {
            const auto id = static_cast<uint64_t>(e->FileId.QuadPart);
            return id == 0 || id == want;
        }
        if (!e->NextEntryOffset) break;
        at += e->NextEntryOffset;
    }
    return true;
}

std::wstring FinalPathOf(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return buf;
}

bool LeadsOutOf(HANDLE h, HANDLE folder, const std::wstring& name) {
    const std::wstring at = FinalPathOf(h);
    std::wstring expected = FinalPathOf(folder);
    if (at.empty() || expected.empty()) return false;
    if (expected.back() != L'\\') expected += L'\\';
    // The name as the folder lists it may differ in letter case from the one asked for.
    if (at.size() <= expected.size() || !SameTextIgnoringCase(at.substr(0, expected.size()), expected) ||
        at.find(L'\\', expected.size()) != std::wstring::npos)
        return true;
    // A short name (8.3) is given back in its long form.
    return name.find(L'~') == std::wstring::npos && !SameTextIgnoringCase(at.substr(expected.size()), name);
}

}  // namespace sys::win
