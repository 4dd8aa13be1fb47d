/*
 * Builds archives byte by byte, intact or damaged, and checks how TVelkoArkivo opens them and
 * extracts their members. OpenArchive reads the header and index and sets VelkaLoaded; member data
 * is only touched by the later ExtractFile, ExtractFileToStream or WriteMemberTo calls. Failures
 * are therefore split by stage: a foreign file opens without loading, a damaged index raises at
 * open, and a damaged entry or member raises at extraction. Streams and target files are filled
 * beforehand so that a change made by a failed call is seen. The last suites cover the bounds on
 * entry count, index size and members read into memory.
 */
#include "archive/VelkoArkivo.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/archive/EveryMode.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

namespace {

// Offsets used by the cuts and patches below: magic 0, version 8, compression 9, file count 10,
// DataStart 14, name 18, description 23, the entry's name 35, its Size 41, its Pointer 45, data
// 49, end 52.
const std::string kWorkedBytes = hand::WorkedExample();

// Overwrites four bytes in place, so the length and all later offsets stay the same.
void Patch32(std::string& bytes, size_t offset, int32_t v) { bytes.replace(offset, 4, hand::I32(v)); }

// Does not check the range; the caller must make sure that four bytes follow the offset.
int32_t Get32(const std::string& bytes, size_t offset) {
    return GetInt32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

std::string Build(int mode, const std::vector<hand::Member>& members) { return everymode::Archive(mode, members); }

// A zlib archive whose plain index is `index`, stated as `indexSize` bytes.
std::string ZlibIndex(int32_t fileCount, const std::string& index, int32_t indexSize) {
    // DataStart is 26 + the compressed length: 18 bytes of header and the two 4-byte sizes come
    // before the index. Member data is appended by the caller. The stated plain size is a separate
    // argument so that a test can make it disagree with the real one.
    const std::string zi = hand::Zlib(index);
    return hand::Header(1, fileCount, static_cast<int32_t>(26 + zi.size())) + hand::I32(indexSize) +
           hand::I32(static_cast<int32_t>(zi.size())) + zi;
}

// Each text is a length byte and its characters, so these take 5 + 12 = 17 bytes at the front of
// an index.
const std::string kTexts = hand::Text("name") + hand::Text("description");

class ArkivoReader : public ::testing::Test {
protected:
    // Pinned so that the byte E9 in a stored name reads as é on every machine.
    void SetUp() override { enc::SetAnsiCodePage(1252); }
    void TearDown() override { enc::SetAnsiCodePage(0); }
    TempDir dir;
    // A second call with the default name overwrites the first archive, so tests that need several
    // at once pass their own names.
    std::string Put(const std::string& bytes, const std::string& name = "t.velka") {
        dir.Write(name, bytes);
        return dir / name;
    }
    // Starts from an empty stream, so a missing name and an empty member both give an empty
    // string; tests that must tell them apart fill a stream themselves.
    static std::string ToStream(TVelkoArkivo& a, const std::string& name) {
        TMemoryStream m;
        a.ExtractFileToStream(name, m);
        return m.AsString();
    }
};

TEST_F(ArkivoReader, WorkedExample) {
    TVelkoArkivo a;
    a.OpenArchive(Put(kWorkedBytes));
    ASSERT_TRUE(a.VelkaLoaded);
    EXPECT_EQ(a.ArkivoInfo.Version, 10);
    EXPECT_EQ(a.ArkivoInfo.Compression, 0);
    EXPECT_EQ(a.ArkivoInfo.FileCount, 1);
    // 18 of header, 17 of texts and 14 for the single entry.
    EXPECT_EQ(a.ArkivoInfo.DataStart, 49);
    EXPECT_EQ(a.ArkivoInfo.Name, "name");
    EXPECT_EQ(a.ArkivoInfo.Description, "description");
    ASSERT_EQ(a.ArkivoInfo.FileList.size(), 1u);
    const TVelkoArkivoFile& e = a.ArkivoInfo.FileList[0];
    EXPECT_EQ(e.Name, "a.txt");
    // Path belongs to members added for writing; an entry read from an archive has none.
    EXPECT_EQ(e.Path, "");
    EXPECT_EQ(e.Size, 3);
    // A stored entry has no compressed size field, so CSize stays 0.
    EXPECT_EQ(e.CSize, 0);
    EXPECT_EQ(e.Pointer, 0);

    TMemoryStream m;
    a.ExtractFileToStream("a.txt", m);
    EXPECT_EQ(m.AsString(), "abc");
    EXPECT_EQ(m.Position(), 3);  // callers rewind before reading
    a.ExtractFile("a.txt", dir / "by-name.txt");
    a.ExtractFile(0, dir / "by-index.txt");
    EXPECT_EQ(dir.Read("by-name.txt"), "abc");
    EXPECT_EQ(dir.Read("by-index.txt"), "abc");
}

TEST_F(ArkivoReader, ZlibModeOfTheWorkedExample) {
    const std::string bytes = hand::Compressed({{"a.txt", "abc"}});
    // 17 bytes of texts, 6 for "a.txt" with its length byte and 12 for Size, CSize and Pointer.
    ASSERT_EQ(Get32(bytes, 18), 35);
    TVelkoArkivo a;
    a.OpenArchive(Put(bytes));
    ASSERT_TRUE(a.VelkaLoaded);
    EXPECT_EQ(a.ArkivoInfo.Compression, 1);
    // Offset 22 holds the compressed length of the index, and the data follows the index directly.
    EXPECT_EQ(a.ArkivoInfo.DataStart, 26 + Get32(bytes, 22));
    ASSERT_EQ(a.ArkivoInfo.FileList.size(), 1u);
    EXPECT_EQ(a.ArkivoInfo.FileList[0].CSize, static_cast<int32_t>(hand::Zlib("abc").size()));
    EXPECT_EQ(ToStream(a, "a.txt"), "abc");
}

// The same behaviour in every mode.
class ArkivoModes : public ArkivoReader, public ::testing::WithParamInterface<int> {};

TEST_P(ArkivoModes, ReadsEveryMemberOfAnArchiveLaidOutByHand) {
    const std::vector<hand::Member> members = {
        {"Velko\\agordoj.txt", "titolo = Saluton\r\n"},
        {"empty.bin", ""},
        {"big.bin", Noise(3 * 1048576 + 17, 1)},  // crosses 1 MiB chunks
        {"caf\xE9.txt", "ANSI name"},             // é in code page 1252
        {"last", "ends exactly at the end of the file"},
    };
    TVelkoArkivo a;
    a.OpenArchive(Put(Build(GetParam(), members)));
    ASSERT_TRUE(a.VelkaLoaded);
    ASSERT_EQ(a.ArkivoInfo.FileList.size(), members.size());
    EXPECT_EQ(a.ArkivoInfo.FileList[3].Name, "caf\xC3\xA9.txt");
    // Tracks where each member should begin: the sum of the stored lengths before it, counted from
    // DataStart. The empty member still moves it by 8 in zlib mode, where its stream is not empty.
    int32_t pointer = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        const TVelkoArkivoFile& e = a.ArkivoInfo.FileList[i];
        EXPECT_EQ(e.Size, static_cast<int32_t>(members[i].data.size()));
        EXPECT_EQ(e.Pointer, pointer);
        pointer += static_cast<int32_t>(everymode::Mode(GetParam()).StoredLength(e.Size, e.CSize));
        EXPECT_EQ(ToStream(a, e.Name), members[i].data);
        const std::string out = dir / ("out" + std::to_string(i));
        a.ExtractFile(static_cast<int32_t>(i), out);
        EXPECT_EQ(dir.Read("out" + std::to_string(i)), members[i].data);
    }
}

// An empty member that exists replaces the content of the stream or file with nothing. A name that
// does not exist leaves both alone, as a later test checks, so the two cases must not share a
// shortcut.
TEST_P(ArkivoModes, EmptyMemberGivesEmptyStreamAndEmptyFile) {
    TVelkoArkivo a;
    a.OpenArchive(Put(Build(GetParam(), {{"nothing", ""}})));
    TMemoryStream m;
    m.Assign("old", 3);
    a.ExtractFileToStream("nothing", m);
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
    dir.Write("existing", "old content");
    a.ExtractFile("nothing", dir / "existing");
    a.ExtractFile("nothing", dir / "new");
    EXPECT_EQ(dir.Read("existing"), "");
    ASSERT_TRUE(dir.Exists("new"));
    EXPECT_EQ(dir.Read("new"), "");
}

// Extraction by name visits each entry with that name, and each one starts the output afresh
// instead of appending.
TEST_P(ArkivoModes, EqualNamesAreAllExtractedInOrderAndTheLastWins) {
    TVelkoArkivo a;
    a.OpenArchive(Put(Build(GetParam(), {{"x", "first"}, {"y", "other member"}, {"x", "second!"}})));
    std::vector<int64_t> chunks;
    a.OnProgress = [&](int64_t n) { chunks.push_back(n); };
    EXPECT_EQ(ToStream(a, "x"), "second!");
    // One progress call per match: 5 bytes for "first" and 7 for "second!". The member "y" between
    // them is not reported.
    EXPECT_EQ(chunks, (std::vector<int64_t>{5, 7}));
    a.ExtractFile("x", dir / "x");
    EXPECT_EQ(dir.Read("x"), "second!");
}

TEST_P(ArkivoModes, ANameThatIsNotThereChangesNothing) {
    TVelkoArkivo a;
    a.OpenArchive(Put(Build(GetParam(), {{"Velko\\agordoj.txt", "data"}, {"a.txt", "abc"}})));
    dir.Write("kept", "user file");
    // Names are matched exactly: case, slash against backslash and surrounding spaces all count,
    // and an empty name is no wildcard.
    for (const char* name : {"A.TXT", "Velko/agordoj.txt", "velko\\agordoj.txt", "a.txt ", " a.txt", ""}) {
        SCOPED_TRACE(name);
        TMemoryStream m;
        m.Assign("keep", 4);
        // A position in the middle reveals a rewind or a seek to the end that the content alone
        // would not show.
        m.SetPosition(2);
        a.ExtractFileToStream(name, m);
        EXPECT_EQ(m.AsString(), "keep");
        EXPECT_EQ(m.Position(), 2);
        a.ExtractFile(name, dir / "never");
        EXPECT_FALSE(dir.Exists("never"));
        a.ExtractFile(name, dir / "kept");
        EXPECT_EQ(dir.Read("kept"), "user file");
    }
}

TEST_P(ArkivoModes, ArchiveWithoutMembersLoads) {
    TVelkoArkivo a;
    a.OpenArchive(Put(Build(GetParam(), {})));
    EXPECT_TRUE(a.VelkaLoaded);
    EXPECT_TRUE(a.ArkivoInfo.FileList.empty());
    TMemoryStream m;
    m.Assign("keep", 4);
    a.ExtractFileToStream("a.txt", m);
    EXPECT_EQ(m.AsString(), "keep");
}

// Extraction must not reach the target until the whole member has been read, so a failure late in
// the data still leaves the old file, or no file where there was none.
TEST_P(ArkivoModes, FailedExtractionKeepsTheOldFileAndLeavesNoTemporary) {
    std::string bytes = Build(GetParam(), {{"m", Noise(5000, 2)}});
    if (GetParam() == arkivo::kZlib)
        bytes[bytes.size() - 2500] ^= 0x55;  // damaged deflate data
    else
        bytes.resize(bytes.size() - 1);  // stored bytes run past the end
    TVelkoArkivo a;
    a.OpenArchive(Put(bytes));
    ASSERT_TRUE(a.VelkaLoaded);
    dir.Write("target", "the user's file");
    // The base class is expected because the modes fail differently: a short read in stored mode,
    // a zlib error for damaged compressed data.
    EXPECT_THROW(a.ExtractFile("m", dir / "target"), Exception);
    EXPECT_EQ(dir.Read("target"), "the user's file");
    EXPECT_TRUE(dir.Temporaries().empty());
    EXPECT_THROW(a.ExtractFile(0, dir / "fresh"), Exception);
    EXPECT_FALSE(dir.Exists("fresh"));
    EXPECT_TRUE(dir.Temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ArkivoModes, everymode::All(), everymode::Name);

// Files that are no archive of this version and mode: nothing raised, nothing
// loaded, and the file stays held until CloseArchive.
struct NotLoadedCase {
    const char* label;
    std::string bytes;
    // Expected values after opening: both stay 0 when the magic does not match, otherwise they are
    // the bytes found at offsets 8 and 9.
    uint8_t version, compression;
    bool byIndexFileCreated;  // by-index file extraction still makes an empty file in a known mode
};

void PrintTo(const NotLoadedCase& c, std::ostream* os) { *os << c.label; }

class ArkivoNotLoaded : public ArkivoReader, public ::testing::WithParamInterface<NotLoadedCase> {};

TEST_P(ArkivoNotLoaded, StaysOpenButLoadsNothing) {
    const NotLoadedCase& c = GetParam();
    const std::string path = Put(c.bytes);
    TVelkoArkivo a;
    a.OpenArchive(path);
    EXPECT_FALSE(a.VelkaLoaded);
    EXPECT_EQ(a.ArkivoInfo.Version, c.version);
    EXPECT_EQ(a.ArkivoInfo.Compression, c.compression);
    EXPECT_TRUE(a.ArkivoInfo.FileList.empty());
    // The default text, which shows that no texts were taken from the file.
    EXPECT_EQ(a.ArkivoInfo.Name, "name");

    TMemoryStream m;
    m.Assign("keep", 4);
    a.ExtractFileToStream("a.txt", m);
    // Index 0 is out of range for the empty list, and that must be ignored without an error and
    // without touching the stream.
    a.ExtractFileToStream(0, m);
    EXPECT_EQ(m.AsString(), "keep");
    a.ExtractFile("a.txt", dir / "by-name");
    EXPECT_FALSE(dir.Exists("by-name"));
    a.ExtractFile(0, dir / "by-index");
    // By name there is no match and so no file, but by index the output is created before anything
    // is found to copy. An unknown mode stops earlier and creates nothing.
    EXPECT_EQ(dir.Exists("by-index"), c.byIndexFileCreated);
    if (c.byIndexFileCreated) {
        EXPECT_EQ(dir.Read("by-index"), "");
    }

    // The file is held although nothing was loaded, so only CloseArchive lets another object open
    // it.
    TVelkoArkivo other;
    EXPECT_THROW(other.OpenArchive(path), EFOpenError);
    a.CloseArchive();
    EXPECT_NO_THROW(other.OpenArchive(path));
}

// Takes the string by value, so the shared constant stays intact; calls can be nested to change
// several bytes.
std::string WithByte(std::string s, size_t at, char v) {
    s[at] = v;
    return s;
}

// The magic is compared in full and with case. A file too short to hold it is just a foreign file,
// whereas one that has the magic and then ends counts as damaged and is tested further down as an
// error. In Version11 the compression byte is changed as well, to show that it is still reported
// for an unknown version.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArkivoNotLoaded,
    ::testing::Values(NotLoadedCase{"OtherMagic", WithByte(kWorkedBytes, 7, 'B'), 0, 0, true},
                      NotLoadedCase{"LowerCaseMagic", WithByte(kWorkedBytes, 0, 'k'), 0, 0, true},
                      NotLoadedCase{"ShorterThanMagic", "KRBVELK", 0, 0, true},
                      NotLoadedCase{"EmptyFile", "", 0, 0, true},
                      NotLoadedCase{"Version9", WithByte(kWorkedBytes, 8, 9), 9, 0, true},
                      NotLoadedCase{"Version11", WithByte(WithByte(kWorkedBytes, 8, 11), 9, 1), 11, 1, true},
                      NotLoadedCase{"UnknownCompression", WithByte(kWorkedBytes, 9, everymode::Unknown()), 10,
                                    everymode::Unknown(), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArkivoReader, TheOpenFileIsHeldAgainstOtherOpeners) {
    const std::string path = Put(kWorkedBytes);
    TVelkoArkivo a, b;
    a.OpenArchive(path);
    EXPECT_THROW(b.OpenArchive(path), EFOpenError);
    // The failed attempt must not leave the second object half open, since it is used again below.
    EXPECT_FALSE(b.IsOpen());
    a.CloseArchive();
    b.OpenArchive(path);
    EXPECT_TRUE(b.VelkaLoaded);
}

TEST_F(ArkivoReader, MissingFileRaisesTheOpenErrorAndChangesNothing) {
    TVelkoArkivo a;
    try {
        a.OpenArchive(dir / "absent.velka");
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file \""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("absent.velka"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(a.VelkaLoaded);
    EXPECT_EQ(a.ArkivoInfo.Name, "name");
}

TEST_F(ArkivoReader, ZlibIndexIsReadFromOffset26WhateverDataStartSays) {
    const std::string plain = hand::Compressed({{"a.txt", "abc"}, {"b.txt", "bcd"}});
    // Where the index ends and the data begins in an archive without padding.
    const size_t dataAt = 26 + static_cast<size_t>(Get32(plain, 22));
    // Seven bytes of another program's padding between index and data.
    std::string padded = plain.substr(0, dataAt) + "PADDING" + plain.substr(dataAt);
    // Pointers count from DataStart, so moving it by the 7 bytes of padding keeps both members
    // readable without changing their entries.
    Patch32(padded, 14, static_cast<int32_t>(dataAt + 7));
    std::string wrong = plain;
    // DataStart now points into the magic. The index must load all the same, because in zlib mode
    // its place is fixed and DataStart only matters for member data.
    Patch32(wrong, 14, 3);
    {
        TVelkoArkivo a;
        a.OpenArchive(Put(padded, "padded"));
        ASSERT_TRUE(a.VelkaLoaded);
        EXPECT_EQ(ToStream(a, "b.txt"), "bcd");
    }
    TVelkoArkivo a;
    a.OpenArchive(Put(wrong, "wrong"));
    ASSERT_TRUE(a.VelkaLoaded);
    EXPECT_EQ(a.ArkivoInfo.DataStart, 3);
    ASSERT_EQ(a.ArkivoInfo.FileList.size(), 2u);
    EXPECT_EQ(a.ArkivoInfo.FileList[1].Name, "b.txt");
}

TEST_F(ArkivoReader, StoredBytesPastTheEndKeepTheWholeChunksCopied) {
    const std::string data = Noise(2 * 1048576 + 1000, 3);
    std::string bytes = hand::Stored({{"m", data}});
    // In a one-member stored archive the last 8 bytes before the data are Size and Pointer, so
    // Size lies at the end minus the data minus 8.
    Patch32(bytes, bytes.size() - data.size() - 8, 3 * 1048576);  // Size claims more than is there
    TVelkoArkivo a;
    a.OpenArchive(Put(bytes));
    TMemoryStream m;
    m.Assign("old", 3);
    try {
        a.ExtractFileToStream("m", m);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    // Size claims 3 MiB and the file holds 2 MiB + 1000 bytes: two 1 MiB chunks are copied, the
    // third read falls short and its 1000 bytes are dropped. The old content is already gone by
    // then, unlike in zlib mode.
    EXPECT_EQ(m.AsString(), data.substr(0, 2 * 1048576));
}

// A compressed member is read and inflated completely before the destination changes, so even the
// position survives a failure.
TEST_F(ArkivoReader, ZlibBytesPastTheEndLeaveTheStreamUntouched) {
    std::string bytes = hand::Compressed({{"m", Noise(4000, 4)}});
    bytes.resize(bytes.size() - 1);
    TVelkoArkivo a;
    a.OpenArchive(Put(bytes));
    TMemoryStream m;
    m.Assign("old", 3);
    m.SetPosition(1);
    EXPECT_THROW(a.ExtractFileToStream("m", m), EReadError);
    EXPECT_EQ(m.AsString(), "old");
    EXPECT_EQ(m.Position(), 1);
}

// A zlib member whose stream does not agree with its entry's Size.
TEST_F(ArkivoReader, ZlibMemberLongerThanSizeIsCutAndShorterIsAnError) {
    const std::string data = Noise(3 * 1048576, 5);
    const std::string z = hand::Zlib(data);
    struct Case {
        int32_t size;
        bool ok;
    };
    const auto n = static_cast<int32_t>(data.size());
    // Sizes below the real length cut the output: well inside the first 1 MiB, one byte past it,
    // and one byte before the end. One byte more than the stream yields is a read error.
    for (Case c : {Case{10, true}, Case{1048576 + 1, true}, Case{n - 1, true}, Case{n + 1, false}}) {
        SCOPED_TRACE(c.size);
        const std::string idx =
            kTexts + hand::Text("m") + hand::I32(c.size) + hand::I32(static_cast<int32_t>(z.size())) + hand::I32(0);
        TVelkoArkivo a;
        a.OpenArchive(Put(ZlibIndex(1, idx, static_cast<int32_t>(idx.size())) + z, "size" + std::to_string(c.size)));
        TMemoryStream m;
        m.Assign("old", 3);
        if (c.ok) {
            a.ExtractFileToStream("m", m);
            EXPECT_TRUE(m.AsString() == data.substr(0, static_cast<size_t>(c.size)));
        } else {
            EXPECT_THROW(a.ExtractFileToStream("m", m), EReadError);
            EXPECT_EQ(m.AsString(), "old");
        }
    }
    // Far more than the stream holds, and more than is ever read into memory:
    // refused before inflating; a file takes what there is and then fails.
    const std::string idx =
        kTexts + hand::Text("m") + hand::I32(0x7FFFFFFF) + hand::I32(static_cast<int32_t>(z.size())) + hand::I32(0);
    TVelkoArkivo a;
    a.OpenArchive(Put(ZlibIndex(1, idx, static_cast<int32_t>(idx.size())) + z, "huge"));
    TMemoryStream m;
    m.Assign("old", 3);
    // 0x7FFFFFFF is over the memory limit, so this is a package error and not the read error that
    // the one-byte excess above gives.
    EXPECT_THROW(a.ExtractFileToStream("m", m), EPackageError);
    EXPECT_EQ(m.AsString(), "old");
    // No memory limit applies to files, so inflating begins and fails when the stream runs out;
    // the partial output must not appear under the target name.
    EXPECT_THROW(a.ExtractFile("m", dir / "huge.out"), EReadError);
    EXPECT_FALSE(dir.Exists("huge.out"));
}

// Damage to the header or index: a clean error at open, the object left
// without an index, and no allocation beyond what the file holds.
struct DamageCase {
    const char* label;
    // A function rather than a string, so the damaged bytes are built when the test runs.
    std::function<std::string()> bytes;
    bool zlibError;  // EZDecompressionError rather than EReadError
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class ArkivoDamagedIndex : public ArkivoReader, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ArkivoDamagedIndex, RaisesAndLoadsNothing) {
    const DamageCase& c = GetParam();
    TVelkoArkivo a;
    const std::string path = Put(c.bytes());
    // Both handlers check the flag, so a case fails if the right damage is reported through the
    // wrong class; another exception type escapes and fails the test too.
    try {
        a.OpenArchive(path);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_FALSE(c.zlibError) << e.what();
        EXPECT_STREQ(e.what(), "Stream read error");
    } catch (const EZDecompressionError& e) {
        EXPECT_TRUE(c.zlibError) << e.what();
    }
    EXPECT_FALSE(a.VelkaLoaded);
    // The count had already been read from the header, possibly as a huge or negative number, and
    // must be reset along with the list.
    EXPECT_EQ(a.ArkivoInfo.FileCount, 0);
    EXPECT_TRUE(a.ArkivoInfo.FileList.empty());
    TMemoryStream m;
    // After a failed open, extraction must behave as if there were no members, by name and by
    // index alike.
    a.ExtractFileToStream("a.txt", m);
    a.ExtractFileToStream(0, m);
    EXPECT_EQ(m.Size(), 0);
}

// Stored, this makes 85 bytes: 18 + 17 + entries of 14 and 20 + data of 3 and 13.
const std::vector<hand::Member> kTwo = {{"a.txt", "abc"}, {"Velko\\b.txt", "second member"}};

// Builds the two-member archive afresh for each case, lets the function damage it and returns the
// result.
std::string Stored(std::function<void(std::string&)> f) {
    std::string s = hand::Stored(kTwo);
    f(s);
    return s;
}

std::string Zlib(std::function<void(std::string&)> f) {
    std::string s = hand::Compressed(kTwo);
    f(s);
    return s;
}

// The cuts end inside a field: 12 leaves two bytes of the count, 20 leaves one letter of a
// four-letter name, 43 leaves two bytes of Size. With a count of 3 the parser takes member data
// for an entry: 'a' becomes a name length of 97 with 15 bytes left. Huge sizes and counts must end
// as read errors without being allocated first. Only damage that zlib itself detects, such as a
// changed stream header, may give the decompression error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArkivoDamagedIndex,
    ::testing::Values(
        DamageCase{"MagicOnly", [] { return std::string("KRBVELKA"); }, false},
        DamageCase{"NoCompressionByte", [] { return std::string("KRBVELKA\x0A"); }, false},
        DamageCase{"CutInFileCount", [] { return kWorkedBytes.substr(0, 12); }, false},
        DamageCase{"CutInDataStart", [] { return kWorkedBytes.substr(0, 16); }, false},
        DamageCase{"CutInName", [] { return kWorkedBytes.substr(0, 20); }, false},
        DamageCase{"CutInEntry", [] { return kWorkedBytes.substr(0, 43); }, false},
        DamageCase{"StoredNegativeCount", [] { return Stored([](std::string& s) { Patch32(s, 10, -1); }); }, false},
        DamageCase{"StoredHugeCount", [] { return Stored([](std::string& s) { Patch32(s, 10, 0x7FFFFFFF); }); }, false},
        DamageCase{"StoredOneEntryTooMany", [] { return Stored([](std::string& s) { Patch32(s, 10, 3); }); }, false},
        DamageCase{"StoredNameLongerThanFile",
                   [] { return Stored([](std::string& s) { s[18] = static_cast<char>(250); }); }, false},
        DamageCase{"ZlibCutInHeader", [] { return hand::Compressed(kTwo).substr(0, 24); }, false},
        DamageCase{"ZlibNegativeCount", [] { return Zlib([](std::string& s) { Patch32(s, 10, -7); }); }, false},
        DamageCase{"ZlibHugeCount", [] { return Zlib([](std::string& s) { Patch32(s, 10, 0x40000000); }); }, false},
        DamageCase{"ZlibHugeIndexSize", [] { return Zlib([](std::string& s) { Patch32(s, 18, 0x7FFFFFFF); }); }, false},
        DamageCase{"ZlibNegativeIndexSize", [] { return Zlib([](std::string& s) { Patch32(s, 18, -1); }); }, false},
        DamageCase{"ZlibNegativeIndexCSize", [] { return Zlib([](std::string& s) { Patch32(s, 22, -5); }); }, false},
        DamageCase{"ZlibIndexCSizePastEnd",
                   [] { return Zlib([](std::string& s) { Patch32(s, 22, static_cast<int32_t>(s.size())); }); }, false},
        DamageCase{"ZlibIndexShorterThanStated",
                   [] { return ZlibIndex(0, kTexts, static_cast<int32_t>(kTexts.size()) + 10); }, false},
        DamageCase{"ZlibEntriesCutByIndexSize",
                   [] {
                       // The compressed index is complete, but its stated size leaves out the last
                       // byte, so the entry's Pointer is cut. The parser must stop at the stated
                       // size even though more could be inflated.
                       std::string idx = kTexts + hand::Text("a.txt") + hand::I32(3) + hand::I32(11) + hand::I32(0);
                       return ZlibIndex(1, idx, static_cast<int32_t>(idx.size()) - 1);
                   },
                   false},
        DamageCase{"ZlibIndexHeaderDamaged", [] { return Zlib([](std::string& s) { s[26] ^= 0x01; }); }, true},
        DamageCase{"ZlibIndexRawDeflate",
                   [] {
                       std::string zi = hand::Zlib(kTexts);
                       // Drops the 2-byte zlib header and the 4-byte checksum, 6 bytes together.
                       // What remains is valid deflate data, yet it must be refused for lack of
                       // the wrapper.
                       std::string raw = zi.substr(2, zi.size() - 6);
                       return hand::Header(1, 0, static_cast<int32_t>(26 + raw.size())) +
                              hand::I32(static_cast<int32_t>(kTexts.size())) +
                              hand::I32(static_cast<int32_t>(raw.size())) + raw;
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.label); });

// Damaged entries load; the damage shows when the member is extracted.
struct MemberDamageCase {
    const char* label;
    int mode;
    // Edits the whole archive in place before it is written to disk, and may replace it entirely.
    std::function<void(std::string&)> damage;
    bool zlibError;
};

void PrintTo(const MemberDamageCase& c, std::ostream* os) { *os << c.label; }

class ArkivoDamagedMember : public ArkivoReader, public ::testing::WithParamInterface<MemberDamageCase> {};

TEST_P(ArkivoDamagedMember, ExtractionRaisesAndTouchesNothing) {
    const MemberDamageCase& c = GetParam();
    // ZlibEntry and ZlibMemberBytes below rebuild exactly this member, so length and seed have to
    // be changed in all three places together.
    const std::vector<hand::Member> members = {{"m", Noise(3000, 6)}};
    std::string bytes = c.mode == 0 ? hand::Stored(members) : hand::Compressed(members);
    c.damage(bytes);
    TVelkoArkivo a;
    a.OpenArchive(Put(bytes));
    ASSERT_TRUE(a.VelkaLoaded);
    TMemoryStream m;
    m.Assign("old", 3);
    dir.Write("target", "user file");
    // The stream and the file go through separate calls, and both must fail with the same class of
    // error.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "to stream" : "to file");
        try {
            if (round == 0)
                a.ExtractFileToStream("m", m);
            else
                a.ExtractFile("m", dir / "target");
            FAIL() << "no error";
        } catch (const EReadError&) {
            EXPECT_FALSE(c.zlibError);
        } catch (const EZDecompressionError&) {
            EXPECT_TRUE(c.zlibError);
        }
    }
    // Not promised for stored members, which are copied straight into the stream and may have
    // replaced its content before the error.
    if (c.mode == 1) {
        EXPECT_EQ(m.AsString(), "old");
    }
    EXPECT_EQ(dir.Read("target"), "user file");
}

// Entry fields of a one-member archive laid out by hand (data 3000 bytes).
constexpr size_t kStoredSize = 18 + 5 + 12 + 2;  // Size, then Pointer
// Size lies at 18 + 17 + 2 = 37, after the header, the texts and the name "m" with its length
// byte; Pointer follows at 41 and the data at 45.
constexpr size_t kStoredPointer = kStoredSize + 4;

// In zlib mode the entry lives inside the compressed index: rebuild it.
std::function<void(std::string&)> ZlibEntry(int32_t size, int32_t csizeDelta, int32_t pointer) {
    // Discards the bytes it is given and builds a new archive. The delta is added to the true
    // compressed size, so 0 states it correctly, 1 runs one byte past the end of the file and
    // -1000 cuts the stream short.
    return [=](std::string& s) {
        const std::string data = Noise(3000, 6);
        const std::string z = hand::Zlib(data);
        const std::string idx = kTexts + hand::Text("m") + hand::I32(size) +
                                hand::I32(static_cast<int32_t>(z.size()) + csizeDelta) + hand::I32(pointer);
        s = ZlibIndex(1, idx, static_cast<int32_t>(idx.size())) + z;
    };
}

std::function<void(std::string&)> ZlibMemberBytes(std::function<void(std::string&)> f) {
    return [=](std::string& s) {
        // The member's stream is the last thing in the file, so it can be cut off by length,
        // damaged and put back. This needs hand::Compressed to have produced a stream of the same
        // length from the same data.
        std::string z = hand::Zlib(Noise(3000, 6));
        s.resize(s.size() - z.size());
        f(z);
        s += z;
    };
}

// Wrong sizes and offsets are read errors, also when a stream ends early; bytes that zlib rejects
// are decompression errors. The pointer 0x7FFFFF00 is 255 below the 32-bit maximum, so sums with
// it have to be formed in a wider type. The header 78 BB passes zlib's header check but asks for a
// preset dictionary, and OR-ing 06 into the first block byte selects the reserved block type 3.
// The damaged checksum is only noticed after all the data has been inflated.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArkivoDamagedMember,
    ::testing::Values(
        MemberDamageCase{"StoredNegativeSize", 0, [](std::string& s) { Patch32(s, kStoredSize, -3); }, false},
        MemberDamageCase{"StoredPointerPastEnd", 0, [](std::string& s) { Patch32(s, kStoredPointer, 5000); }, false},
        MemberDamageCase{"StoredNegativePointer", 0, [](std::string& s) { Patch32(s, kStoredPointer, -100); }, false},
        MemberDamageCase{"StoredNegativeDataStart", 0, [](std::string& s) { Patch32(s, 14, -0x7FFFFFFF); }, false},
        MemberDamageCase{"StoredOneByteShort", 0, [](std::string& s) { s.pop_back(); }, false},
        MemberDamageCase{"ZlibNegativeSize", 1, ZlibEntry(-1, 0, 0), false},
        MemberDamageCase{"ZlibSizeOneMore", 1, ZlibEntry(3001, 0, 0), false},
        MemberDamageCase{"ZlibNegativeCSize", 1, ZlibEntry(3000, -100000, 0), false},
        MemberDamageCase{"ZlibCSizePastEnd", 1, ZlibEntry(3000, 1, 0), false},
        MemberDamageCase{"ZlibCSizeCutsTheStream", 1, ZlibEntry(3000, -1000, 0), false},
        MemberDamageCase{"ZlibNegativePointer", 1, ZlibEntry(3000, 0, -100000), false},
        MemberDamageCase{"ZlibPointerPastEnd", 1, ZlibEntry(3000, 0, 0x7FFFFF00), false},
        MemberDamageCase{"ZlibBadHeader", 1, ZlibMemberBytes([](std::string& z) { z[0] = 0x79; }), true},
        MemberDamageCase{"ZlibGzipMagic", 1, ZlibMemberBytes([](std::string& z) {
                             z[0] = '\x1F';
                             z[1] = '\x8B';
                         }),
                         true},
        MemberDamageCase{"ZlibPresetDictionary", 1, ZlibMemberBytes([](std::string& z) {
                             z[0] = 0x78;
                             z[1] = static_cast<char>(0xBB);
                         }),
                         true},
        MemberDamageCase{"ZlibReservedBlockType", 1, ZlibMemberBytes([](std::string& z) { z[2] |= 0x06; }), true},
        MemberDamageCase{"ZlibDamagedChecksum", 1, ZlibMemberBytes([](std::string& z) { z.back() ^= 0x01; }), true}),
    [](const auto& info) { return std::string(info.param.label); });

// A counting sink: the member's bytes are checked as they pass, never kept.
class TZeroSink : public TStream {
public:
    int64_t bytes = 0;
    bool allZero = true;
    size_t Read(void*, size_t) override { return 0; }
    // Compares in steps of at most 1 MiB against a shared block of zeros, so a write of any length
    // needs no further memory. Once allZero is false it stays false.
    void Write(const void* buf, size_t count) override {
        static const std::vector<uint8_t> zeros(1048576, 0);
        const auto* p = static_cast<const uint8_t*>(buf);
        for (size_t done = 0; done < count; done += zeros.size())
            allZero = allZero && std::memcmp(p + done, zeros.data(), std::min(zeros.size(), count - done)) == 0;
        bytes += static_cast<int64_t>(count);
    }
    // The sink can only be appended to: it ignores the request and reports the count so far as
    // both position and size.
    int64_t Seek(int64_t, SeekOrigin) override { return bytes; }
    int64_t Size() override { return bytes; }
    void SetSize(int64_t) override {}
};

// zlib stream of n MiB of zeros, put together from one full-flushed block
// per MiB, so a member of 1.5 GiB costs two megabytes of test data.
std::string ZerosStream(int mib) {
    z_stream zs{};
    // Raw deflate, because the zlib header and checksum are added by hand around the repeated
    // blocks.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1048576, 0), out(65536);
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(zeros.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // A full flush ends on a byte boundary and forgets the earlier data, so the block refers to
    // nothing before it and can be repeated any number of times.
    deflate(&zs, Z_FULL_FLUSH);
    std::string block(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
    deflateEnd(&zs);
    std::string s = "\x78\xDA";
    for (int i = 0; i < mib; ++i) s += block;
    // The length is given because the second byte is zero and would end a plain C string. The bits
    // are the final flag, the fixed block type and the end-of-block code.
    s += std::string("\x03\x00", 2);  // final empty fixed block
    // Adler-32 starts with low half 1 and high half 0. Zero bytes leave the low half at 1, and
    // each adds 1 to the high half, modulo 65521. For 1 MiB that is 1048576 % 65521 = 240, giving
    // 00F00001.
    const uint32_t adler = static_cast<uint32_t>((static_cast<int64_t>(mib) * 1048576) % 65521) << 16 | 1;
    // The checksum ends the stream with its most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((adler >> shift) & 0xFF);
    return s;
}

// Reads the process's highest resident size from Linux's status file. The number is in KiB; stol
// skips the blanks before it and stops at the unit. Where the file or the line does not exist the
// result is -1, and the caller skips its check.
long PeakRssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(ArkivoReader, AHugeZlibMemberIsExtractedInBoundedMemory) {
    // 1536 MiB is 1610612736 bytes, which still fits the entry's signed 32-bit Size.
    constexpr int kMiB = 1536;
    const std::string z = ZerosStream(kMiB);
    const std::string idx = kTexts + hand::Text("huge") + hand::I32(kMiB * 1048576) +
                            hand::I32(static_cast<int32_t>(z.size())) + hand::I32(0);
    TVelkoArkivo a;
    a.OpenArchive(Put(ZlibIndex(1, idx, static_cast<int32_t>(idx.size())) + z));
    ASSERT_TRUE(a.VelkaLoaded);
    // Taken after the test data was built and the archive opened, so the memory for those is
    // already part of the peak.
    const long before = PeakRssKiB();
    TZeroSink sink;
    // Writes to any stream without applying the default memory limit, which this member exceeds
    // many times over.
    a.WriteMemberTo(0, sink);
    EXPECT_EQ(sink.bytes, int64_t{kMiB} * 1048576);
    EXPECT_TRUE(sink.allZero);
    if (before > 0) {
        // The bound is 16 MiB, about a hundredth of the member, so holding the inflated data in
        // memory would fail it clearly.
        EXPECT_LT(PeakRssKiB() - before, 16 * 1024) << "KiB of peak memory grew during extraction";
    }
}

// zlib's deflate with the given window bits: 15 zlib, -15 raw, 31 gzip.
std::string DeflateWith(const std::string& data, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus some spare room lets a single call with Z_FINISH complete the stream; the
    // unused tail is cut off afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The inflater the index and compressed members are read with: from the
// source's start, exactly Count bytes to the destination's position.
TEST(DecompressStream, InflatesExactlyCountBytesFromTheSourcesStart) {
    const std::string text = "La traduko de la ludo. " + std::string(3000, 'x') + "fino";
    for (int level : {1, 9}) {
        // Zero bytes, a few bytes from a longer stream and the full length: stopping early is
        // allowed and is no error.
        for (int64_t count : {int64_t{0}, int64_t{5}, static_cast<int64_t>(text.size())}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", count " + std::to_string(count));
            const std::string z = hand::Zlib(text, level);
            TMemoryStream src, dst;
            src.Assign(z.data(), z.size());
            // The source is rewound before inflating, while the destination is written where it
            // stands, here after "ab".
            src.SetPosition(7);  // not where inflating starts
            dst.Assign("ab", 2);
            dst.SetPosition(2);
            TVelkoArkivo::DecompressStream(src, dst, count);
            EXPECT_EQ(dst.AsString(), "ab" + text.substr(0, static_cast<size_t>(count)));
        }
    }
}

// Automatic detection of other wrappers would let gzip through, so it must stay off. A valid
// stream of 2000 bytes asked for 2001 is a short read and not damage.
TEST(DecompressStream, OnlyZlibStreamsAndNoShortOnes) {
    const std::string text(2000, 'q');
    const struct {
        const char* name;
        std::string bytes;
        int64_t count;
        bool damaged;  // EZDecompressionError, else EReadError
    } cases[] = {
        {"raw deflate", DeflateWith(text, -15), 2000, true},
        {"gzip", DeflateWith(text, 31), 2000, true},
        {"fewer bytes than asked", hand::Zlib(text), 2001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream src, dst;
        src.Assign(c.bytes.data(), c.bytes.size());
        if (c.damaged)
            EXPECT_THROW(TVelkoArkivo::DecompressStream(src, dst, c.count), EZDecompressionError);
        else
            EXPECT_THROW(TVelkoArkivo::DecompressStream(src, dst, c.count), EReadError);
    }
}

}  // namespace

namespace {

// An index that states more than any package holds is refused at open with a
// package error, however little the file itself holds, before it is parsed.
struct BoundCase {
    const char* label;
    std::function<std::string()> bytes;
    // The offending number as it must appear in the message, beside the path of the archive.
    const char* says;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.label; }

class ArkivoIndexBounds : public ArkivoReader, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ArkivoIndexBounds, RefusedAtOpenWithAPackageError) {
    const BoundCase& c = GetParam();
    TVelkoArkivo a;
    const std::string path = Put(c.bytes());
    try {
        a.OpenArchive(path);
        FAIL() << "no error";
    } catch (const EPackageError& e) {
        // The path lets a user with many packages see which one was refused.
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_FALSE(a.VelkaLoaded);
    EXPECT_TRUE(a.ArkivoInfo.FileList.empty());
}

// 1,000,001 empty entries: 13 MB of index in a file of some 30 KB.
std::string ManyEntries(int32_t count) {
    // 13 bytes each: an empty name's length byte and three 4-byte fields. A CSize of 8 is the
    // length of an empty zlib stream. For 1000001 entries the plain index has 13000030 bytes, but
    // it compresses to a small fraction because the entries are identical.
    std::string entry = hand::Text("") + hand::I32(0) + hand::I32(8) + hand::I32(0), index = kTexts;
    index.reserve(index.size() + entry.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) index += entry;
    return ZlibIndex(count, index, static_cast<int32_t>(index.size()));
}

// 300 << 20 is 314572800, beyond the 256 MiB allowed for a plain index, and is refused from the
// stated number alone. The entry count is bounded in both modes; the stored case has the entries
// really present, so the file is not refused for being short.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArkivoIndexBounds,
    ::testing::Values(BoundCase{"ZlibMillionAndOneEntries", [] { return ManyEntries(1000001); }, "1000001 members"},
                      // A 300 MiB plain index stated for a stream that could inflate that far.
                      BoundCase{"ZlibIndexOver256MiB",
                                [] { return ZlibIndex(1, kTexts + Noise(320000, 5), 300 << 20); }, "314572800 bytes"},
                      BoundCase{"StoredMillionAndOneEntries",
                                [] {
                                    // A stored entry has no CSize, so an empty one takes 9 bytes.
                                    std::string index = kTexts, entry = hand::Text("") + hand::I32(0) + hand::I32(0);
                                    for (int i = 0; i < 1000001; ++i) index += entry;
                                    return hand::Header(0, 1000001, static_cast<int32_t>(18 + index.size())) + index;
                                },
                                "1000001 members"}),
    [](const ::testing::TestParamInfo<BoundCase>& p) { return p.param.label; });

// The limit is inclusive: exactly a million entries load, one more is refused.
TEST_F(ArkivoReader, AMillionEntriesAreStillRead) {
    TVelkoArkivo a;
    a.OpenArchive(Put(ManyEntries(1000000)));
    EXPECT_TRUE(a.VelkaLoaded);
    EXPECT_EQ(a.ArkivoInfo.FileList.size(), 1000000u);
}

// A member read into memory may state at most MemoryLimit bytes: beyond it
// the extraction is refused, naming the member, before any byte is read,
// and the stream keeps what it held. Files have no such bound.
TEST_F(ArkivoReader, MembersReadIntoMemoryAreBounded) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string data = Noise(1001, 3);
        TVelkoArkivo a;
        // The limit can be set for each object. One member states 1001 bytes and must be refused,
        // the other exactly 1000 and must pass.
        a.MemoryLimit = 1000;
        a.OpenArchive(Put(Build(mode, {{"Velko\\agordoj.txt", data}, {"ok.txt", data.substr(0, 1000)}}),
                          "m" + std::to_string(mode) + ".velka"));
        TMemoryStream m;
        m.Assign("old", 3);
        try {
            a.ExtractFileToStream("Velko\\agordoj.txt", m);
            FAIL() << "no error";
        } catch (const EPackageError& e) {
            EXPECT_NE(std::string(e.what()).find("\"Velko\\agordoj.txt\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("1001 bytes"), std::string::npos) << e.what();
        }
        EXPECT_EQ(m.AsString(), "old");
        // The refusal concerns one member only; the archive stays open and usable.
        EXPECT_TRUE(ToStream(a, "ok.txt") == data.substr(0, 1000));
        a.ExtractFile("Velko\\agordoj.txt", dir / "file.txt");
        EXPECT_TRUE(dir.Read("file.txt") == data);
    }
}

// The bound that packages get by default: 64 MiB, whatever the member's
// stored bytes would inflate to.
TEST_F(ArkivoReader, AMemberStatingMoreThan64MiBIsRefusedBeforeInflating) {
    EXPECT_EQ(TVelkoArkivo().MemoryLimit, 64 * 1048576);
    // A stream that could inflate that far, stated as one byte over the bound.
    const std::string z = hand::Zlib(Noise(70000, 6));
    // States 67108865 bytes, one over the limit, for a stream that really inflates to 70000. A
    // package error therefore proves that the stated size was checked first, since inflating would
    // have ended in a read error.
    const std::string plain = kTexts + hand::Text("Velko\\skripto.txt") + hand::I32(64 * 1048576 + 1) +
                              hand::I32(static_cast<int32_t>(z.size())) + hand::I32(0);
    std::string bytes = ZlibIndex(1, plain, static_cast<int32_t>(plain.size()));
    // Taken before the member's stream is appended, while the length of the buffer is still the
    // offset where the data will begin.
    Patch32(bytes, 14, static_cast<int32_t>(bytes.size()));
    bytes += z;
    TVelkoArkivo a;
    a.OpenArchive(Put(bytes));
    ASSERT_TRUE(a.VelkaLoaded);
    TMemoryStream m;
    EXPECT_THROW(a.ExtractFileToStream("Velko\\skripto.txt", m), EPackageError);
    EXPECT_EQ(m.Size(), 0);
}

}  // namespace
