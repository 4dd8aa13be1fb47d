/*
 * Computes MD5 through OpenSSL's EVP interface, with one context per object. The constructor
 * starts the hash and Final starts it again after taking the digest, so the same object can hash
 * one input after another.
 */
#include <openssl/evp.h>

#include "platform/Errors.h"
#include "platform/Md5.h"

struct TMd5::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Freeing a null context does nothing, so this also holds after a failed allocation.
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {

void Start(EVP_MD_CTX* ctx) {
    // Fails where the crypto library forbids MD5 (a FIPS-only configuration).
    if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) throw Exception("MD5 is not available");
}

}  // namespace

TMd5::TMd5() : impl_(new Impl) {
    if (!impl_->ctx) throw Exception("MD5 is not available");
    Start(impl_->ctx);
}

TMd5::~TMd5() = default;

void TMd5::Update(const void* data, size_t len) {
    if (len > 0 && EVP_DigestUpdate(impl_->ctx, data, len) != 1) throw Exception("MD5 hashing failed");
}

TMd5Digest TMd5::Final() {
    TMd5Digest d{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, d.data(), &n) != 1 || n != d.size()) throw Exception("MD5 hashing failed");
    Start(impl_->ctx);
    return d;
}
