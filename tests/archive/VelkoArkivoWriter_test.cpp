/*
 * Writes archives with TVelkoArkivo from small source files in a temporary directory and compares
 * the result with bytes laid out independently, then reads it back through a second object. The
 * usual path is to set Compression and the texts, call AddFile for the members in order, then
 * CreateArchive; bad sources, texts and sizes show up at CreateArchive, not at AddFile. Failure
 * tests check that an old archive at the target survives and that neither the payload file, named
 * after the target plus "temp", nor another temporary stays behind. The parameterized suites
 * repeat the same checks for each mode that everymode::All() gives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/archive/EveryMode.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The standard fixes mt19937's sequence, so a seed gives the same bytes everywhere; each character
// keeps the low eight bits of one draw.
std::string Pseudorandom(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

class ArkivoWriter : public ::testing::Test {
protected:
    // Names are stored in the ANSI code page, so it is pinned here; otherwise the byte E9 in the
    // expected layouts would depend on the machine.
    void SetUp() override { enc::SetAnsiCodePage(1252); }
    void TearDown() override { enc::SetAnsiCodePage(0); }

    TempDir dir;

    // Writes each member's data to a source file and adds it under its name.
    void AddAll(TVelkoArkivo& a, const std::vector<hand::Member>& members) {
        // Sources are called src0, src1 and so on rather than after the members, because member
        // names may repeat, be empty or hold backslashes. The names arrive as ANSI bytes and
        // AddFile takes UTF-8, hence the conversion.
        for (size_t i = 0; i < members.size(); ++i) {
            const std::string src = "src" + std::to_string(i);
            dir.Write(src, members[i].data);
            a.AddFile(dir / src, enc::AnsiToUtf8(members[i].name));
        }
    }
    // Nothing of a refused or failed write may be left beside the target.
    void ExpectNoTemporaries(const std::string& target) {
        // The payload is gathered in a file beside the target, such as out.velkatemp for
        // out.velka, so it is checked by name as well as through the general list.
        EXPECT_FALSE(dir.Exists(target + "temp"));
        EXPECT_TRUE(dir.Temporaries().empty());
    }
};

// The 52 bytes are 18 of header, 17 of texts (1 + 4 for "name", 1 + 11 for "description"), 14 of
// entry (1 + 5 for the name, 4 for Size, 4 for Pointer) and 3 of data. No texts are set, so this
// also fixes the defaults.
TEST_F(ArkivoWriter, StoredWorkedExampleIsExactly52Bytes) {
    dir.Write("a.txt", "abc");
    TVelkoArkivo a;
    a.AddFile(dir / "a.txt", "a.txt");
    a.CreateArchive(dir / "out.velka");
    EXPECT_EQ(dir.Read("out.velka"), hand::WorkedExample());
    ExpectNoTemporaries("out.velka");
}

TEST_F(ArkivoWriter, ZlibWorkedExampleMatchesTheHandLayout) {
    dir.Write("a.txt", "abc");
    TVelkoArkivo a;
    a.ArkivoInfo.Compression = 1;
    a.AddFile(dir / "a.txt", "a.txt");
    a.CreateArchive(dir / "out.velka");
    const std::string bytes = dir.Read("out.velka");
    EXPECT_EQ(bytes, hand::Compressed({{"a.txt", "abc"}}));
    ASSERT_GE(bytes.size(), 26u);
    // Offset 18 holds the plain size of the index: 17 bytes of texts, 6 for the member name and
    // three 4-byte fields, 35 in all. The compressed size follows at 22 and the index itself at
    // 26.
    EXPECT_EQ(GetInt32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + 18), 35);
    // 78 DA is the zlib header for a 32 KiB window at the highest compression level.
    EXPECT_EQ(bytes.substr(26, 2), "\x78\xDA");
}

class ArkivoWriterModes : public ArkivoWriter, public ::testing::WithParamInterface<int> {};

// Ours equal, byte for byte, what another program following the layout writes,
// and read back to the same members.
TEST_P(ArkivoWriterModes, MatchesTheHandLayoutAndReadsBack) {
    // The list mixes a backslash in a name, an empty member, data just past three 1 MiB blocks,
    // highly repetitive data, a non-ASCII name and a repeated name.
    const std::vector<hand::Member> members = {
        {"Velko\\agordoj.txt", "titolo = Saluton\r\n"},
        {"empty", ""},
        {"big.bin", Pseudorandom(3 * 1048576 + 5, 11)},
        {"text.txt", std::string(2 * 1048576, 'x')},
        {"caf\xE9.txt", "ANSI name"},
        {"empty", "a name added twice is written twice"},
    };
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
    w.ArkivoInfo.Name = "Traduko";
    w.ArkivoInfo.Description = "Esperanta traduko, versio 1";
    AddAll(w, members);
    int64_t progressed = 0;
    // The callback receives increments, not running totals, so they are summed.
    w.OnProgress = [&](int64_t n) { progressed += n; };
    w.CreateArchive(dir / "out.velka");
    // ByHand may have no layout for a mode; the round trip below is then what checks the bytes.
    const auto expected = everymode::ByHand(GetParam(), members, "Traduko", "Esperanta traduko, versio 1");
    if (expected) {
        EXPECT_TRUE(dir.Read("out.velka") == *expected) << "differs from the hand layout";
    }
    // Progress counts plain bytes in every mode: 3 MiB + 5 and 2 MiB for the large members, 18, 9
    // and 35 for the short texts, and nothing for the empty one.
    EXPECT_EQ(progressed, 5 * 1048576 + 5 + 18 + 9 + 35);
    ExpectNoTemporaries("out.velka");

    TVelkoArkivo r;
    r.OpenArchive(dir / "out.velka");
    ASSERT_TRUE(r.VelkaLoaded);
    EXPECT_EQ(r.ArkivoInfo.Name, "Traduko");
    ASSERT_EQ(r.ArkivoInfo.FileList.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.ArkivoInfo.FileList[i].Name, enc::AnsiToUtf8(members[i].name));
        TMemoryStream m;
        // Extraction goes by index here, since by name the two members called "empty" could not be
        // told apart.
        r.ExtractFileToStream(static_cast<int32_t>(i), m);
        EXPECT_TRUE(m.AsString() == members[i].data);
    }
}

TEST_P(ArkivoWriterModes, EmptyMembersAndEmptyArchives) {
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
    AddAll(w, {{"e", ""}, {"f", "x"}});
    w.CreateArchive(dir / "members.velka");
    TVelkoArkivo r;
    r.OpenArchive(dir / "members.velka");
    ASSERT_EQ(r.ArkivoInfo.FileList.size(), 2u);
    const TVelkoArkivoFile& e = r.ArkivoInfo.FileList[0];
    EXPECT_EQ(e.Size, 0);
    if (GetParam() == arkivo::kStored) {
        EXPECT_EQ(e.CSize, 0);
    }
    // Even no data makes a zlib stream of 8 bytes: 2 of header, 2 for an empty final block and 4
    // of checksum.
    if (GetParam() == arkivo::kZlib) {
        EXPECT_EQ(e.CSize, 8);
    }
    // Pointer is counted from the start of the data area, so the second member begins where the
    // first one's stored bytes end: at 0 in stored mode and at 8 in zlib mode.
    EXPECT_EQ(r.ArkivoInfo.FileList[1].Pointer, everymode::Mode(GetParam()).StoredLength(e.Size, e.CSize));

    TVelkoArkivo none;
    none.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
    none.CreateArchive(dir / "none.velka");
    const std::string bytes = dir.Read("none.velka");
    if (const auto expected = everymode::ByHand(GetParam(), {})) {
        EXPECT_EQ(bytes, *expected);
    }
    if (GetParam() == arkivo::kStored) {
        // Without members a stored archive is header and texts alone, 18 + 17 = 35 bytes, and
        // DataStart at offset 14 points at the end of the file.
        EXPECT_EQ(bytes.size(), 35u);
        EXPECT_EQ(GetInt32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + 14), 35);
    }
    ExpectNoTemporaries("none.velka");
}

TEST_P(ArkivoWriterModes, ReplacesExistingFilesAtTheTargetAndPayloadNames) {
    dir.Write("out.velka", std::string(100000, 'o'));
    // A leftover file at the payload name must not stop the write, and its longer content must not
    // leak into the archive; it is gone afterwards.
    dir.Write("out.velkatemp", std::string(100000, 't'));
    dir.Write("a.txt", "abc");
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
    w.AddFile(dir / "a.txt", "a.txt");
    w.CreateArchive(dir / "out.velka");
    const auto expected =
        GetParam() == arkivo::kStored ? hand::WorkedExample() : everymode::ByHand(GetParam(), {{"a.txt", "abc"}});
    if (expected) {
        EXPECT_EQ(dir.Read("out.velka"), *expected);
    }
    // Still says something in a mode without a hand layout: the old content has at least been
    // replaced.
    EXPECT_NE(dir.Read("out.velka"), std::string(100000, 'o'));
    ExpectNoTemporaries("out.velka");
}

TEST_P(ArkivoWriterModes, AMissingMemberFileFailsAndLeavesTheOldArchive) {
    dir.Write("out.velka", "old archive");
    dir.Write("a.txt", "abc");
    fs::create_directory(dir / "folder");
    // A directory must fail with the same open error as an absent file. The good member a.txt
    // comes first, so the failure arises with a valid member already in the list.
    for (const char* missing : {"absent.txt", "folder"}) {
        SCOPED_TRACE(missing);
        TVelkoArkivo w;
        w.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
        w.AddFile(dir / "a.txt", "a.txt");
        w.AddFile(dir / missing, "b.txt");
        // The same object is used for both targets, so a failed CreateArchive must leave it able
        // to fail the same way again. One target exists and must keep its content, the other must
        // not appear.
        for (const char* target : {"out.velka", "new.velka"}) {
            try {
                w.CreateArchive(dir / target);
                FAIL() << "no error";
            } catch (const EFOpenError& e) {
                EXPECT_NE(std::string(e.what()).find("Cannot open file \""), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
            }
            ExpectNoTemporaries(target);
        }
        EXPECT_EQ(dir.Read("out.velka"), "old archive");
        EXPECT_FALSE(dir.Exists("new.velka"));
    }
}

// First the target is itself a directory, then its parent directory does not exist; both must give
// the create error rather than the open error used for member files.
TEST_P(ArkivoWriterModes, ATargetThatCannotBeCreatedFailsAndLeavesNoPayload) {
    dir.Write("a.txt", "abc");
    fs::create_directory(dir / "taken");
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
    w.AddFile(dir / "a.txt", "a.txt");
    EXPECT_THROW(w.CreateArchive(dir / "taken"), EFCreateError);
    ExpectNoTemporaries("taken");
    EXPECT_THROW(w.CreateArchive(dir / "missing/out.velka"), EFCreateError);
}

// The payload's temporary file is held to the same rule as the archive itself.
TEST_P(ArkivoWriterModes, AReadOnlyFileAtThePayloadNameIsRefusedAndKept) {
    dir.Write("a.txt", "abc");
    dir.Write("out.velkatemp", "read-only");
    // Taking away every write permission is what makes the file read-only; the payload may not
    // replace it even though its name is reserved for temporary use.
    fs::permissions(dir / "out.velkatemp", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = static_cast<uint8_t>(GetParam());
    w.AddFile(dir / "a.txt", "a.txt");
    try {
        w.CreateArchive(dir / "out.velka");
        FAIL() << "wrote over a read-only file";
    } catch (const EFCreateError& e) {
        // The message must quote the payload's path, not the target's, and go on with a reason
        // after the closing quote and full stop.
        EXPECT_NE(std::string(e.what()).find("out.velkatemp\". "), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.Read("out.velkatemp"), "read-only");
    EXPECT_FALSE(dir.Exists("out.velka"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ArkivoWriterModes, everymode::All(), everymode::Name);

// An unknown mode is not an error for CreateArchive: it returns without raising and creates no
// file, so a caller has to check for the result itself.
TEST_F(ArkivoWriter, AnyOtherCompressionWritesNothing) {
    dir.Write("a.txt", "abc");
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = everymode::Unknown();
    w.AddFile(dir / "a.txt", "a.txt");
    w.CreateArchive(dir / "out.velka");
    EXPECT_FALSE(dir.Exists("out.velka"));
    ExpectNoTemporaries("out.velka");
}

// An empty name argument means the name is taken from the path; a given name is used unchanged,
// backslashes included. A path ending in a backslash yields an empty name.
TEST_F(ArkivoWriter, AddFileNamesTheMemberAfterTheLastBackslashOrColon) {
    struct Case {
        const char* fileName;
        const char* name;
        const char* expected;
    };
    TVelkoArkivo w;
    const Case cases[] = {
        {"C:x.txt", "", "x.txt"},
        {"a\\b\\c.txt", "", "c.txt"},
        {"C:\\games\\dir\\f.bin", "", "f.bin"},
        {"plain.txt", "", "plain.txt"},
        {"dir/unix.txt", "", "dir/unix.txt"},  // a slash is part of the name
        {"dir\\", "", ""},
        {"whatever.txt", "Velko\\given.txt", "Velko\\given.txt"},
        {"a\\b\\c.txt", "", "c.txt"},  // no test: names may repeat
    };
    // None of these files is created by the test, so AddFile may only record the paths; sources
    // are opened later, in CreateArchive.
    for (const Case& c : cases) w.AddFile(c.fileName, c.name);
    // FileCount is a field of its own and has to keep step with the length of FileList.
    ASSERT_EQ(w.ArkivoInfo.FileCount, static_cast<int32_t>(std::size(cases)));
    ASSERT_EQ(w.ArkivoInfo.FileList.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fileName);
        EXPECT_EQ(w.ArkivoInfo.FileList[i].Name, cases[i].expected);
        EXPECT_EQ(w.ArkivoInfo.FileList[i].Path, cases[i].fileName);
    }
}

// What the format cannot hold is refused before anything is written.
struct RefusalCase {
    // The label becomes the test's name, so it must be unique in the suite and hold only letters,
    // digits or underscores.
    const char* label;
    int mode;
    std::function<void(TVelkoArkivo&, const TempDir&)> setup;
    const char* mentions;  // the refused text or file
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class ArkivoWriterRefusals : public ArkivoWriter, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ArkivoWriterRefusals, RefusesBeforeWritingAnything) {
    const RefusalCase& c = GetParam();
    dir.Write("out.velka", "old archive");
    dir.Write("a.txt", "abc");
    for (const char* target : {"out.velka", "new.velka"}) {
        SCOPED_TRACE(target);
        TVelkoArkivo w;
        w.ArkivoInfo.Compression = static_cast<uint8_t>(c.mode);
        w.AddFile(dir / "a.txt", "a.txt");
        // Runs after a valid member has been added, so each case adds one offence to an archive
        // that could otherwise be written.
        c.setup(w, dir);
        try {
            w.CreateArchive(dir / target);
            FAIL() << "no error";
        } catch (const EArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
        ExpectNoTemporaries(target);
    }
    EXPECT_EQ(dir.Read("out.velka"), "old archive");
    EXPECT_FALSE(dir.Exists("new.velka"));
}

// One byte more than 255, the most a one-byte length can state.
const std::string k256(256, 'n');
const std::string kE128 = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "\xC3\xA9";  // é: 256 bytes of UTF-8, 128 of ANSI
    return s;
}();

// A file of the given size that takes no disk space.
std::function<void(TVelkoArkivo&, const TempDir&)> Sparse(const char* name, int64_t size) {
    return [=](TVelkoArkivo& w, const TempDir& d) {
        // The file is created empty and then extended, so its size is real to the writer although
        // no data was written. The member takes the file's own name, which the refusal message is
        // expected to contain.
        d.Write(name, "");
        fs::resize_file(d / name, static_cast<uintmax_t>(size));
        w.AddFile(d / name, name);
    };
}

// Text limits count ANSI bytes: 128 é plus 128 x make 256 and are refused. Sizes are signed
// 32-bit, so 2147483648 is the first that does not fit. A single member that large is reported by
// its name, while an archive whose parts add up too far is reported by the limit. In the last case
// edge.bin has 2147483648 - 69 = 2147483579 bytes, which fits by itself, and only the total
// reaches 2 GiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArkivoWriterRefusals,
    ::testing::Values(
        RefusalCase{"NameOf256Bytes", 0, [](TVelkoArkivo& w, const TempDir&) { w.ArkivoInfo.Name = k256; },
                    "archive name"},
        RefusalCase{"DescriptionOf256AnsiBytes", 1,
                    [](TVelkoArkivo& w, const TempDir&) { w.ArkivoInfo.Description = kE128 + std::string(128, 'x'); },
                    "archive description"},
        RefusalCase{"MemberNameOf256Bytes", 1, [](TVelkoArkivo& w, const TempDir& d) { w.AddFile(d / "a.txt", k256); },
                    "nnnnnnnn"},
        RefusalCase{"NameOutsideTheCodePage", 0,
                    [](TVelkoArkivo& w, const TempDir&) { w.ArkivoInfo.Name = "\xE6\x97\xA5\xE6\x9C\xAC"; },
                    "\xE6\x97\xA5\xE6\x9C\xAC"},
        RefusalCase{"MemberNameOutsideTheCodePage", 1,
                    [](TVelkoArkivo& w, const TempDir& d) { w.AddFile(d / "a.txt", "\xC5\x82\xC3\xB3\x64\xC5\xBA"); },
                    "\xC5\x82\xC3\xB3\x64\xC5\xBA"},
        RefusalCase{"MemberNameNotUtf8", 0,
                    [](TVelkoArkivo& w, const TempDir& d) { w.AddFile(d / "a.txt", "bad\xFF"); }, "member name"},
        RefusalCase{"StoredMemberOf2GiB", 0, Sparse("huge.bin", INT64_C(2147483648)), "huge.bin"},
        RefusalCase{"ZlibMemberOf2GiB", 1, Sparse("huge.bin", INT64_C(2147483648)), "huge.bin"},
        RefusalCase{"StoredArchiveOf2GiB", 0,
                    [](TVelkoArkivo& w, const TempDir& d) {
                        // Each file alone fits in 31 bits; only the sum, 2200000000, goes past the
                        // limit.
                        Sparse("one.bin", INT64_C(1100000000))(w, d);
                        Sparse("two.bin", INT64_C(1100000000))(w, d);
                    },
                    "2 GiB"},
        RefusalCase{"StoredArchiveJustOver", 0,
                    // header 18, texts 17, entries 14 + 17, a.txt 3: exactly 2 GiB in all
                    Sparse("edge.bin", INT64_C(2147483648) - 18 - 17 - 14 - 17 - 3), "2 GiB"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArkivoWriter, TextsAtTheLimitAreWritten) {
    TVelkoArkivo w;
    w.ArkivoInfo.Name = std::string(255, 'n');
    w.ArkivoInfo.Description = kE128.substr(2);  // 127 é, 254 bytes of UTF-8
    dir.Write("a.txt", "abc");
    // 255 bytes in code page 1252 but 256 in UTF-8, so a limit counted before the conversion would
    // wrongly refuse it.
    w.AddFile(dir / "a.txt", std::string(254, 'm') + "\xC3\xA9");
    w.CreateArchive(dir / "out.velka");
    TVelkoArkivo r;
    r.OpenArchive(dir / "out.velka");
    ASSERT_TRUE(r.VelkaLoaded);
    EXPECT_EQ(r.ArkivoInfo.Name, w.ArkivoInfo.Name);
    EXPECT_EQ(r.ArkivoInfo.Description, w.ArkivoInfo.Description);
    ASSERT_EQ(r.ArkivoInfo.FileList.size(), 1u);
    EXPECT_EQ(r.ArkivoInfo.FileList[0].Name, std::string(254, 'm') + "\xC3\xA9");
}

TEST_F(ArkivoWriter, CompressStreamOfNothingIsTheEightByteStream) {
    TMemoryStream src, dst;
    dst.Assign("pre", 3);
    // Moves past the three bytes already there, which must survive in front of the compressed
    // stream.
    dst.Seek(0, SeekOrigin::End);
    TVelkoArkivo::CompressStream(src, dst);
    EXPECT_EQ(dst.AsString(), "pre" + hand::Zlib(""));
    EXPECT_EQ(dst.Size(), 3 + 8);
    EXPECT_EQ(dst.AsString().substr(3, 2), "\x78\xDA");
}

}  // namespace

// An archive's names are written and read in the code page it is given,
// whatever the system's is; an open archive reads them again in another.
TEST_F(ArkivoWriter, NamesInAGivenCodePageReadTheSameUnderAnySystemCodePage) {
    const std::string chinese = "traduko\\\xE6\xB1\x89\xE5\x8C\x96.txt";  // GBK: BA BA BB AF
    const std::string accented = "caf\xC3\xA9.txt";
    dir.Write("a", "abc");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TVelkoArkivo w;
        // Has to be set before CreateArchive, which encodes the names in this page instead of the
        // system's 1252.
        w.CodePage = 936;
        w.ArkivoInfo.Compression = static_cast<uint8_t>(mode);
        w.AddFile(dir / "a", chinese);
        w.AddFile(dir / "a", accented);
        w.CreateArchive(dir / "cn.velka");
        // The raw name bytes can be searched for in stored mode only; in zlib mode the index is
        // compressed.
        if (mode == 0) EXPECT_NE(dir.Read("cn.velka").find("\xBA\xBA\xBB\xAF"), std::string::npos);
        for (int system : {1252, 1251, 936}) {
            SCOPED_TRACE(system);
            enc::SetAnsiCodePage(system);
            {
                TVelkoArkivo r;
                r.CodePage = 936;
                r.OpenArchive(dir / "cn.velka");
                ASSERT_TRUE(r.VelkaLoaded);
                EXPECT_EQ(r.ArkivoInfo.FileList[0].Name, chinese);
                EXPECT_EQ(r.ArkivoInfo.FileList[1].Name, accented);
            }
            // Opened without a code page, so under 1252 or 1251 the names first come out wrong;
            // ReadNamesIn must recover them from the stored bytes, and lookup by name must then
            // use the new ones.
            TVelkoArkivo later;
            later.OpenArchive(dir / "cn.velka");
            later.ReadNamesIn(936);
            EXPECT_EQ(later.ArkivoInfo.FileList[0].Name, chinese);
            TMemoryStream s;
            later.ExtractFileToStream(chinese, s);
            EXPECT_EQ(s.AsString(), "abc");
        }
        // Back to the fixture's page, so the next mode's archive is again written under a system
        // page other than 936.
        enc::SetAnsiCodePage(1252);
    }
    // An explicit page that lacks the characters is refused rather than filled with substitutes.
    TVelkoArkivo w;
    w.CodePage = 1252;
    w.AddFile(dir / "a", chinese);
    EXPECT_THROW(w.CreateArchive(dir / "x.velka"), EArgumentError);
}
