/*
 * Computes MD5 through CNG functions that are bound once per process and shared by all hash
 * objects. A TMd5 owns one hash handle: its constructor creates it, Update feeds it, and Final
 * reads the digest and puts a new handle in its place. Failed statuses from creating, feeding or
 * finishing a hash become exceptions in Check.
 */
#include <windows.h>

#include <algorithm>

#include <bcrypt.h>

#include <cstdio>

#include "platform/DynProcs_win.h"
#include "platform/Errors.h"
#include "platform/Handles_win.h"
#include "platform/Md5.h"

namespace {

// bcrypt.dll is looked up in System32 only and never imported: the installer
// runs elevated from a download folder, where anyone may have left a DLL.
class CngMd5 {
public:
    decltype(&BCryptCreateHash) CreateHash = nullptr;
    decltype(&BCryptHashData) HashData = nullptr;
    decltype(&BCryptFinishHash) FinishHash = nullptr;
    decltype(&BCryptDestroyHash) DestroyHash = nullptr;
    BCRYPT_ALG_HANDLE alg = nullptr;
    std::string error;  // why MD5 is not available; empty when it is

    // A failure is stored in error, not thrown: a static whose constructor throws would be
    // constructed again on the next call, repeating the load each time.
    CngMd5() {
        module_.reset(LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (!module_) {
            error = "MD5 is not available: " + SysErrorMessage(LastOSError());
            return;
        }
        decltype(&BCryptOpenAlgorithmProvider) open = nullptr;
        if (!dyn::Resolve(
                module_.get(),
                {dyn::Proc(open, "BCryptOpenAlgorithmProvider"), dyn::Proc(close_, "BCryptCloseAlgorithmProvider"),
                 dyn::Proc(CreateHash, "BCryptCreateHash"), dyn::Proc(HashData, "BCryptHashData"),
                 dyn::Proc(FinishHash, "BCryptFinishHash"), dyn::Proc(DestroyHash, "BCryptDestroyHash")})) {
            error = "MD5 is not available: " + SysErrorMessage(ERROR_PROC_NOT_FOUND);
            return;
        }
        NTSTATUS st = open(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(st)) {
            // Null keeps the destructor from closing a provider that was never opened.
            alg = nullptr;
            error = "MD5 is not available: " + StatusText(st);
        }
    }
    ~CngMd5() {
        if (alg) close_(alg, 0);
    }
    CngMd5(const CngMd5&) = delete;
    CngMd5& operator=(const CngMd5&) = delete;

    static std::string StatusText(NTSTATUS st) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "status 0x%08lX", static_cast<unsigned long>(st));
        return buf;
    }

private:
    // Members are destroyed after the destructor's body, so close_ can still be called there.
    TModuleHandle module_;
    decltype(&BCryptCloseAlgorithmProvider) close_ = nullptr;
};

CngMd5& Cng() {
    static CngMd5 cng;
    // Tested on each call, so later callers get the same stored reason as the first.
    if (!cng.error.empty()) throw Exception(cng.error);
    return cng;
}

void Check(NTSTATUS st) {
    if (!BCRYPT_SUCCESS(st)) throw Exception("MD5 hashing failed: " + CngMd5::StatusText(st));
}

BCRYPT_HASH_HANDLE NewHash() {
    BCRYPT_HASH_HANDLE h = nullptr;
    // No object buffer: the provider allocates the hash state itself.
    Check(Cng().CreateHash(Cng().alg, &h, nullptr, 0, nullptr, 0, 0));
    return h;
}

}  // namespace

struct TMd5::Impl {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Impl() {
        // The handle is null when NewHash threw; skipping Cng() then matters, since it may throw
        // and this is a destructor.
        if (hash) Cng().DestroyHash(hash);
    }
};

TMd5::TMd5() : impl_(new Impl) { impl_->hash = NewHash(); }

TMd5::~TMd5() = default;

void TMd5::Update(const void* data, size_t len) {
    auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
    while (len > 0) {
        // HashData takes a 32-bit length, so larger input goes in pieces: 2.5 GiB as 1, 1 and 0.5
        // GiB.
        ULONG n = static_cast<ULONG>(std::min<size_t>(len, 1u << 30));
        Check(Cng().HashData(impl_->hash, p, n, 0));
        p += n;
        len -= n;
    }
}

TMd5Digest TMd5::Final() {
    TMd5Digest d{};
    Check(Cng().FinishHash(impl_->hash, d.data(), static_cast<ULONG>(d.size()), 0));
    // A finished CNG hash cannot take more data; start a new one.
    Cng().DestroyHash(impl_->hash);
    // Cleared first: if NewHash throws, ~Impl must not destroy the old handle a second time.
    impl_->hash = nullptr;
    impl_->hash = NewHash();
    return d;
}
