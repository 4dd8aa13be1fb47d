// MD5 (RFC 1321) for the game-file check: an incremental hash, a digest of a
// text, and the digest of a file as 32 upper-case hex digits. Linux uses the
// system's libcrypto, Windows its CNG provider, loaded from System32 when first used.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ConfinedFolder.h"

using TMd5Digest = std::array<uint8_t, 16>;

class TMd5 {
public:
    // Throws Exception when the system offers no MD5.
    TMd5();
    ~TMd5();
    TMd5(const TMd5&) = delete;
    TMd5& operator=(const TMd5&) = delete;

    void Update(const void* data, size_t len);
    // The digest of everything fed since construction or the last Final;
    // the hash then starts afresh.
    TMd5Digest Final();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Two digits per byte, high half first, from "0123456789ABCDEF".
std::string DigestToHex(const TMd5Digest& digest);
std::string Md5Hex(std::string_view data);
// Opens the file to read, sharing it with readers only (its open error passes
// out unchanged), and hashes it whole in large sequential blocks.
std::string FileMD5Hex(const sys::TPlace& path);
