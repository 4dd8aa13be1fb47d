// Where the wizard finds the game at start when the registry gives no passing
// folder, and what its warning says about a folder that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameFinder.h"
#include "platform/FolderList.h"
#include "tests/common/Links.h"
#include "tests/wizard/WizardFixture.h"

namespace wiz {
namespace {

// Starts the wizard against a temporary store folder and a test registry, then checks which folder
// it proposes, whether it becomes ready and what a refused folder's warning says. The fixture lays
// down the game file and the store's registry value before a start and points the store search at
// the same registry object. A package takes part in that search through a "gogid" setting, which
// the tests append to the full settings. Expected store paths pass through
// sys::ResolvedFolderPath, because the form names the folder that way. The last test browses to
// prepared folders instead, to reach the file check's message.
const std::string kFolderRefused = "En la montrita dosierujo dosieroj de la ludo ne estis trovitaj!";
// The last part of the key is the id the tests pass as "gogid"; the two must stay equal for the
// look-up to reach this entry.
const char* kGogKey = "SOFTWARE\\GOG.com\\Games\\1207";

class GameFindingTest : public WizardTest {
protected:
    const std::string storeDir = temp / "GOG Games/Ludo";
    const std::string elsewhere = temp / "elsewhere";

    void SetUp() override {
        WizardTest::SetUp();
        // This folder exists but holds no game file, so it fails the check for its content and not
        // for being absent.
        std::filesystem::create_directories(elsewhere);
        temp.Write("GOG Games/Ludo/" + std::string(kGameExe), kGameExeBytes);
        registry.SetText(reg::kLocalMachine, kGogKey, "path", storeDir);
        // The store look-ups read the test's registry, never the machine.
        SetHostGameSearch([this] {
            TGameSearch s;
            // The fixture owns the registry, so the shared pointer gets a deleter that does
            // nothing; a normal one would delete a member object. The path function hands paths
            // back unchanged.
            s.Windows.push_back({"", std::shared_ptr<TRegistrySource>(&registry, [](TRegistrySource*) {}),
                                 [](const std::string& p) { return p; }, ""});
            return s;
        });
    }
    // The search function captures this fixture, so it is replaced before the object goes away;
    // otherwise a later start could call into a destroyed test.
    void TearDown() override {
        WizardTest::TearDown();
        SetHostGameSearch({});
    }
};

TEST_F(GameFindingTest, AStoreFolderIsProposedOnlyWhenTheRegistryGivesNoPassingOne) {
    struct Case {
        const char* name;
        bool withGogId;
        const char* registry;  // "" none, "game", "elsewhere"
        std::string proposed;  // "" none
        // Kept apart from the proposed folder because the two can differ: in the last row nothing
        // is proposed, yet the picker opens at the failing registry folder.
        std::string pickerAt;
    };
    // As the system names it (on Windows, with its own separators).
    const std::string store = sys::ResolvedFolderPath(storeDir);
    const Case cases[] = {
        {"no registry value", true, "", store, store},
        {"registry folder fails", true, "elsewhere", store, store},
        {"registry folder passes", true, "game", gameDir, gameDir},
        {"old package, no store id", false, "", "", ""},
        {"old package, registry folder fails", false, "elsewhere", "", elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry lives through all the rows, so the last row's value has to go first.
        // Without this the passing folder of row three would still be there in row four, which
        // expects none.
        registry.values.erase({reg::kLocalMachine, kRegPath, kRegValue});
        if (std::string(c.registry) == "game") RegistryNames(gameDir);
        if (std::string(c.registry) == "elsewhere") RegistryNames(elsewhere);
        Settings s = FullSettings();
        if (c.withGogId) s.push_back({"gogid", "1207"});
        Start(Package(s));
        EXPECT_TRUE(ui->MessageBoxes.empty());
        EXPECT_TRUE(ui->ErrorBoxes.empty());
        EXPECT_EQ(MainForm->Ready, !c.proposed.empty());
        EXPECT_EQ(MainForm->InstallDir, c.proposed);
        // With nothing proposed the box keeps the text it was built with.
        EXPECT_EQ(F().GamePathEdit.Text(), c.proposed.empty() ? "Vojo de instalo" : c.proposed);
        EXPECT_EQ(F().Button2.Enabled(), !c.proposed.empty());
        EXPECT_EQ(F().SelectGameDirDialog.DefaultFolder(), c.pickerAt);
        ui.reset();
    }
}

// The registry still names the store folder, which now lacks its game file. Unlike a failing
// folder from the game's own registry value, it does not even become the picker's starting point.
TEST_F(GameFindingTest, AStoreFolderThatFailsIsPassedOverSilently) {
    std::filesystem::remove(storeDir + "/" + kGameExe);
    Settings s = FullSettings();
    s.push_back({"gogid", "1207"});
    Start(Package(s));
    EXPECT_TRUE(ui->MessageBoxes.empty());
    EXPECT_FALSE(MainForm->Ready);
    EXPECT_EQ(F().SelectGameDirDialog.DefaultFolder(), "");
}

// The store's folder lies behind a link (a library reached through one): it
// is proposed, checked and written as the system resolves it, never by the
// link's path.
TEST_F(GameFindingTest, AStoreFolderReachedThroughALinkIsNamedAsTheSystemResolvesIt) {
    const std::string link = temp / "GOG link";
    if (!MakeSymlink(temp / "GOG Games", link)) GTEST_SKIP() << "no link can be made here";
    registry.SetText(reg::kLocalMachine, kGogKey, "path", link + "/Ludo");
    const std::string real = sys::ResolvedFolderPath(storeDir);
    // If the path could not be resolved, an empty string on both sides would let the comparisons
    // below pass without proving anything.
    ASSERT_FALSE(real.empty());
    Settings s = FullSettings();
    s.push_back({"gogid", "1207"});
    Start(Package(s));
    EXPECT_TRUE(MainForm->Ready);
    EXPECT_EQ(MainForm->InstallDir, real);
    EXPECT_EQ(F().GamePathEdit.Text(), real);
    EXPECT_EQ(F().SelectGameDirDialog.DefaultFolder(), real);
}

// After a game update the store's folder fails the file check, but it holds
// the translation: it is proposed, for its removal.
TEST_F(GameFindingTest, AStoreFolderThatHoldsTheTranslationIsProposedForItsRemoval) {
    // Other bytes than kGameExeBytes make the file check fail, so only the removal archive written
    // next can get the folder proposed.
    temp.Write("GOG Games/Ludo/" + std::string(kGameExe), "the game itself, version 2");
    temp.Write("GOG Games/Ludo/" + std::string(kUninstallFile),
               RemovalArchiveBytes(temp / "forigo.scratch", Lines(UndoLines())));
    Settings s = FullSettings();
    s.push_back({"gogid", "1207"});
    Start(Package(s));
    EXPECT_TRUE(ui->MessageBoxes.empty());
    EXPECT_TRUE(MainForm->Ready);
    EXPECT_TRUE(V().Uninstall);
    EXPECT_EQ(MainForm->InstallDir, sys::ResolvedFolderPath(storeDir));
    EXPECT_EQ(F().Button2.Caption(), "Forigi");
}

TEST_F(GameFindingTest, TheWarningNamesUpToTenFilesThatAreMissingOrDiffer) {
    struct Case {
        const char* name;
        int differing, missing;
        std::string expected;
    };
    // The last two rows start with empty expectations, which the loops below fill in by index; a
    // row put in before them would shift those indexes.
    std::vector<Case> cases = {
        {"one missing", 0, 1, "\r\n\r\nmankas: f00.dat"},
        {"both kinds", 1, 2, "\r\n\r\nmalsamas: f00.dat\r\nmankas: f01.dat\r\nmankas: f02.dat"},
        {"ten", 0, 10, ""},
        {"thirteen", 3, 10, ""},
    };
    for (int i = 0; i < 10; ++i)
        cases[2].expected += (i ? "\r\n" : "\r\n\r\n") + ("mankas: f0" + std::to_string(i) + ".dat");
    // With 3 differing and 10 missing files, f00 to f02 are listed as differing and f03 to f09 as
    // missing. That makes ten lines, and the other three files appear only as a count.
    for (int i = 0; i < 10; ++i)
        cases[3].expected += (i ? "\r\n" : "\r\n\r\n") + std::string(i < 3 ? "malsamas: " : "mankas: ") +
                             (i < 10 ? "f0" : "f") + std::to_string(i) + ".dat";
    cases[3].expected += "\r\n... kaj 3 pliaj";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp / ("pick-" + std::string(c.name));
        // The game file is listed and written with matching bytes, so it adds no line to the
        // warning and only the numbered files count.
        std::vector<std::string> list{std::string(kGameExe) + " = " + Md5Hex(kGameExeBytes)};
        temp.Write("pick-" + std::string(c.name) + "/" + kGameExe, kGameExeBytes);
        for (int i = 0; i < c.differing + c.missing; ++i) {
            const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".dat";
            list.push_back(name + " = " + Md5Hex("wanted " + name));
            // The lowest numbers get a file whose content does not match the listed hash; the rest
            // are never written and so count as missing.
            if (i < c.differing) temp.Write("pick-" + std::string(c.name) + "/" + name, "another game's " + name);
        }
        Archive p = Package();
        p.Set("Velko\\dosieroj.txt", Lines(list));
        Start(p);
        Browse(folder);
        ASSERT_EQ(ui->MessageBoxes.size(), 1u);
        EXPECT_EQ(ui->MessageBoxes[0].Text, kFolderRefused + c.expected);
        EXPECT_EQ(ui->MessageBoxes[0].Caption, "Eraro!");
        EXPECT_EQ(ui->MessageBoxes[0].Icon, TMsgIcon::Warning);
        ui.reset();
    }
}

}  // namespace
}  // namespace wiz
