// A removal after a game update: the finish page names the files it left.
#include <gtest/gtest.h>

#include <string>

#include "platform/Md5.h"
#include "tests/wizard/WizardFixture.h"

namespace wiz {
namespace {

TEST_F(WizardTest, TheFinishTextNamesTheFilesARemovalLeft) {
    for (const bool updated : {false, true}) {
        SCOPED_TRACE(updated ? "after an update" : "no update");
        PutInstallation();
        temp.Write("game/forigo.velka.md5", "traduko\\teksto.txt = " + Md5Hex("Saluton, mondo!") + "\r\n");
        if (updated) temp.Write("game/traduko/teksto.txt", "Hello, world! (version 2)");
        RegistryNames(gameDir);
        Start(Package());
        ASSERT_TRUE(V().Uninstall);
        ui->QueueConfirm(true);
        ASSERT_TRUE(ui->Click(F().Button2));
        ASSERT_TRUE(MainForm->Finished);
        if (updated) {
            EXPECT_EQ(F().FinishDescription.Caption(),
                      "La traduko estas forigita.\r\n\r\nĈi tiuj dosieroj ŝanĝiĝis post "
                      "la instalo kaj restis: traduko\\teksto.txt");
            EXPECT_EQ(temp.Read("game/traduko/teksto.txt"), "Hello, world! (version 2)");
        } else {
            EXPECT_EQ(F().FinishDescription.Caption(), "La traduko estas forigita.");
            EXPECT_FALSE(temp.Exists("game/traduko/teksto.txt"));
        }
        EXPECT_FALSE(temp.Exists("game/forigo.velka.md5"));
        ui.reset();
    }
}

// A game update that changed a listed game file as well as a translated one:
// the folder fails the file check, yet holds the translation, so the wizard
// offers its removal, proposed from the registry or picked, and the removal
// leaves the updated files, names them and leaves nothing of its own.
TEST_F(WizardTest, AfterAGameUpdateThatChangedAListedFileTheRemovalIsStillOffered) {
    for (const bool picked : {false, true}) {
        SCOPED_TRACE(picked ? "picked" : "proposed");
        PutInstallation();
        temp.Write("game/forigo.velka.md5", "traduko\\teksto.txt = " + Md5Hex("Saluton, mondo!") + "\r\n");
        temp.Write("game/" + std::string(kGameExe), "the game itself, version 2");
        temp.Write("game/traduko/teksto.txt", "Hello, world! (version 2)");
        if (!picked) RegistryNames(gameDir);
        Start(Package());
        if (picked) {
            EXPECT_FALSE(MainForm->Ready);
            Browse(gameDir);
            EXPECT_TRUE(ui->MessageBoxes.empty());
        }
        ASSERT_TRUE(MainForm->Ready);
        ASSERT_TRUE(V().Uninstall);
        EXPECT_EQ(MainForm->InstallDir, gameDir);
        EXPECT_EQ(F().Button2.Caption(), "Forigi");
        EXPECT_TRUE(F().Button2.Enabled());
        ui->QueueConfirm(true);
        ASSERT_TRUE(ui->Click(F().Button2));
        ASSERT_TRUE(MainForm->Finished);
        EXPECT_NE(F().FinishDescription.Caption().find("restis: traduko\\teksto.txt"), std::string::npos)
            << F().FinishDescription.Caption();
        const std::map<std::string, std::string> expected = {
            {kGameExe, "the game itself, version 2"},
            {"traduko", "<dir>"},
            {"traduko/teksto.txt", "Hello, world! (version 2)"},
        };
        EXPECT_EQ(GameFiles(), expected);
        ui.reset();
        RegistryNames("");
        temp.Write("game/" + std::string(kGameExe), kGameExeBytes);
        std::filesystem::remove_all(temp / "game/traduko");
    }
}

}  // namespace
}  // namespace wiz
