// velka end to end: the built executable, its output and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArkivoCodec.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "tests/velka/RunVelka.h"
#include "velka/Commands.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Runs the built program as a child process and judges it from outside, by exit status, standard
// output, standard error and the files it leaves. Tests that expect success go through Ok, which
// also demands an empty error stream. Tests that expect a failure call Run and check the status
// and message themselves. Inputs are made in dir and the captured output is kept apart in runs, so
// a listing of the work files is not mixed with it.
class Velka : public ::testing::Test {
protected:
    TempDir dir;   // the files a test works on
    TempDir runs;  // the captured output of each run

    VelkaResult Run(const std::vector<std::string>& args) { return RunVelka(args, runs.Path()); }
    // A run that must succeed quietly: no progress bar without a terminal.
    std::string Ok(const std::vector<std::string>& args) {
        // The checks are EXPECT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value. After a failed run the caller therefore goes on with whatever output
        // there was.
        VelkaResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }
    // An archive written with our writer under the given member names.
    std::string Archive(const std::vector<std::pair<std::string, std::string>>& members, uint8_t mode = 1) {
        // Each call writes the same made.velka, so a second call in one test replaces the first
        // archive and returns the same path. Finish with one archive before making the next.
        testpkg::Package p;
        p.members = members;
        p.compression = mode;
        p.Write(dir / "made.velka");
        return dir / "made.velka";
    }
    // The files below a folder, as relative paths with '/'.
    static std::vector<std::string> Files(const std::string& root) {
        // Folders are left out, so an empty folder does not show here. The sort is needed because
        // the iterator gives entries in no fixed order; it goes by bytes, which puts capitals
        // before small letters.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) out.push_back(e.path().lexically_relative(root).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Velka, PackStoredOfOneFileIsTheWorkedExample) {
    // A byte-for-byte comparison, so any change to the header, index or data layout shows up here.
    // The member is called a.txt, the last part of the path, without the folders above it.
    dir.Write("a.txt", "abc");
    Ok({"pack", "--stored", "-o", dir / "w.velka", dir / "a.txt"});
    EXPECT_EQ(dir.Read("w.velka"), hand::WorkedExample());
}

TEST_F(Velka, PackInZlibModeByDefault) {
    dir.Write("a.txt", "abc");
    Ok({"pack", "--output", dir / "z.velka", dir / "a.txt"});
    EXPECT_EQ(dir.Read("z.velka"), hand::Compressed({{"a.txt", "abc"}}));
}

// Every mode of the table, by name and by number: pack writes it, list names
// it, extract gives the files back, and pack's help offers it.
TEST_F(Velka, PackAndListEveryModeByNameOrNumber) {
    // The modes are read from the codec's own table, so a mode added there is tested with no
    // change here.
    dir.Write("a.txt", "abc");
    dir.Write("b.bin", std::string(300000, 'b'));
    const std::string help = Ok({"pack", "--help"});
    for (const arkivo::TMode* m : arkivo::Modes()) {
        const std::string word = std::string(m->name) + " (" + std::to_string(m->code) + ")";
        SCOPED_TRACE(word);
        // The two spaces before and the one after pin the word as an entry of its own in the help,
        // as in "  zlib (1) ", and not as part of a longer text.
        EXPECT_NE(help.find("  " + word + " "), std::string::npos) << help;
        for (const std::string& given : {std::string(m->name), std::to_string(m->code)}) {
            Ok({"pack", "--mode", given, "-o", dir / "m.velka", dir / "a.txt", dir / "b.bin"});
            // The mode is the byte at offset 9: eight letters of signature fill offsets 0 to 7 and
            // the version takes offset 8. The cast matters because char may be signed, and a code
            // above 127 would then compare as negative.
            EXPECT_EQ(static_cast<uint8_t>(dir.Read("m.velka")[9]), m->code);
            const std::string list = Ok({"list", dir / "m.velka"});
            EXPECT_NE(list.find("Mode:        " + word + "\n"), std::string::npos) << list;
            // Name and number get output folders of their own, such as out-zlib and out-1, so
            // files left by one spelling cannot make the other pass.
            Ok({"extract", dir / "m.velka", "-C", dir / ("out-" + given)});
            EXPECT_EQ(dir.Read("out-" + given + "/a.txt"), "abc");
            // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes twice.
            EXPECT_TRUE(dir.Read("out-" + given + "/b.bin") == std::string(300000, 'b'));
        }
    }
    // An unknown mode counts as a usage error, hence status 2 and not 1, and the output file is
    // not created.
    const VelkaResult bad = Run({"pack", "--mode", "lzma", "-o", dir / "x.velka", dir / "a.txt"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--mode takes one of stored, zlib"), std::string::npos) << bad.err;
    EXPECT_FALSE(dir.Exists("x.velka"));
}

TEST_F(Velka, PackNamesMembersFromEverySourceForm) {
    // The names are chosen to pin the sort order: a space (0x20) comes before a dot (0x2E), and a
    // dot before either slash (0x2F, 0x5C). So "a b\c" precedes "a.txt", which precedes "a\z.txt",
    // and the capital Z comes before them all.
    dir.Write("tree/b.txt", "b");
    dir.Write("tree/a/z.txt", "z");
    dir.Write("tree/Z.txt", "Z");
    dir.Write("tree/a.txt", "a");
    dir.Write("tree/a b/c", "c");
    dir.Write("single.bin", "single");
    dir.Write("odd=name.txt", "an existing path is never split");
    // Five source forms in one call: a folder, whose members are named relative to it; a file with
    // a new name after "="; a folder with a prefix; a plain file; and a path that itself contains
    // "=". Sources keep the order of the command line, and sorting happens within each folder.
    Ok({"pack", "-o", dir / "p.velka", "--name", "Traduko", "--description=Priskribo", dir / "tree",
        dir / "single.bin=Velko\\renamed.bin", dir / "tree=Velko\\", dir / "single.bin", dir / "odd=name.txt"});
    const std::string tsv = Ok({"list", dir / "p.velka", "--tsv"});
    // Sizes and pointers are checked elsewhere; here the names and their order.
    std::vector<std::string> names;
    // Takes the text up to the first tab of each line as the member name. The step to the next
    // line relies on every line ending in a newline, the last one too.
    for (size_t at = 0; at < tsv.size();) {
        size_t nl = tsv.find('\n', at);
        names.push_back(tsv.substr(at, tsv.find('\t', at) - at));
        at = nl + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Z.txt", "a b\\c", "a.txt", "a\\z.txt", "b.txt", "Velko\\renamed.bin",
                                               "Velko\\Z.txt", "Velko\\a b\\c", "Velko\\a.txt", "Velko\\a\\z.txt",
                                               "Velko\\b.txt", "single.bin", "odd=name.txt"}));
    const std::string list = Ok({"list", dir / "p.velka"});
    EXPECT_NE(list.find("Name:        Traduko\n"), std::string::npos) << list;
    EXPECT_NE(list.find("Description: Priskribo\n"), std::string::npos) << list;
    EXPECT_NE(list.find("Mode:        zlib (1)\n"), std::string::npos) << list;
    // The tree has five files and is packed twice, and three single files are added: 5 + 1 + 5 + 1
    // + 1 = 13.
    EXPECT_NE(list.find("Members:     13\n"), std::string::npos) << list;
}

#ifndef _WIN32
// A link inside a source folder, to a file or to a folder, in the folder or
// deeper: refused by its own path, and no archive is written.
TEST_F(Velka, PackRefusesALinkInsideASourceFolder) {
    dir.Write("outside/secret.txt", "not for the package");
    // The last case points at nothing. It must be refused as a link all the same, and not be
    // reported as a missing file.
    const struct {
        const char* link;
        const char* to;
    } cases[] = {{"tree/file-link", "outside/secret.txt"},
                 {"tree/sub/folder-link", "outside"},
                 {"tree/dangling", "outside/none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // The tree is built anew so that it holds just the link of this case; one left from the
        // case before could be the one refused.
        fs::remove_all(dir / "tree");
        dir.Write("tree/a.txt", "a");
        dir.Write("tree/sub/b.txt", "b");
        fs::create_symlink(dir / c.to, dir / c.link);
        VelkaResult r = Run({"pack", "-o", dir / "p.velka", dir / "tree"});
        EXPECT_EQ(r.exitCode, 1);
        // rfind with position 0 can match at the very start alone, so this tests that the message
        // begins with the text. The same idiom is used in the tests below.
        EXPECT_EQ(r.err.rfind("velka: " + (dir / c.link) + ": a link inside a source folder is not packed", 0), 0u)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "p.velka"));
    }
    // Named as a source of its own, a link is what the user asked for.
    fs::create_symlink(dir / "outside/secret.txt", dir / "own-link");
    // The target still exists, because the loop above clears the tree folder and leaves the
    // outside folder alone.
    Ok({"pack", "-o", dir / "p.velka", dir / "own-link=x.txt"});
}

