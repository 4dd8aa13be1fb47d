/*
 * Holds a file on Windows by opening it with share mode 0, so the open handle itself is the lock
 * and closing it ends the hold. Create and OpenExisting both go through OpenAt, which resolves the
 * name from the held folder or by full path, and hand out an object only once the handle is
 * accepted. From then on reads, appends, cuts, renames and deletion act on that handle, not on the
 * name, while size_ carries the length that Append writes at and falls back to. The SIDs gathered
 * once in TTrusted serve both the access list given to new files and the ownership check in
 * MadeByUs.
 */
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/FolderHandle_win.h"
#include "platform/LockedFile.h"
#include "platform/LongPath.h"

struct TLockedFile::Impl {
    // INVALID_HANDLE_VALUE, not null, is what CreateFileW returns on failure, so it marks "nothing
    // to close" for the destructor.
    HANDLE h = INVALID_HANDLE_VALUE;
};

namespace {

// A path that cannot be converted becomes an empty string, which names no file: an open then fails
// like any other, and RenameHandle tests for it.
std::wstring Wide(const std::string& path) {
    try {
        return sys::Win32FilePath(path);
    } catch (const EEncodingError&) {
        return std::wstring();
    }
}

// Copies unit by unit, which is enough because wchar_t is a 16-bit UTF-16 unit on Windows.
// Conversion errors pass through, and the callers catch them.
std::wstring WideName(const std::string& name) {
    const std::u16string u = enc::Utf8ToUtf16(name);
    return std::wstring(u.begin(), u.end());
}

// The place's file, opened from its held folder where there is one.
HANDLE OpenAt(const sys::TPlace& place, DWORD access, DWORD share, DWORD disposition, DWORD flags,
              const SECURITY_ATTRIBUTES* sa = nullptr) {
    // OpenInFolder has no parameter for security attributes, so a call that brings some goes by
    // the full path below.
    if (place.Confined() && !sa) {
        std::wstring name;
        try {
            name = WideName(place.Name());
        } catch (const EEncodingError&) {}
        if (sys::win::OpensInFolder(name))
            return sys::win::OpenInFolder(reinterpret_cast<HANDLE>(place.Folder().Handle), name, access, share,
                                          disposition, flags);
    }
    return CreateFileW(Wide(place.Path()).c_str(), access, share, const_cast<SECURITY_ATTRIBUTES*>(sa), disposition,
                       flags, nullptr);
}

// The SIDs of our user, the administrators and the system.
struct TTrusted {
    // A copy of the SID's bytes, since SIDs vary in length and the token buffer they come from
    // dies with the constructor.
    std::vector<BYTE> user;
    BYTE admins[SECURITY_MAX_SID_SIZE]{}, system[SECURITY_MAX_SID_SIZE]{};
    bool ok = false;
    // Every early return leaves ok false, with user possibly empty. Check ok before User(), Owns()
    // or Trusted(), which would otherwise compare against SIDs that were never filled in.
    TTrusted() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // This first call has no buffer and only reports the size needed. If it reports none, the
        // one-byte buffer below keeps data() valid and the second call fails cleanly.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buf(size ? size : 1);
        const bool got = GetTokenInformation(token, TokenUser, buf.data(), size, &size) != FALSE;
        CloseHandle(token);
        if (!got) return;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
        // The SID pointer leads into buf, so the bytes must be copied out before buf goes.
        user.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
        DWORD n = sizeof admins;
        DWORD m = sizeof system;
        ok = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &n) &&
             CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &m);
    }
    PSID User() const { return const_cast<BYTE*>(user.data()); }
    PSID Admins() const { return const_cast<BYTE*>(admins); }
    PSID System() const { return const_cast<BYTE*>(system); }
    // The administrators count as owner too, because files made by an elevated process may belong
    // to that group instead of the user.
    bool Owns(PSID sid) const { return EqualSid(sid, User()) || EqualSid(sid, Admins()); }
    bool Trusted(PSID sid) const { return Owns(sid) || EqualSid(sid, System()); }
};

const TTrusted& Trusted() {
    static const TTrusted t;
    return t;
}

// Full control for our user, the administrators and the system, nothing
// inherited from a folder that may let others write.
struct TOwnAcl {
    // sa points to sd and sd points into acl, so the object must stay where it was built and
    // outlive each use of sa; Create keeps it in a static.
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR sd{};
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    bool ok = false;
    TOwnAcl() {
        const TTrusted& t = Trusted();
        if (!t.ok) return;
        // Room for three entries at the largest SID size. Each ACCESS_ALLOWED_ACE already contains
        // the first DWORD of its SID, so this is slightly more than can be needed.
        const DWORD size = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
        acl.resize(size);
        auto* a = reinterpret_cast<PACL>(acl.data());
        // The order matters: the list must be initialised before entries are added, and the
        // descriptor before the list is attached. SE_DACL_PROTECTED at the end is what keeps the
        // folder's inheritable entries out.
        ok = InitializeAcl(a, size, ACL_REVISION) && AddAccessAllowedAce(a, ACL_REVISION, FILE_ALL_ACCESS, t.User()) &&
             AddAccessAllowedAce(a, ACL_REVISION, FILE_ALL_ACCESS, t.Admins()) &&
             AddAccessAllowedAce(a, ACL_REVISION, FILE_ALL_ACCESS, t.System()) &&
             InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&sd, TRUE, a, FALSE) &&
             SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
};

