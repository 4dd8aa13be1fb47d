// An install or removal that is killed, fails or runs out of disk space puts
// the game folder back as it was before the run, file by file; a second run on
// a folder that a run holds is refused at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/Journal.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/common/TmpfsMount.h"
#include "tests/engine/TestPackage.h"
#include "tests/velka/RunVelka.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

// Every command kind, files replaced, moved and deleted, new folders in new folders.
const char* kInstall =
    "progressmessage Preparas...\n"
    "makedir novo\n"
    "makedir novo\\sub\n"
    "makedir datumoj\n"  // there already: fails silently
    "extract t\\a.txt : novo\\a.txt\n"
    "extract t\\b.txt : novo\\sub\\b.txt\n"
    "extract t\\c.txt : ludo.cfg\n"
    "extract t\\c2.txt : ludo.cfg\n"
    "filemove datumoj\\mapo.dat : datumoj\\mapo.dat.orig\n"
    "extract t\\d.txt : datumoj\\mapo.dat\n"
    "filedelete forigebla.txt\n"
    "filedelete mankas.txt\n"
    "deletedir malplena\n"
    "deletedir datumoj\n"  // not empty: stays
    "allowcancel false\n"
    "makedir datumoj\\eo\n"
    "extract t\\granda.bin : datumoj\\eo\\granda.bin\n"
    "filemove novo\\a.txt : novo\\sub\\a.txt\n"
    "filedelete novo\\sub\\b.txt\n"
    "extract t\\e.txt : datumoj\\eo\\e.txt\n"
    "extract t\\mankas : datumoj\\eo\\nenio.txt\n"
    "filemove datumoj\\teksto.txt : datumoj\\eo\\teksto.txt\n"
    "extract t\\f.txt : datumoj\\teksto.txt\n"
    "filedelete datumoj\\eo\\teksto.txt\n"
    "progressmessage Preskau...\n"
    "allowcancel true\n"
    "extract t\\a.txt : novo\\sub\\a.txt\n"
    "extract forigo.velka : forigo.velka\n"
    "progressmessage Preta.\n";

const char* kRemoval =
    "allowcancel false\n"
    "filedelete datumoj\\eo\\e.txt\n"
    "filedelete datumoj\\eo\\granda.bin\n"
    "deletedir datumoj\\eo\n"
    "filedelete datumoj\\mapo.dat\n"
    "filemove datumoj\\mapo.dat.orig : datumoj\\mapo.dat\n"
    "filedelete novo\\sub\\a.txt\n"
    "deletedir novo\\sub\n"
    "deletedir novo\n"
    "extract t\\c.txt : ludo.cfg\n"
    "filemove ludo.cfg : ludo-eo.cfg\n"
    "extract t\\forigebla.txt : forigebla.txt\n"
    "makedir malplena\n"
    "filedelete forigo.velka\n"
    "progressmessage Forigita.\n";

// Runs flush their journal at every record; in memory that costs nothing, so
// the many runs of these tests stay fast. What they check is the same.
std::string FastRoot() {
#ifndef _WIN32
    if (fs::is_directory("/dev/shm")) return "/dev/shm";
#endif
    return fs::temp_directory_path().string();
}

class Rollback : public testing::Test {
protected:
    TempDir dir{FastRoot()}, runs;
    std::string package = dir / "datumoj.velka";
    std::string game = dir / "ludo";

    void SetUp() override { Populate(game); }

    void Populate(const std::string& at) {
        fs::create_directories(at + "/datumoj");
        fs::create_directories(at + "/malplena");
        Write(at + "/ludo.cfg", "lingvo = angla\n");
        Write(at + "/ludo.exe", Noise(20000, 7));
        Write(at + "/forigebla.txt", "forigu min");
        Write(at + "/datumoj/mapo.dat", Noise(5000, 8));
        Write(at + "/datumoj/teksto.txt", "Hello");
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void MakePackage(const std::string& install, const std::string& removal, size_t bigSize = 300000) {
        testpkg::Package forigo;
        forigo.Set("forigo.txt", removal);
        testpkg::Package p =
            testpkg::Package::Minimal("uninstallfile = forigo.velka\nrequiredfiles = false\n", install);
        for (const char* name : {"a", "b", "c", "c2", "d", "e", "f"})
            p.Set(std::string("t\\") + name + ".txt", std::string("nova ") + name);
        p.Set("t\\forigebla.txt", "forigu min");
        p.Set("t\\granda.bin", Noise(bigSize, 9));
        p.Set("forigo.velka", forigo.Bytes(dir / "forigo.tmp"));
        p.Write(package);
    }

    VelkaResult Run(const std::vector<std::string>& args) { return RunVelka(args, runs.Path()); }
};

TEST_F(Rollback, KilledAfterAnyLineTheNextCommandRestoresTheFolder) {
    MakePackage(kInstall, kRemoval);
    const Tree before = SnapshotTree(game);
    for (const char* command : {"install", "uninstall"}) {
        const bool install = std::string(command) == "install";
        // The removal starts from what the last install below left.
        const Tree start = SnapshotTree(game);
        const char* script = install ? kInstall : kRemoval;
        const int lines = static_cast<int>(std::count(script, script + std::strlen(script), '\n'));
        // Under Wine every process takes long: there a sample of the lines.
#ifdef _WIN32
        const int stride = 5;
#else
        const int stride = 1;
#endif
        for (int line = 1; line <= lines; line += stride) {
            SCOPED_TRACE(std::string(command) + " killed after line " + std::to_string(line));
            SetEnv("VELKA_TEST_KILL_AT", std::to_string(line));
            const VelkaResult killed = Run({command, package, game});
            SetEnv("VELKA_TEST_KILL_AT", "");
            ASSERT_NE(killed.exitCode, 0);
            // Any command on the folder undoes the interrupted run first.
            const VelkaResult next = line % 2 ? Run({"check", package, game}) : Run({"hash", game, "ludo.cfg"});
            EXPECT_EQ(next.exitCode, 0) << next.err;
            const std::string said = std::string("an interrupted ") + (install ? "install" : "removal");
            EXPECT_NE(next.err.find(said), std::string::npos) << next.err;
            if (line % 2) {
                EXPECT_NE(next.out.find("interrupted run rolled back"), std::string::npos) << next.out;
            }
            ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), start), "");
        }
        // Not killed, the run does its work.
        ASSERT_EQ(Run({command, package, game}).exitCode, 0);
        ASSERT_NE(SnapshotDifferences(SnapshotTree(game), start), "");
    }
}