// The folder that cannot be read is named, not the source folder above it.
// Run as a user without rights, since root reads every folder.
TEST_F(Velka, PackNamesAnUnreadableSubfolderByItsOwnPath) {
    dir.Write("tree/a.txt", "a");
    dir.Write("tree/deep/locked/b.txt", "b");
    fs::permissions(dir / "tree/deep/locked", fs::perms::none);
    // The child may run as another user, who must still be able to reach the sources, write the
    // archive and leave its captured output. Without these two lines it could be refused at the
    // wrong folder.
    fs::permissions(runs.Path(), fs::perms::all);
    fs::permissions(dir.Path(), fs::perms::all);
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer cannot follow a child whose effective user was dropped.
    if (geteuid() == 0) GTEST_SKIP() << "runs velka as another user";
#endif
    // Only the effective user is changed, and the child inherits it. The real user stays root,
    // which is what allows the switch back. That switch comes before the checks, so that the rest
    // of the test and its cleanup have root's rights again.
    const bool root = geteuid() == 0;
    if (root) ASSERT_EQ(seteuid(65534), 0);
    VelkaResult r = Run({"pack", "-o", dir / "p.velka", dir / "tree"});
    if (root) ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "velka: " + (dir / "tree/deep/locked") + ": Permission denied\n");
}

