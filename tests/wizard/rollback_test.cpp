// The wizard and an interrupted, failed or concurrent run: a folder that a
// killed run left is put back before it is checked, at start too, and the user
// told; a removal that fails says the game was restored; a folder another run
// holds is refused with that run's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Journal.h"
#include "platform/ReplacingFile.h"
#include "tests/common/Links.h"
#include "tests/wizard/WizardFixture.h"

namespace wiz {
namespace {

constexpr const char* kRestored = "La ludo estis restarigita.";

struct Killed {};

class WizardRollback : public WizardTest {
protected:
    // What an install killed half-way leaves: a new folder, a new file in it,
    // the game's program put aside.
    void LeaveKilledInstall() {
        int points = 0;
        try {
            TRunJournal j(gameDir, journal::TRunKind::Install);
            EXPECT_TRUE(j.MakeDir("traduko"));
            j.BeforeExtract("traduko\\teksto.txt", ".velko-0a1b2c3d4e");
            std::ofstream(gameDir + "/traduko/teksto.txt", std::ios::binary) << "Saluton";
            j.Step = [&points] {
                if (++points == 2) throw Killed{};
            };
            (void)j.Delete(kGameExe);  // killed inside
            (void)j.MakeDir("alia");
        } catch (const Killed&) {}
        ASSERT_FALSE(std::filesystem::exists(gameDir + "/" + kGameExe));
    }
    static bool EndsWith(const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }
};

// The folder from the registry at start, or one picked later.
class KilledRunFound : public WizardRollback, public ::testing::WithParamInterface<bool> {
protected:
};

TEST_P(KilledRunFound, IsUndoneBeforeTheFolderIsCheckedAndTheUserTold) {
    const bool atStart = GetParam();
    const auto original = GameFiles();
    LeaveKilledInstall();
    if (atStart) RegistryNames(gameDir);
    Start(Package());
    if (!atStart) Browse(gameDir);
    ASSERT_EQ(ui->MessageBoxes.size(), 1u);
    EXPECT_EQ(ui->MessageBoxes[0].Caption, "Eraro!");
    EXPECT_EQ(ui->MessageBoxes[0].Text,
              "La antaŭa instalado aŭ forigo en ĉi tiu dosierujo estis interrompita.\r\n" + std::string(kRestored));
    EXPECT_EQ(ui->ErrorBoxes.size(), 0u);
    EXPECT_EQ(GameFiles(), original);
    // The folder as it was passes the check.
    EXPECT_TRUE(MainForm->Ready);
    EXPECT_TRUE(F().Button2.Enabled());
    EXPECT_EQ(F().Button2.Caption(), "Plu >");
}

INSTANTIATE_TEST_SUITE_P(Where, KilledRunFound, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "AtStart" : "Picked"); });

TEST_F(WizardRollback, AFailedRemovalSaysTheGameWasRestored) {
    PutInstallation();
    Archive p = Package();
    Start(p);
    Browse(gameDir);
    const auto installed = GameFiles();
    // A removal that deletes, then fails to write into a folder that is not there.
    temp.Write(
        "game/" + std::string(kUninstallFile),
        RemovalArchiveBytes(temp / "forigo.scratch", Lines({"filedelete traduko\\teksto.txt", "deletedir traduko",
                                                            "extract traduko\\menuo.txt : mankas\\menuo.txt"})));
    const auto withNewArchive = GameFiles();
    ui->QueueConfirm(true);
    ASSERT_TRUE(ui->Click(F().Button2));
    ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
    EXPECT_EQ(ui->ErrorBoxes[0].Text.rfind("Cannot create file \"", 0), 0u) << ui->ErrorBoxes[0].Text;
    EXPECT_TRUE(EndsWith(ui->ErrorBoxes[0].Text, std::string("\r\n\r\n") + kRestored)) << ui->ErrorBoxes[0].Text;
    EXPECT_EQ(GameFiles(), withNewArchive);
    EXPECT_NE(installed, withNewArchive);
}

// Between the folder check and the click that starts the install, another
// process swaps the game folder for a link to another folder: the run is
// refused with why, and neither folder changes.
TEST_F(WizardRollback, AFolderSwappedAfterItsCheckIsRefusedAtTheRunsStart) {
    const std::string elsewhere = temp / "elsewhere", link = temp / "game-link";
    std::filesystem::create_directories(elsewhere);
    if (!MakeSymlink(elsewhere, link) || !ExchangeNames(gameDir, link) || !ExchangeNames(gameDir, link))
        GTEST_SKIP() << "no link or exchange can be made here";
    Start(Package());
    Browse(gameDir);
    ASSERT_TRUE(F().Ready);
    const auto original = GameFiles();
    ASSERT_TRUE(ui->Click(F().Button2));  // the readme
    ASSERT_TRUE(ExchangeNames(gameDir, link));
    ui->Click(F().Button2);
    ASSERT_TRUE(ExchangeNames(gameDir, link));
    ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
    EXPECT_NE(ui->ErrorBoxes[0].Text.find("ne plu estas tiu, kiu estis kontrolita"), std::string::npos)
        << ui->ErrorBoxes[0].Text;
    EXPECT_EQ(GameFiles(), original);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(WizardRollback, AFolderAnotherRunHoldsIsRefusedWithItsReason) {
    Start(Package());
    {
        TRunJournal other(gameDir, journal::TRunKind::Install);
        Browse(gameDir);
        ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
        EXPECT_NE(ui->ErrorBoxes[0].Text.find("Alia instalado"), std::string::npos) << ui->ErrorBoxes[0].Text;
        EXPECT_EQ(ui->MessageBoxes.size(), 0u);  // not also "no game files here"
        EXPECT_FALSE(MainForm->Ready);
        EXPECT_FALSE(F().Button2.Enabled());
        other.Commit();
    }
    // Once that run is over, the same folder is taken.
    Browse(gameDir);
    EXPECT_TRUE(MainForm->Ready);
    EXPECT_TRUE(F().Button2.Enabled());
}

}  // namespace
}  // namespace wiz
