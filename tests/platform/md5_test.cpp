/*
 * Checks MD5 over whole strings with Md5Hex, over pieces with TMd5 and over files with FileMD5Hex.
 * Fixed uppercase digests anchor the results, and the one-shot hash then serves as the reference
 * for the chunked runs. Pattern supplies the data for both the chunked test and the large file.
 * The remaining tests cover open errors, file sharing and, on Windows, where bcrypt.dll is loaded
 * from.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct KnownAnswer {
    std::string data;
    const char* hex;
};

// RFC 1321, appendix A.5, then lengths around the 64-byte block and its
// 56-byte padding edge, and the classic million a's.
std::vector<KnownAnswer> KnownAnswers() {
    // Padding needs one marker byte and an 8-byte length. With 55 bytes that makes exactly 64 and
    // fits one block; with 56 it spills into a second.
    return {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
        {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
        {std::string(127, 'a'), "020406E1D05CDC2AA287641F7AE2CC39"},
        {std::string(128, 'a'), "E510683B3F5FFE4093D021808BC6FF70"},
        {std::string(129, 'a'), "B325DC1C6F5E7A2B7CF465B9FEAB7948"},
        {std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
    };
}

// Three 1 MiB blocks and a tail, so a file is read in several blocks.
std::string Pattern() {
    std::string s(3 * 1048576 + 17, '\0');
    // The term i * 131 alone repeats every 256 bytes, which would make all the 1 MiB blocks equal.
    // Adding i / 7 stretches the period to 1792, which does not divide 1 MiB, so a swapped or
    // repeated block changes the digest.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}
// Digest of the full Pattern() output; a change to its length or formula needs a new value here.
constexpr const char* kPatternHex = "54C13826F9750D179D7745F1E3C8BEEA";

TEST(Md5, KnownAnswersInOneUpdate) {
    for (const auto& k : KnownAnswers()) {
        SCOPED_TRACE("length " + std::to_string(k.data.size()));
        EXPECT_EQ(Md5Hex(k.data), k.hex);
    }
}

TEST(Md5, OddChunkSizesGiveTheSameDigest) {
    const std::string data = Pattern().substr(0, 300000);
    const std::string whole = Md5Hex(data);
    // Sizes that do not divide 64 make the chunk ends wander through the block, while 64 stays
    // aligned and the large ones span many blocks at once.
    for (size_t chunk : {1u, 3u, 7u, 55u, 56u, 63u, 64u, 65u, 1000u, 4097u, 65537u}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        TMd5 md5;
        // The last piece is cut to what is left: with chunks of 65537, four full ones are followed
        // by 37852 bytes.
        for (size_t i = 0; i < data.size(); i += chunk) md5.Update(data.data() + i, std::min(chunk, data.size() - i));
        EXPECT_EQ(DigestToHex(md5.Final()), whole);
    }
}

TEST(Md5, FinalStartsAfreshAndEmptyUpdatesCountForNothing) {
    TMd5 md5;
    // These bytes must leave no trace: after Final, the pieces "ab", "" and "c" have to give the
    // plain digest of "abc".
    md5.Update("junk", 4);
    md5.Final();
    md5.Update("ab", 2);
    md5.Update("", 0);
    md5.Update("c", 1);
    EXPECT_EQ(DigestToHex(md5.Final()), "900150983CD24FB0D6963F7D28E17F72");
    // Nothing was added since the previous Final, so this is the digest of empty input.
    EXPECT_EQ(DigestToHex(md5.Final()), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, DigestBytesInOrderHighHalfFirst) {
    TMd5Digest d{};
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 0x11);
    // The bytes 00, 11, 22 and so on show the byte order, but their two halves are equal. A5
    // settles the order within a byte, since low half first would print 5A.
    d[15] = 0xA5;
    EXPECT_EQ(DigestToHex(d), "00112233445566778899AABBCCDDEEA5");
}

TEST(FileMD5Hex, HashesWholeFiles) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* hex;
    };
    // The explicit length 5 carries the NUL into the string, and the NUL and CR LF would expose a
    // read that stops early or translates line ends.
    const Case cases[] = {
        {"empty.bin", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc.txt", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"binary.bin", std::string("a\0b\r\n", 5), "4D42A3A6C766FD894C6F083473DC8F91"},
        {"large.bin", Pattern(), kPatternHex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.bytes);
        EXPECT_EQ(FileMD5Hex(dir / c.name), c.hex);
    }
}

TEST(FileMD5Hex, MissingFileIsTheStreamOpenError) {
    TempDir dir;
    const std::string path = dir / "missing.bin";
#ifdef _WIN32
    const int code = ERROR_FILE_NOT_FOUND;
#else
    const int code = ENOENT;
#endif
    try {
        FileMD5Hex(path);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The message holds the expanded path, not the one passed in, followed by the system's
        // text for the platform's own error code.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + sys::ExpandFileName(path) + "\". " + SysErrorMessage(code));
    }
}

TEST(FileMD5Hex, SharesWithReadersButNotWithWriters) {
    TempDir dir;
    dir.Write("game.dat", "abc");
    {
        // The scope ends this reader before the exclusive stream below opens the same file.
        TFileStream reader(dir / "game.dat", FileMode::OpenReadShareRead);
        EXPECT_EQ(FileMD5Hex(dir / "game.dat"), "900150983CD24FB0D6963F7D28E17F72");
    }
    TFileStream writer(dir / "game.dat", FileMode::CreateExclusive);
    EXPECT_THROW(FileMD5Hex(dir / "game.dat"), EFOpenError);
}

#ifdef _WIN32
// The elevated installer must not load a bcrypt.dll planted beside it: the
// library is not imported, and the one loaded is System32's.
TEST(Md5Windows, CngComesFromSystem32AndIsNotImported) {
    auto base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dirEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A zero address means there is no import table, and the loop would then read the image header
    // as descriptors.
    ASSERT_NE(dirEntry.VirtualAddress, 0u);
    // Addresses in the image are offsets from its load base, and a descriptor with a zero Name
    // ends the list.
    for (auto imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dirEntry.VirtualAddress); imp->Name;
         ++imp) {
        const char* dll = reinterpret_cast<const char*>(base + imp->Name);
        EXPECT_NE(_stricmp(dll, "bcrypt.dll"), 0) << "imports " << dll;
    }

    // Hashing comes first because GetModuleHandleW only finds modules that are already loaded.
    EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    HMODULE loaded = GetModuleHandleW(L"bcrypt.dll");
    ASSERT_NE(loaded, nullptr);
    wchar_t path[MAX_PATH], system[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(loaded, path, MAX_PATH), 0u);
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    // n excludes the terminating NUL, so this compares just the directory, ignoring case. For
    // C:\Windows\System32 n is 19, and path[19] must be a backslash, which rules out a longer name
    // such as System32x.
    EXPECT_EQ(_wcsnicmp(path, system, n), 0);
    EXPECT_EQ(path[n], L'\\');
}
#endif

}  // namespace