// Extracting into a folder the user may not write: the system's reason, for
// the folder a member needs and for a file, never "No such file or directory".
TEST_F(Velka, ExtractIntoAnUnwritableFolderGivesTheRealReason) {
    const std::string archive = Archive({{"sub\\f.txt", "f"}, {"g.txt", "g"}});
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(runs.Path(), fs::perms::all);
    fs::permissions(dir.Path(), fs::perms::all);
    // Each case extracts one member by name, so that the two failures stay apart: the first stops
    // at making the folder sub, the second at creating the file itself.
    const struct {
        const char* member;
        std::string error;
    } cases[] = {
        {"sub\\f.txt", "velka: cannot extract \"sub\\f.txt\": cannot make the folders of " + (dir / "locked") +
                           "/sub/f.txt: Permission denied\n"},
        {"g.txt", "velka: g.txt: Cannot create file \"" + (dir / "locked") + "/g.txt\". Permission denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
#if defined(__SANITIZE_ADDRESS__)
        // LeakSanitizer cannot follow a child whose effective user was dropped.
        if (geteuid() == 0) GTEST_SKIP() << "runs velka as another user";
#endif
        const bool root = geteuid() == 0;
        if (root) ASSERT_EQ(seteuid(65534), 0);
        VelkaResult r = Run({"extract", archive, c.member, "-C", dir / "locked"});
        if (root) ASSERT_EQ(seteuid(0), 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.error);
    }
}
#endif

TEST_F(Velka, ListTsvGivesEveryIndexField) {
    // The columns are name, size, compressed size and offset of the data. A stored member has 0 as
    // its compressed size, and the second member starts at 3, right after the three bytes of
    // "abc".
    const std::string archive = Archive({{"a.txt", "abc"}, {"Velko\\e", ""}}, 0);
    EXPECT_EQ(Ok({"list", "--tsv", archive}), "a.txt\t3\t0\t0\nVelko\\e\t0\t0\t3\n");
    // In zlib mode an empty member still takes 8 bytes: two of header, two for an empty final
    // block and four of checksum. The size of the packed "abc" is computed, not written out, and
    // is also the offset of the next member.
    const std::string zlib = Archive({{"a.txt", "abc"}, {"e", ""}}, 1);
    const int32_t csize = static_cast<int32_t>(hand::Zlib("abc").size());
    EXPECT_EQ(Ok({"list", "--tsv", zlib}),
              "a.txt\t3\t" + std::to_string(csize) + "\t0\ne\t0\t8\t" + std::to_string(csize) + "\n");
}

// Texts of a package never reach the terminal raw: the names, the
// description and every member name come out with control characters escaped.
TEST_F(Velka, ListShowsControlCharactersEscaped) {
    // The second name is split into two literals because a hex escape takes in every hex digit
    // that follows: "\x81d" would be read as one escape. The single byte 0x81 in the archive is
    // listed as the two UTF-8 bytes C2 81, each escaped.
    dir.Write("esc.velka", hand::Stored({{"a\x1B[2Jb", "x"},
                                         {"c\x81"
                                          "d",
                                          ""}},
                                        "nomo\x07", "pri\r\n"));
    for (bool tsv : {false, true}) {
        SCOPED_TRACE(tsv ? "tsv" : "table");
        std::vector<std::string> args = {"list", dir / "esc.velka"};
        if (tsv) args.insert(args.begin() + 1, "--tsv");
        const std::string out = Ok(args);
        // The newline is not in this list, as the output needs it to end its lines. The one inside
        // the description is covered by the check for \x0A below.
        for (char c : {'\x1B', '\x07', '\r'}) EXPECT_EQ(out.find(c), std::string::npos) << out;
        EXPECT_NE(out.find("a\\x1B[2Jb"), std::string::npos) << out;
        EXPECT_NE(out.find("c\\xC2\\x81d"), std::string::npos) << out;  // U+0081, a control in Unicode
        // The tab-separated form has no lines for the package name and description, so these are
        // looked for in the table alone.
        if (!tsv) {
            EXPECT_NE(out.find("Name:        nomo\\x07\n"), std::string::npos) << out;
            EXPECT_NE(out.find("Description: pri\\x0D\\x0A\n"), std::string::npos) << out;
        }
    }
}

TEST_F(Velka, CatWritesTheLastMemberOfThatNameByteForByte) {
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 6 bytes up to the line break, 4 with the zero, 2 control or high bytes and 5 for the rest
    // make 17. Line breaks and 0x1A are also what Windows text mode would alter.
    const std::string binary("line\r\nnul\0\x1A\xFF end\n", 17);
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The name x occurs twice with different contents, so the first one being written would
        // show. Velko\x must not be taken for x either.
        const std::string archive = Archive({{"x", "first"}, {"Velko\\x", binary}, {"x", binary + "!"}}, mode);
        EXPECT_EQ(Ok({"cat", archive, "Velko\\x"}), binary);
        EXPECT_EQ(Ok({"cat", archive, "x"}), binary + "!");
        // The lookup is by exact letter case, and a failed one leaves standard output empty, so a
        // caller that redirects it gets no partial data.
        VelkaResult r = Run({"cat", archive, "X"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velka: no member \"X\" in " + archive + "\n");
    }
}

TEST_F(Velka, ExtractMakesFoldersFromBackslashes) {
    const std::string archive =
        Archive({{"Velko\\agordoj.txt", "agordoj"}, {"top.txt", "top"}, {"a\\b\\c.bin", "deep"}, {"top.txt", "later"}});
    // Four members give three files, since the second top.txt replaces the first.
    Ok({"extract", archive, "-C", dir / "all"});
    EXPECT_EQ(Files(dir / "all"), (std::vector<std::string>{"Velko/agordoj.txt", "a/b/c.bin", "top.txt"}));
    EXPECT_EQ(dir.Read("all/a/b/c.bin"), "deep");
    EXPECT_EQ(dir.Read("all/top.txt"), "later");

    // Here the options come before the archive and the folder is given in the long form. A name
    // picked on the command line also yields the last member of that name.
    Ok({"extract", "--directory=" + (dir / "some"), archive, "a\\b\\c.bin", "top.txt"});
    EXPECT_EQ(Files(dir / "some"), (std::vector<std::string>{"a/b/c.bin", "top.txt"}));
    EXPECT_EQ(dir.Read("some/top.txt"), "later");

    // One unknown name fails the whole run before anything is written: top.txt exists in the
    // archive and is listed first, yet it is not extracted.
    VelkaResult r = Run({"extract", archive, "-C", dir / "none", "top.txt", "missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "velka: no member \"missing\" in " + archive + "\n");
    EXPECT_FALSE(fs::exists(dir / "none/top.txt"));
}

#ifndef _WIN32
// Names that differ only in letter case are one file, as Windows finds them:
// the later member replaces the earlier one even before that one is in place,
// on every number of threads.
TEST_F(Velka, ExtractTakesNamesDifferingInLetterCaseForOneFile) {
    // The first member to use a folder or file name sets its spelling on disk: Data and A.txt come
    // from the first entry, Sub from the fourth. Later spellings go to the same places.
    std::vector<std::pair<std::string, std::string>> members = {
        {"Data\\A.txt", "one"}, {"data\\a.TXT", "two"}, {"DATA\\b.txt", "b"}, {"dATA\\Sub\\c.txt", "c"}};
    for (int i = 0; i < 40; ++i) members.push_back({"data\\sub\\f" + std::to_string(i), std::to_string(i)});
    const std::string archive = Archive(members);
    for (const char* jobs : {"1", "4", "16"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(dir / "out");
        Ok({"extract", archive, "-j", jobs, "-C", dir / "out"});
        std::vector<std::string> files = Files(dir / "out");
        // 44 members, of which two are the same file: 43 files. In byte order Data/Sub sorts
        // between Data/A.txt and Data/b.txt, which explains the first, second and last entries
        // checked here.
        ASSERT_EQ(files.size(), 43u);
        EXPECT_EQ(files[0], "Data/A.txt");
        EXPECT_EQ(files[1], "Data/Sub/c.txt");
        EXPECT_EQ(files.back(), "Data/b.txt");
        EXPECT_EQ(dir.Read("out/Data/A.txt"), "two");
        EXPECT_EQ(dir.Read("out/Data/Sub/f39"), "39");
    }
}
#endif

TEST_F(Velka, ExtractRefusesNamesThatLeaveTheFolderAndWritesNothing) {
    // The names cover climbing out with either slash, drive letters with and without a slash,
    // rooted and network paths, Windows device names, a stream suffix, and a final dot or space,
    // which Windows drops. They are refused on every system, not on Windows alone.
    for (const char* bad :
         {"..\\evil.txt", "a/../../evil.txt", "ok\\..\\..\\evil.txt", "C:\\evil.txt", "C:evil.txt", "\\evil.txt",
          "/tmp/evil.txt", "\\\\srv\\share\\evil.txt", "CON", "nul.txt", "x::$DATA", "evil.", "evil "}) {
        SCOPED_TRACE(bad);
        // The good member stands first, so its absence afterwards shows that the names are checked
        // before the first file is written.
        const std::string archive = Archive({{"good.txt", "good"}, {bad, "evil"}});
        fs::remove_all(dir / "out");
        VelkaResult r = Run({"extract", archive, "-C", dir / "out"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("velka: refusing member \"" + std::string(bad) + "\": ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out/good.txt"));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    }
}

// A link below -C's folder, planted before the run or swapped in during it,
// never takes a member outside.
TEST_F(Velka, ExtractNeverWritesThroughALink) {
    fs::create_directories(dir / "out");
    // The folder sub already exists behind the link, so a write that followed the link would
    // succeed and be seen.
    fs::create_directories(dir / "elsewhere/sub");
    if (!MakeSymlink(dir / "elsewhere", dir / "out/link")) GTEST_SKIP() << "no link can be made here";
    const std::string archive = Archive({{"good.txt", "good"}, {"link\\sub\\evil.txt", "evil"}});
    VelkaResult r = Run({"extract", archive, "-C", dir / "out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("velka: refusing member \"link\\sub\\evil.txt\": ", 0), 0u) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere/sub"));
}

#ifndef _WIN32
TEST_F(Velka, ExtractWithAFolderSwappedForALinkNeverWritesOutside) {
    // Many small members in one folder lengthen the time in which a swap can fall between two
    // files.
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 300; ++i) members.emplace_back("sub\\deeper\\f" + std::to_string(i), "x");
    const std::string archive = Archive(members, 0);
    const std::string out = dir / "out", elsewhere = dir / "elsewhere";
    // Both places have a folder called deeper, so the member paths resolve whether sub is the real
    // folder or the link. Otherwise a write through the link could fail merely for want of a
    // folder.
    fs::create_directories(out + "/sub/deeper");
    fs::create_directories(elsewhere + "/deeper");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string sub = out + "/sub", aside = out + "/aside";
        while (!stop) {
            // When the rename fails there is nothing to swap this time, and the loop tries again.
            // After a rename that worked, the link takes the folder's place for a moment before
            // the real folder is moved back.
            if (::rename(sub.c_str(), aside.c_str()) != 0) continue;
            ::symlink(elsewhere.c_str(), sub.c_str());
            std::this_thread::yield();
            ::unlink(sub.c_str());
            ::rename(aside.c_str(), sub.c_str());
        }
    });
    // The result of each run is ignored: whether it succeeds or is refused depends on the moment
    // of the swap. What counts is that nothing arrives in the other folder.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) Run({"extract", archive, "-C", out});
    // The thread uses locals of this test by reference, so it must have ended before they go.
    // Joining first also means that the folder is checked when nothing is changing any more.
    stop = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(elsewhere + "/deeper"));
}
#endif