// Whether the handle lies elsewhere than the place's folder: under Wine, which
// follows a Unix link whatever it is told, what the link leads to.
bool LeadsOut(HANDLE h, const sys::TPlace& place) {
    std::wstring name;
    try {
        name = WideName(place.Name());
    } catch (const EEncodingError&) {
        // A name that cannot be converted cannot be compared, so it counts as leading out and the
        // callers refuse it.
        return true;
    }
    if (place.Confined()) return sys::win::LeadsOutOf(h, reinterpret_cast<HANDLE>(place.Folder().Handle), name);
    const std::string dir = sys::ExtractFileDir(sys::ExpandFileName(place.Path()));
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all. Asking only for attributes,
    // with full sharing, avoids getting in the way of others using the folder.
    HANDLE folder =
        CreateFileW(Wide(dir).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool out = sys::win::LeadsOutOf(h, folder, name);
    CloseHandle(folder);
    return out;
}

// A handle of ours on a plain file: no folder, no link or other reparse
// point, and nothing outside the place's folder.
bool IsPlainFile(HANDLE h, const sys::TPlace& place) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    // Asks again by name, because the handle's attributes may be those of a link's target where
    // the link was followed.
    const DWORD a = GetFileAttributesW(Wide(place.Path()).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return false;
    return !LeadsOut(h, place);
}

// Renames what the handle is, never replacing.
bool RenameHandle(HANDLE h, const sys::TPlace& to) {
    const std::wstring path = Wide(to.Path());
    if (path.empty()) return false;
    // FileNameLength counts bytes without the terminator: a path of 10 characters gives 20, with
    // 22 bytes reserved for it after the structure. The zeroed buffer supplies the terminator. The
    // path is a full one because RootDirectory is null.
    std::vector<BYTE> buf(sizeof(FILE_RENAME_INFO) + (path.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    std::copy(path.begin(), path.end(), info->FileName);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size())) != FALSE;
}

// Rights that let someone change what the file says or what it is.
constexpr DWORD kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

TLockedFile::TLockedFile(sys::TPlace place) : place_(std::move(place)), impl_(new Impl) {}

TLockedFile::~TLockedFile() {
    if (impl_->h != INVALID_HANDLE_VALUE) CloseHandle(impl_->h);
}

TLockedFile::Result TLockedFile::Create(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out) {
    static const TOwnAcl own;
    const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h =
        own.ok ? OpenAt(place, access, 0, CREATE_NEW, flags, &own.sa) : OpenAt(place, access, 0, CREATE_NEW, flags);
    if (h == INVALID_HANDLE_VALUE) {
        // Fetched at once, since a later system call may overwrite the last error; below,
        // GetFileAttributesW would.
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return Result::Exists;
        if (e == ERROR_SHARING_VIOLATION) return Result::Busy;
        RaiseCreateError(place.Path(), static_cast<int>(e));
    }
    out.reset(new TLockedFile(place));
    out->impl_->h = h;
    return Result::Opened;
}

TLockedFile::Result TLockedFile::OpenExisting(const sys::TPlace& place, std::unique_ptr<TLockedFile>& out) {
    HANDLE h = OpenAt(place, GENERIC_READ | GENERIC_WRITE | DELETE, 0, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return Result::Absent;
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) return Result::Busy;
        // A folder of that name opens only as a folder.
        const DWORD a = GetFileAttributesW(Wide(place.Path()).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return Result::NotPlain;
        RaiseOpenError(place.Path(), static_cast<int>(e));
    }
    // Checked after opening, on the handle itself, so the answer is about the file now held and
    // not about one that stood there earlier.
    if (!IsPlainFile(h, place)) {
        CloseHandle(h);
        return Result::NotPlain;
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    out.reset(new TLockedFile(place));
    out->impl_->h = h;
    out->size_ = size.QuadPart;
    return Result::Opened;
}

bool TLockedFile::MoveEntry(const sys::TPlace& place, const std::string& newName) {
    // The entry's own handle: a link or junction itself on Windows. Under Wine
    // the handle would be what a link leads to, which is never moved.
    HANDLE h = OpenAt(place, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    // LeadsOut must come first: the rename acts on whatever the handle is.
    const bool moved = !LeadsOut(h, place) && RenameHandle(h, place.Sibling(newName));
    CloseHandle(h);
    return moved;
}

std::string TLockedFile::ReadAt(int64_t offset, size_t size) {
    std::string bytes(size, '\0');
    size_t done = 0;
    while (done < size) {
        // An offset of its own on each read: Append moves the file pointer.
        OVERLAPPED at{};
        // The 64-bit position is split into two halves: 4294967301 gives Offset 5 and OffsetHigh
        // 1.
        const uint64_t from = static_cast<uint64_t>(offset) + done;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD n = 0;
        if (!ReadFile(impl_->h, bytes.data() + done, static_cast<DWORD>(size - done), &n, &at)) {
            // With an OVERLAPPED given, reading at the end fails with this error instead of
            // returning zero bytes. Both cases end the loop, and the result shrinks to what was
            // read.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            throw EReadError(msg::StreamRead);
        }
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    return bytes;
}

// size_ moves only after everything succeeded, so it remains the length to cut back to. With size_
// 100 and a 40-byte record that fails after 25 bytes, the file is cut from 125 to 100 and the next
// append starts at 100 again.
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
            // Success with nothing written would repeat forever, so it is treated as a full disk.
            e = ERROR_DISK_FULL;
        }
        done += n;
    }
    if (e == 0 && Durable && !FlushFileBuffers(impl_->h)) e = GetLastError();
    if (e != 0) {
        // A record cut short must not stay in front of later ones.
        if (SetFilePointerEx(impl_->h, at, nullptr, FILE_BEGIN) && SetEndOfFile(impl_->h)) FlushFileBuffers(impl_->h);
        throw EWriteError("Cannot write file \"" + sys::ExpandFileName(Path()) + "\". " +
                          SysErrorMessage(static_cast<int>(e)));
    }
    size_ += static_cast<int64_t>(done);
    if (Durable && Flushed) Flushed(Path(), size_);
}

void (*TLockedFile::Flushed)(const std::string&, int64_t) = nullptr;

bool TLockedFile::Flush() {
    const bool ok = FlushFileBuffers(impl_->h) != 0;
    if (ok && Flushed) Flushed(Path(), size_);
    return ok;
}

bool TLockedFile::Truncate(int64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    if (!SetFilePointerEx(impl_->h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(impl_->h)) return false;
    // Set before the flush, because the file is already cut by then. A false from Flush therefore
    // leaves size_ at the new length, while a failed cut leaves it unchanged.
    size_ = size;
    return Flush();
}

bool TLockedFile::MadeByUs() const {
    BY_HANDLE_FILE_INFORMATION info;
    // A second hard link would let the same content be reached under another name, so exactly one
    // is required.
    if (!GetFileInformationByHandle(impl_->h, &info) || info.nNumberOfLinks != 1) return false;
    const TTrusted& t = Trusted();
    if (!t.ok) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(impl_->h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    // owner and dacl point into sd, so it is freed only on leaving the function, whichever return
    // is taken.
    struct TFree {
        PSECURITY_DESCRIPTOR sd;
        ~TFree() { LocalFree(sd); }
    } freeSd{sd};
    // No DACL at all lets everyone do everything.
    if (!owner || !t.Owns(owner) || !dacl) return false;
    // Each entry is judged alone, whatever its order. Denials are passed over, which can only make
    // the answer stricter: a right granted to a stranger yields false even if a denial would
    // cancel it. Inherit-only entries do not apply to this file.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* p = nullptr;
        if (!GetAce(dacl, i, &p)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(p);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            header->AceType == SYSTEM_AUDIT_ACE_TYPE || header->AceType == SYSTEM_ALARM_ACE_TYPE)
            continue;
        // Any other kind grants rights; only the plain one says to whom in a form read here.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(p);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        // Strangers may hold read rights: an entry for everyone with only FILE_GENERIC_READ shares
        // no bit with kWriteRights and passes, while one adding FILE_APPEND_DATA fails.
        if ((ace->Mask & kWriteRights) && !t.Trusted(sid)) return false;
    }
    return true;
}

bool TLockedFile::MoveTo(const std::string& newName) {
    // Through our own handle: held without sharing, nobody else's call could.
    if (!RenameHandle(impl_->h, place_.Sibling(newName))) return false;
    // Only after a successful rename, so that Path() and later moves start from the name the file
    // really has.
    place_ = place_.Sibling(newName);
    return true;
}

bool TLockedFile::Remove() {
    // Works because Create and OpenExisting ask for DELETE access. The object still holds its
    // handle afterwards, and the destructor's close completes the deletion.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    // Gone once our handle closes; nobody else can open it meanwhile.
    return SetFileInformationByHandle(impl_->h, FileDispositionInfo, &info, sizeof info) != FALSE;
}

namespace sys {

bool SyncDir(const std::string&) { return true; }

}  // namespace sys
