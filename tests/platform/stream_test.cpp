/*
 * Checks the position, size and content that memory and file streams show after writes, seeks and
 * resizing, and the errors raised when bytes run out or a file cannot be opened. Memory streams
 * serve as source and target for the integer and copy helpers, so the bytes can be compared
 * directly. The file tests work in a temporary folder and also look at what stays on disk and
 * which openings may overlap.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/Stream.h"
#include "tests/common/TempDir.h"

namespace {

// The i / 7 term keeps the bytes from repeating every 256: byte 0 is 0 and byte 256 is 36, so a
// chunk taken from a wrong offset can be noticed.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

TEST(MemoryStream, WriteSeekReadAndGrowPastEnd) {
    TMemoryStream m;
    m.Write("abc", 3);
    EXPECT_EQ(m.Position(), 3);
    m.SetPosition(5);
    m.Write("z", 1);  // the gap is zero-filled
    EXPECT_EQ(m.AsString(), std::string("abc\0\0z", 6));
    m.SetPosition(1);
    char buf[8] = {};
    // Of the 6 bytes, 5 lie after position 1, so a read of 8 comes back short and the next one
    // gives 0 without an error.
    EXPECT_EQ(m.Read(buf, 8), 5u);
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_EQ(m.Read(buf, 8), 0u);
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, ReadBufferPastEndIsStreamReadError) {
    TMemoryStream m;
    m.Assign("ab", 2);
    char buf[3];
    try {
        m.ReadBuffer(buf, 3);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

TEST(Int32LE, ReadsAndWritesLittleEndianOnEveryHost) {
    for (int32_t v : {0, 1, -1, 49, 0x12345678, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(v);
        TMemoryStream m;
        WriteInt32LE(m, v);
        ASSERT_EQ(m.Size(), 4);
        uint32_t u = static_cast<uint32_t>(v);
        // 0x12345678 must lie in memory as 78 56 34 12. The shifts work on the unsigned copy, so
        // negative values give plain bytes too.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.Memory()[i], (u >> (8 * i)) & 0xFF);
        m.SetPosition(0);
        EXPECT_EQ(ReadInt32LE(m), v);
    }
}

TEST(CopyFrom, CopiesExactCountAcrossChunkBoundaries) {
    for (size_t n : {size_t{0}, size_t{1}, kCopyBufferSize - 1, kCopyBufferSize, kCopyBufferSize * 2 + 12345}) {
        SCOPED_TRACE(n);
        TMemoryStream src, dst;
        // With 10 bytes more than n and a start at 3, 7 bytes remain after the copied part, so the
        // copy has to stop by its count and not at the end of the source. A count of 0 copies
        // nothing.
        std::string data = Pattern(n + 10);
        src.Assign(data.data(), data.size());
        src.SetPosition(3);
        dst.CopyFrom(src, static_cast<int64_t>(n));
        EXPECT_EQ(dst.AsString(), data.substr(3, n));
        EXPECT_EQ(src.Position(), static_cast<int64_t>(3 + n));
    }
}

TEST(CopyFrom, ShortSourceRaisesAfterWholeChunks) {
    TMemoryStream src, dst;
    std::string data = Pattern(kCopyBufferSize + 100);
    src.Assign(data.data(), data.size());
    // The first chunk is full and gets written; the second finds 100 bytes and raises, and those
    // 100 do not reach the target.
    EXPECT_THROW(dst.CopyFrom(src, kCopyBufferSize * 2), EReadError);
    EXPECT_EQ(dst.Size(), static_cast<int64_t>(kCopyBufferSize));
}

class FileStreamTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileStreamTest, MissingFileGivesOpenErrorWithPathAndReason) {
    std::string path = dir / "missing.bin";
    try {
        TFileStream f(path, FileMode::OpenReadExclusive);
        FAIL() << "opened";
    } catch (const EFOpenError& e) {
        std::string m = e.what();
        EXPECT_EQ(m.rfind("Cannot open file \"", 0), 0u) << m;
        EXPECT_NE(m.find("missing.bin\". "), std::string::npos) << m;
        // The 3 skips the quote, full stop and space, so some reason text must follow them.
        EXPECT_GT(m.size(), m.find("\". ") + 3) << "no reason in: " << m;
    }
}

TEST_F(FileStreamTest, CreateInMissingFolderGivesCreateError) {
    try {
        TFileStream f(dir / "nope/x.bin", FileMode::CreateExclusive);
        FAIL() << "created";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"", 0), 0u) << e.what();
    }
}

TEST_F(FileStreamTest, CreateEmptiesAndReadsBack) {
    dir.Write("f.bin", "old content that is long");
    {
        TFileStream f(dir / "f.bin", FileMode::CreateExclusive);
        EXPECT_EQ(f.Size(), 0);
        f.Write("hello", 5);
        f.SetPosition(1);
        char b[4];
        f.ReadBuffer(b, 4);
        EXPECT_EQ(std::string(b, 4), "ello");
        f.SetSize(2);
        EXPECT_EQ(f.Size(), 2);
    }
    EXPECT_EQ(dir.Read("f.bin"), "he");
}

// Also for root, whom the system would let empty it.
TEST_F(FileStreamTest, CreateRefusesAReadOnlyFileAndLeavesIt) {
    dir.Write("ro.bin", "keep me");
    namespace fs = std::filesystem;
    fs::permissions(dir / "ro.bin", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    try {
        TFileStream f(dir / "ro.bin", FileMode::CreateExclusive);
        FAIL() << "created over a read-only file";
    } catch (const EFCreateError& e) {
        std::string m = e.what();
        EXPECT_EQ(m.rfind("Cannot create file \"", 0), 0u) << m;
        EXPECT_NE(m.find("ro.bin\". "), std::string::npos) << m;
    }
    EXPECT_EQ(dir.Read("ro.bin"), "keep me");
}

TEST_F(FileStreamTest, ADirectoryIsNoFile) {
    // On POSIX systems a folder can be opened for reading, so there the stream has to notice it by
    // itself and raise.
    EXPECT_THROW(TFileStream(dir.Path(), FileMode::OpenReadExclusive), EFOpenError);
    EXPECT_THROW(TFileStream(dir.Path(), FileMode::OpenReadShareRead), EFOpenError);
}

// Which second opening succeeds while a first one is held.
struct ShareCase {
    FileMode first, second;
    bool secondOpens;
};

TEST_F(FileStreamTest, SharingFollowsTheOpenModes) {
    // Two share-read openings are the one pair here that may overlap. Both streams live in this
    // process, so a lock owned by the process, such as a POSIX fcntl record lock, would not refuse
    // the second.
    const ShareCase cases[] = {
        {FileMode::OpenReadExclusive, FileMode::OpenReadExclusive, false},
        {FileMode::OpenReadExclusive, FileMode::OpenReadShareRead, false},
        {FileMode::OpenReadExclusive, FileMode::CreateExclusive, false},
        {FileMode::OpenReadShareRead, FileMode::OpenReadShareRead, true},
        {FileMode::OpenReadShareRead, FileMode::OpenReadExclusive, false},
        {FileMode::CreateExclusive, FileMode::OpenReadShareRead, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << " then " << int(c.second));
        dir.Write("s.bin", "keep");
        {
            TFileStream a(dir / "s.bin", c.first);
            // CreateExclusive has emptied the file, so the text is put back for the check after
            // the block.
            if (c.first == FileMode::CreateExclusive) a.Write("keep", 4);
            bool opened = true;
            try {
                TFileStream b(dir / "s.bin", c.second);
            } catch (const EStreamError&) {
                opened = false;
            }
            EXPECT_EQ(opened, c.secondOpens);
        }
        // A refused create must not have emptied the file.
        EXPECT_EQ(dir.Read("s.bin"), "keep");
    }
}

}  // namespace
