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
                      "La traduko estas forigita.\r\n\r\n\xC4\x88i tiuj dosieroj \xC5\x9D" "an\xC4\x9Di\xC4\x9Dis post "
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

}  // namespace
}  // namespace wiz