TEST_F(Velka, ErrorsAreOneLineWithExitStatusOne) {
    dir.Write("not.velka", "this is no archive at all");
    // The explicit length keeps the zero bytes: eight letters of signature, the version byte 9 and
    // nine zeros make 18.
    dir.Write("v9.velka", std::string("KRBVELKA\x09\0\0\0\0\0\0\0\0\0", 18));
    dir.Write("cut.velka", hand::WorkedExample().substr(0, 30));
    // Named through a UTF-8 path: a narrow path would mean the ANSI code page on Windows.
    std::ofstream(fs::path(dir.Path()) / fs::path(u8"\U0001F600.txt")) << "emoji";
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    // Each case pairs a command with a piece of text its message must contain. The package name of
    // 256 characters is one more than the 255 the message gives as the limit.
    const std::vector<Case> cases = {
        {{"list", dir / "absent.velka"}, "Cannot open file \""},
        {{"list", dir / "not.velka"}, "not an archive"},
        {{"list", dir / "v9.velka"}, "version 9"},
        {{"cat", dir / "cut.velka", "a.txt"}, "damaged archive index"},
        {{"pack", "-o", dir / "o.velka", dir / "absent.txt"}, "no such file or folder"},
        {{"pack", "-o", dir / "o.velka", dir / "\xF0\x9F\x98\x80.txt"}, "code page 1252"},
        {{"pack", "-o", dir / "o.velka", "--name", std::string(256, 'n'), dir / "not.velka"}, "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.mentions);
        VelkaResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("velka: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // This must stop the case before the next check. On an empty text size() - 1 wraps around
        // to the value find returns for "not found", and the comparison would pass.
        ASSERT_FALSE(r.err.empty());
        // The first newline is also the last character, so the message is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // None of the failing pack commands above leaves an output file behind.
    EXPECT_FALSE(dir.Exists("o.velka"));
}

TEST_F(Velka, UsageErrorsExitWithStatusTwo) {
    // Status 2 means that the command line itself is wrong, against 1 for a run that fails. The
    // archive names are made up, as the arguments are judged without needing the files. The last
    // two show that a timeout must be a whole number above zero.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"unpack"},
        {"pack", dir / "a.txt"},
        {"pack", "-o", dir / "x.velka"},
        {"pack", "-o"},
        {"pack", "-o", dir / "x.velka", "--frob", dir / "a.txt"},
        {"list"},
        {"list", "a", "b"},
        {"cat", "only-archive"},
        {"extract"},
        {"extract", "a.velka", "-C"},
        {"preview", "a.velka", "-o", dir / "out", "--timeout", "0"},
        {"preview", "a.velka", "-o", dir / "out", "--timeout", "1.5"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(nothing)" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        VelkaResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("velka: ", 0), 0u) << r.err;
    }
}

TEST_F(Velka, HelpComesFromTheCommandTable) {
    const std::string overview = Ok({"--help"});
    // Goes through the program's own table, so a new command is checked as soon as it is listed
    // there.
    for (const velka::Command& c : velka::Commands()) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(overview.find(std::string("  ") + c.name), std::string::npos);
        EXPECT_NE(overview.find(c.summary), std::string::npos);
        EXPECT_EQ(Ok({c.name, "--help"}), c.usage);
        // Asking for help wins over the rest of the line, even where the other arguments would not
        // make a valid command.
        EXPECT_EQ(Ok({c.name, "-o", "x", "-h"}), c.usage);
        EXPECT_EQ(std::string(c.usage).rfind(std::string("Usage: velka ") + c.name, 0), 0u);
    }
}

}  // namespace
