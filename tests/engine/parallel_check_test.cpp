/*
 * Checks that hashing a game folder on several threads gives what hashing one file after another
 * would give. The fixture writes a set of files and keeps their contents in memory, so expected
 * digests come from the contents, not from the code under test. The first three tests call
 * HashExistingFiles directly, for digests, for a digest function passed in and for errors; the
 * last goes through TVelko::CheckInstallDir. Each repeats its checks for every entry of
 * kThreadCounts, with the expectation built once outside that loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/GameFolder.h"
#include "engine/Velko.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;

namespace {

const unsigned kThreadCounts[] = {1, 2, 3, 8, 0};

class ParallelCheck : public testing::Test {
protected:
    TempDir dir;
    // The sizes vary on purpose: a little over 3 MiB, exactly 1 MiB, nothing at all and a few
    // bytes. Names keep the backslash of the package's lists, also where the system separates
    // folders with a slash.
    std::vector<std::pair<std::string, std::string>> files = {
        {"granda.dat", Noise(3 * 1048576 + 5, 1)},
        {"unu-MiB.dat", Noise(1048576, 2)},
        {"malplena", ""},
        {"mapo.dat", "mapo"},
        {"sub\\teksto.txt", "saluton"},
    };

    void SetUp() override {
        for (const auto& f : files) {
            std::string name = f.first;
            for (char& c : name)
                if (c == '\\') c = '/';
            dir.Write("game/" + name, f.second);
        }
        fs::create_directories(fs::path(dir / "game") / "dosierujo");
        for (int i = 0; i < 40; ++i)
            files.emplace_back("m" + std::to_string(i), Noise(static_cast<size_t>(i) * 997, i));
        // The 40 small files were appended last, so files.size() - 40 + i is 5 + i with the five
        // entries above. Their sizes run from 0 to 39 * 997 = 38883 bytes.
        for (int i = 0; i < 40; ++i) dir.Write("game/m" + std::to_string(i), files[files.size() - 40 + i].second);
    }
};

TEST_F(ParallelCheck, DigestsAreThoseOfHashingOneAfterAnother) {
    std::vector<sys::TPlace> paths;
    std::vector<std::string> expected;
    for (const auto& f : files) {
        paths.push_back(JoinGamePath(dir / "game", f.first));
        expected.push_back(Md5Hex(f.second));
    }
    // Entries that name no file: missing, a folder, the folder itself; and a repeat.
    for (const char* name : {"mankas", "dosierujo", ""}) {
        paths.push_back(JoinGamePath(dir / "game", name));
        // An entry without a file keeps its place in the result as an empty text, so results and
        // paths stay aligned by index.
        expected.push_back("");
    }
    paths.push_back(paths.front());
    expected.push_back(expected.front());
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(HashExistingFiles(paths, threads), expected);
    }
}

// The digest given is what hashes each existing file, once, on every thread count.
TEST_F(ParallelCheck, TheGivenDigestHashesEachExistingFileOnce) {
    // Static, so that the lambda can use it without a capture; atomic, because several threads may
    // run the digest at once.
    static std::atomic<int> calls{0};
    TFileDigest sizeAsDigest = [](const sys::TPlace& place) {
        ++calls;
        // The size as text tells an empty file, "0", from a missing one, which stays "".
        return std::to_string(ReadFileBytes(place.Path()).size());
    };
    std::vector<sys::TPlace> paths;
    std::vector<std::string> expected;
    for (const auto& f : files) {
        paths.push_back(JoinGamePath(dir / "game", f.first));
        expected.push_back(std::to_string(f.second.size()));
    }
    paths.push_back(JoinGamePath(dir / "game", "mankas"));
    expected.push_back("");
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        calls = 0;
        EXPECT_EQ(HashExistingFiles(paths, threads, sizeAsDigest), expected);
        // There is one path more than there are calls: the missing file must not reach the digest.
        EXPECT_EQ(calls, static_cast<int>(files.size()));
    }
}

// Files that cannot be opened anywhere in the list: the error is that of the
// first of them in list order, also when a later, larger one fails first.
TEST_F(ParallelCheck, TheFirstUnreadableFileInListOrderRaisesItsError) {
    dir.Write("game/c", "c");
    dir.Write("game/b", "b");
    dir.Write("game/lasta-granda", Noise(2 * 1048576, 9));
    // The exclusive streams stay open until the test ends, so opening these three files for
    // hashing fails on every pass.
    TFileStream holdC(dir / "game/c", FileMode::OpenReadExclusive);
    TFileStream holdB(dir / "game/b", FileMode::OpenReadExclusive);
    TFileStream holdLast(dir / "game/lasta-granda", FileMode::OpenReadExclusive);
    const std::string game = dir / "game";
    // In this list c stands before b, so an error chosen by name instead of by position would be
    // noticed.
    const std::vector<sys::TPlace> paths = {JoinGamePath(game, "granda.dat"), JoinGamePath(game, "mankas"),
                                            JoinGamePath(game, "c"),          JoinGamePath(game, "mapo.dat"),
                                            JoinGamePath(game, "b"),          JoinGamePath(game, "lasta-granda")};
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        try {
            HashExistingFiles(paths, threads);
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& e) {
            const std::string text = e.what();
            // The closing quote ties the match to the end of the quoted path; neither b" nor
            // lasta-granda" contains it.
            EXPECT_NE(text.find("c\""), std::string::npos) << text;
        }
    }
}

// Through the installer object: result, Uninstall and the error do not depend
// on how many threads hash.
TEST_F(ParallelCheck, FolderCheckIsTheSameForEveryThreadCount) {
    std::string list;
    for (const auto& f : files) list += f.first + " = " + Md5Hex(f.second) + "\r\n";
    dir.Write("game/forigo.velka", "x");
    struct Case {
        const char* name;
        std::string list;
        bool passes;
    } cases[] = {
        {"AllMatch", list, true},
        {"OneDiffers", list + "mapo.dat = " + Md5Hex("alia") + "\r\n", false},
        {"OneMissing", "mankas = " + Md5Hex("") + "\r\n" + list, false},
    };
    for (const Case& c : cases) {
        testpkg::Package p = testpkg::Package::Minimal("requiredfiles = dosieroj.txt\r\nuninstallfile = forigo.velka");
        p.Set("Velko\\dosieroj.txt", c.list);
        p.Write(dir / "datumoj.velka");
        // Destroyed at the end of each case, before the next package is written to the same path.
        auto v = std::make_unique<TVelko>(dir / "datumoj.velka");
        for (unsigned threads : kThreadCounts) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            v->CheckThreads = threads;
            // Cleared before each pass, so the true expected below has to come from this call.
            v->Uninstall = false;
            // The folder holds the uninstall archive: accepted whatever its files say.
            TInstallDirReport report;
            EXPECT_TRUE(v->CheckInstallDir(dir / "game", report));
            EXPECT_EQ(report.Passed, c.passes);
            EXPECT_TRUE(v->Uninstall);
        }
    }

    testpkg::Package p = testpkg::Package::Minimal("requiredfiles = dosieroj.txt\r\nuninstallfile = forigo.velka");
    // The missing file comes first, yet the locked mapo.dat further down must still raise its
    // error; a failed entry does not end the check early.
    p.Set("Velko\\dosieroj.txt", "mankas = 00\r\n" + list);
    p.Write(dir / "datumoj.velka");
    TVelko v(dir / "datumoj.velka");
    TFileStream holder(dir / "game/mapo.dat", FileMode::OpenReadExclusive);
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE("locked, threads " + std::to_string(threads));
        v.CheckThreads = threads;
        // Set beforehand to show that a call that throws leaves the flag as it was.
        v.Uninstall = true;
        EXPECT_THROW((void)v.CheckInstallDir(dir / "game"), EFOpenError);
        EXPECT_TRUE(v.Uninstall);
    }
}

}  // namespace
