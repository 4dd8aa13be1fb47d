// An `extract` line that cannot write its target: the disk fills up while the
// member is written, the target is read-only, or another handle holds it
// without sharing. The error leaves the run at that line, the old file stays
// byte for byte, and no temporary file is left in the game folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/Velko.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "tests/archive/EveryMode.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/common/TmpfsMount.h"
#include "tests/engine/HeadlessRun.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = Noise(100 * 1024, 1);

class ExtractFaults : public testing::TestWithParam<int>, protected THeadlessRun {
protected:
    TempDir dir;
    std::string game = dir / "game";
    std::unique_ptr<TVelko> velko;

    // A package whose install script writes a 2 MiB member over old.dat and then
    // makes a folder, so a run that goes on past the failure shows.
    TVelko& Load() {
        testpkg::Package p = testpkg::Package::Minimal("", "extract granda : old.dat\nmakedir after\n");
        p.compression = static_cast<uint8_t>(GetParam());
        p.Set("granda", Noise(2 * 1024 * 1024, 2));
        p.Write(dir / "datumoj.velka");
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        return *velko;
    }

    void PutOld() {
        fs::create_directories(game);
        dir.Write("game/old.dat", kOld);
    }

    // The failed run: stopped at its first line, not finished.
    template <class E>
    void ExpectStopped(TVelko& v, const char* expectedStart) {
        try {
            Install(v, game);
            ADD_FAILURE() << "the run went through";
        } catch (const E& e) {
            EXPECT_EQ(std::string(e.what()).rfind(expectedStart, 0), 0u) << e.what();
        }
        EXPECT_FALSE(outcome.Finished);
    }

    // The old file byte for byte, and nothing beside it.
    void ExpectUntouched() {
        EXPECT_TRUE(dir.Read("game/old.dat") == kOld) << "old.dat changed";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(game)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"old.dat"}) << "a temporary or the next line's folder is there";
    }

    template <class E>
    void ExpectStoppedAndUntouched(TVelko& v, const char* expectedStart) {
        ExpectStopped<E>(v, expectedStart);
        ExpectUntouched();
    }
};

TEST_P(ExtractFaults, DiskFullWhileWriting) {
    TTmpfsMount mount(game, 1024 * 1024);
    if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
    PutOld();
    TVelko& v = Load();
    // The target the user knows and the system's reason, not the temporary.
    const std::string expected =
        "Cannot write file \"" + sys::ExpandFileName(game + "/old.dat") + "\". " + SysErrorMessage(ENOSPC);
    ExpectStoppedAndUntouched<EWriteError>(v, expected.c_str());
    // The space the temporary took is free again: a file that fits goes in.
    TReplacingFile f(game + "/old.dat");
    const std::string fits(512 * 1024, 'f');
    f.Write(fits.data(), fits.size());
    f.Commit();
    EXPECT_TRUE(dir.Read("game/old.dat") == fits) << "old.dat does not hold the new content";
}

TEST_P(ExtractFaults, ReadOnlyTarget) {
    PutOld();
    fs::permissions(fs::path(game) / "old.dat",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TVelko& v = Load();
    ExpectStoppedAndUntouched<EFCreateError>(v, "Cannot create file \"");
    EXPECT_EQ(fs::status(fs::path(game) / "old.dat").permissions() & fs::perms::owner_write, fs::perms::none);
}

// Held by a second handle that shares nothing (on POSIX our streams' lock
// stands for it).
TEST_P(ExtractFaults, LockedTarget) {
    PutOld();
    TVelko& v = Load();
    {
        TFileStream holder(game + "/old.dat", FileMode::OpenReadExclusive);
        ExpectStopped<EFCreateError>(v, "Cannot create file \"");
    }
    ExpectUntouched();  // read once the holder lets go
    // Once the handle is gone the same run goes through.
    velko.reset();
    TVelko& again = Load();
    EXPECT_TRUE(Install(again, game).Finished);
    EXPECT_EQ(fs::file_size(fs::path(game) / "old.dat"), 2u * 1024 * 1024);
    EXPECT_TRUE(dir.Temporaries("game").empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ExtractFaults, everymode::All(), everymode::Name);

}  // namespace