#ifndef _WIN32
// Also inside a line: between each record and its change and after it.
TEST_F(Rollback, KilledAtAnyStepOfALineOrOfTheRecoveryTheFolderComesBack) {
    MakePackage(kInstall, kRemoval, 3000);
    const Tree before = SnapshotTree(game);
    ASSERT_EQ(Run({"install", package, game}).exitCode, 0);
    const Tree installed = SnapshotTree(game);
    ASSERT_EQ(Run({"uninstall", package, game}).exitCode, 0);
    fs::remove_all(game);
    Populate(game);
    bool committed = false;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("install killed at step " + std::to_string(step));
        SetEnv("VELKA_TEST_KILL_STEP", std::to_string(step));
        const VelkaResult killed = Run({"install", package, game});
        // The recovery is killed at the same step, when it has that many.
        Run({"check", package, game});
        SetEnv("VELKA_TEST_KILL_STEP", "");
        const VelkaResult next = Run({"check", package, game});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        // Killed once the run had recorded its end, it stays installed.
        if (!committed && SnapshotDifferences(SnapshotTree(game), installed).empty()) committed = true;
        ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), committed ? installed : before), "");
        if (killed.exitCode == 0) {
            ASSERT_GT(step, 40);
            break;  // past the last step: the install finished
        }
        if (committed) {
            fs::remove_all(game);
            Populate(game);
        }
    }
}
#endif

TEST_F(Rollback, AFailingInstallIsUndoneAndSaysSo) {
    // The last extract writes where a folder is.
    MakePackage(std::string(kInstall) + "extract t\\a.txt : datumoj\n", kRemoval);
    const Tree before = SnapshotTree(game);
    const VelkaResult r = Run({"install", package, game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("datumoj"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the game folder is restored"), std::string::npos) << r.err;
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
}

TEST_F(Rollback, ASecondRunOnAHeldFolderIsRefusedAtOnce) {
    MakePackage(kInstall, kRemoval);
    ASSERT_EQ(Run({"install", package, game}).exitCode, 0);
    const Tree installed = SnapshotTree(game);
    {
        // Another program's run: the wizard's, or a velka that is still working.
        TRunJournal other(game, journal::TRunKind::Install);
        for (const char* command : {"install", "uninstall", "check"}) {
            SCOPED_TRACE(command);
            const VelkaResult r = Run({command, package, game});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("Alia instalado"), std::string::npos) << r.err;
            // The folder is named (the Windows build writes it with its own separators).
            EXPECT_NE(r.err.find(fs::path(dir.Path()).filename().string()), std::string::npos) << r.err;
        }
        other.Commit();
    }
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), installed), "");
    EXPECT_EQ(Run({"uninstall", package, game}).exitCode, 0);
}

#ifndef _WIN32
TEST_F(Rollback, DiskFullDuringAnInstallNamesTheFileAndRestoresTheFolder) {
    const std::string small = dir / "malgranda";
    TTmpfsMount mount(small, 512 * 1024);
    if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
    const std::string game2 = small + "/ludo";
    Populate(game2);
    // More than the disk holds, after the files that fit.
    MakePackage(kInstall, kRemoval, 2 * 1024 * 1024);
    const Tree before = SnapshotTree(game2);
    const VelkaResult r = Run({"install", package, game2});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the game folder is restored"), std::string::npos) << r.err;
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game2), before), "");
    // And the folder takes an install that fits.
    MakePackage(kInstall, kRemoval, 1000);
    EXPECT_EQ(Run({"install", package, game2}).exitCode, 0);
}
#endif

}  // namespace
