// After a game update: an install records what it wrote, and a removal leaves
// every recorded file that has changed since instead of putting the old
// original back over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/Vcdiff.h"
#include "engine/InstallRecord.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include "engine/RunView.h"
#include "engine/Velko.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"
#include "tests/engine/Runs.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;
using testpkg::Package;
using Tree = std::map<std::string, std::string>;

namespace {

class QuietView final : public TRunView {
public:
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t) override {}
    void SetMessage(const std::string&) override {}
    void SetCancelEnabled(bool) override {}
    void ProcessMessages() override {}
    bool cancel = false;
    bool CancelRequested() override { return cancel; }
};

// As the sample translation does it: new files, and a game file switched
// through a staged copy with the original kept beside it.
const char* kInstall =
    "makedir datumoj\\tiparoj\r\n"
    "extract traduko\\dialogoj.txt : datumoj\\tekstoj\\esperanto.txt\r\n"
    "extract traduko\\tiparo.txt : datumoj\\tiparoj\\eo.txt\r\n"
    "extract traduko\\lingvo.cfg : lingvo.cfg.nova\r\n"
    "filemove lingvo.cfg : lingvo.cfg.orig\r\n"
    "filemove lingvo.cfg.nova : lingvo.cfg\r\n"
    "extract forigo.velka : forigo.velka\r\n";
// The order undoes kInstall: lingvo.cfg is deleted first to free the name for lingvo.cfg.orig, and
// eo.txt goes before the folder that holds it.
const char* kRemoval =
    "filedelete lingvo.cfg\r\n"
    "filemove lingvo.cfg.orig : lingvo.cfg\r\n"
    "filedelete datumoj\\tiparoj\\eo.txt\r\n"
    "deletedir datumoj\\tiparoj\r\n"
    "filedelete datumoj\\tekstoj\\esperanto.txt\r\n"
    "filedelete forigo.velka\r\n";

class InstallRecord : public testing::Test {
protected:
    TempDir dir;
    std::string game = dir / "game";
    std::unique_ptr<TVelko> velko;
    QuietView view;
    TRuns runs;
    Tree original;

    void SetUp() override {
        dir.Write("game/lingvo.cfg", "lingvo = angla\n");
        dir.Write("game/datumoj/tekstoj/angla.txt", "Hello\n");
        original = testpkg::Snapshot(game);
    }

    TVelko& Load(const std::string& settings, const std::string& script = kInstall,
                 const std::map<std::string, std::string>& more = {}) {
        velko.reset();
        Package removal;
        removal.compression = 0;
        removal.Set("forigo.txt", kRemoval);
        Package p = Package::Minimal(settings, script);
        for (const auto& [name, bytes] : more) p.Set(name, bytes);
        p.Set("traduko\\dialogoj.txt", "Saluton\n");
        p.Set("traduko\\tiparo.txt", "litero\n");
        p.Set("traduko\\lingvo.cfg", "lingvo = esperanto\n");
        p.Set("forigo.velka", removal.Bytes(dir / "scratch"));
        p.Write(dir / "datumoj.velka");
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        return *velko;
    }
    void Install(const std::string& settings = "uninstallfile = forigo.velka\r\n") {
        ASSERT_TRUE(runs.Install(Load(settings), game, view).Finished);
    }
    std::optional<std::vector<TRecordedFile>> Compare() const {
        const sys::TConfinedFolder folder(game);
        return CompareInstallRecord(folder, "forigo.velka");
    }
    void Remove(TRunOptions options = {}) {
        ASSERT_TRUE(runs.Uninstall(Load("uninstallfile = forigo.velka\r\n"), game, view, std::move(options)).Finished);
    }
};

TEST_F(InstallRecord, AnInstallRecordsWhatItsLinesLeft) {
    Install();
    EXPECT_EQ(dir.Read("game/forigo.velka.md5"),
              "datumoj\\tekstoj\\esperanto.txt = " + Md5Hex("Saluton\n") + "\r\n" + "datumoj\\tiparoj\\eo.txt = " +
                  Md5Hex("litero\n") + "\r\n" + "lingvo.cfg.orig = " + Md5Hex("lingvo = angla\n") + "\r\n" +
                  "lingvo.cfg = " + Md5Hex("lingvo = esperanto\n") + "\r\n" +
                  "forigo.velka = " + Md5Hex(dir.Read("game/forigo.velka")) + "\r\n");
    const auto compared = Compare();
    ASSERT_TRUE(compared);
    for (const TRecordedFile& f : *compared) EXPECT_FALSE(f.Missing || f.Changed) << f.File;
}

// A patched file's digest is the patch's checked result, not read again; a
// later line that names the file, or its folder, makes the record read what
// is there at the end.
TEST_F(InstallRecord, APatchedFileIsRecordedAsTheRunLeftIt) {
    const std::string from = std::string(300000, 'a') + "Hello", to = std::string(300000, 'a') + "Saluton";
    std::string same = to;  // of the result's size: only the line tells it apart
    same.back() = '!';
    const std::map<std::string, std::string> members = {
        {"traduko\\tabelo.dat.vcdiff", testpkg::Patch(from, to)},
        {"traduko\\tabelo.dat.vcdiff.md5", testpkg::PatchDigests(from, to)},
        {"traduko\\sama.dat", same}};
    const std::string patchLine = "filepatch traduko\\tabelo.dat.vcdiff : datumoj\\tabelo.dat\r\n";
    const struct {
        const char* name;
        std::string after;  // lines after the patch
        std::string record;
    } cases[] = {
        {"left as patched", "", "datumoj\\tabelo.dat = " + Md5Hex(to) + "\r\n"},
        {"written again", "extract traduko\\sama.dat : datumoj\\tabelo.dat\r\n",
         "datumoj\\tabelo.dat = " + Md5Hex(same) + "\r\n"},
        {"moved", "filemove datumoj\\tabelo.dat : datumoj\\tabelo.old\r\n",
         "datumoj\\tabelo.old = " + Md5Hex(to) + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        dir.Write("game/lingvo.cfg", "lingvo = angla\n");
        dir.Write("game/datumoj/tabelo.dat", from);
        ASSERT_TRUE(runs.Install(Load("uninstallfile = forigo.velka\r\n",
                                      patchLine + c.after + "extract forigo.velka : forigo.velka\r\n", members),
                                 game, view)
                        .Finished);
        const std::string record = dir.Read("game/forigo.velka.md5");
        EXPECT_EQ(record.substr(0, record.find("forigo.velka = ")), c.record);
    }
}

// The known digest of a file that still has its size is taken as it is.
TEST(InstallRecordText, TakesAKnownDigestOfAFileOfItsSize) {
    TempDir dir;
    dir.Write("game/a.dat", "abc");
    dir.Write("game/b.dat", "defg");
    const sys::TConfinedFolder folder(dir / "game");
    const std::string known(32, 'A');
    EXPECT_EQ(InstallRecordText(folder, {"a.dat", "B.DAT"}, {{"A.dat", 3, known}, {"b.dat", 5, known}}),
              "a.dat = " + known + "\r\nB.DAT = " + Md5Hex("defg") + "\r\n");
    for (const auto& [path, within] : std::vector<std::pair<const char*, bool>>{{"datumoj\\x.dat", true},
                                                                                {"DATUMOJ/X.DAT", true},
                                                                                {"datumoj", true},
                                                                                {"datumoj\\", true},
                                                                                {"datumo", false},
                                                                                {"datumoj\\x.da", false},
                                                                                {"datumoj\\x.dat\\y", false}})
        EXPECT_EQ(RecordedFileWithin("datumoj\\x.dat", path), within) << path;
}

TEST_F(InstallRecord, WithoutAGameUpdateTheRemovalRestoresEverything) {
    Install();
    Remove();
    EXPECT_EQ(testpkg::Snapshot(game), original);
    EXPECT_TRUE(runs.outcome.KeptFiles.empty());
}

TEST_F(InstallRecord, AGameUpdateKeepsItsFileAndTheRestIsRestored) {
    Install();
    // A store's file check puts its own version of two files back.
    dir.Write("game/lingvo.cfg", "lingvo = angla\nversio = 2\n");
    dir.Write("game/datumoj/tekstoj/esperanto.txt", "updated by the game\n");
    const auto compared = Compare();
    ASSERT_TRUE(compared);
    std::vector<std::string> changed;
    for (const TRecordedFile& f : *compared)
        if (f.Changed) changed.push_back(f.File);
    EXPECT_EQ(changed, (std::vector<std::string>{"datumoj\\tekstoj\\esperanto.txt", "lingvo.cfg"}));

    Remove();
    EXPECT_EQ(runs.outcome.KeptFiles, (std::vector<std::string>{"lingvo.cfg", "datumoj\\tekstoj\\esperanto.txt"}));
    Tree expected = original;
    expected["lingvo.cfg"] = "lingvo = angla\nversio = 2\n";
    expected["datumoj/tekstoj/esperanto.txt"] = "updated by the game\n";
    // The original the install put aside stays too: it is never moved over the newer file.
    expected["lingvo.cfg.orig"] = "lingvo = angla\n";
    EXPECT_EQ(testpkg::Snapshot(game), expected);
    EXPECT_FALSE(fs::exists(game + "/forigo.velka.md5"));
}

TEST_F(InstallRecord, WithoutARecordTheRemovalRunsAsItAlwaysDid) {
    // Installed by an installer that records nothing; and a damaged record.
    for (const std::string record : {std::string(), std::string("\xFF\xFE not text")}) {
        SCOPED_TRACE(record.empty() ? "no record" : "damaged record");
        Install();
        fs::remove(game + "/forigo.velka.md5");
        if (!record.empty()) dir.Write("game/forigo.velka.md5", record);
        dir.Write("game/lingvo.cfg", "lingvo = angla\nversio = 2\n");
        Remove();
        EXPECT_TRUE(runs.outcome.KeptFiles.empty());
        EXPECT_EQ(testpkg::Snapshot(game), original);
    }
}

TEST_F(InstallRecord, NoRecordWithoutAnUninstallArchiveOrAfterACancel) {
    Install("");
    EXPECT_FALSE(fs::exists(game + "/forigo.velka.md5"));
    EXPECT_FALSE(fs::exists(game + "/.md5"));
    view.cancel = true;
    runs.Install(Load("uninstallfile = forigo.velka\r\n"), game, view);
    EXPECT_FALSE(fs::exists(game + "/forigo.velka.md5"));
}

TEST_F(InstallRecord, ARemovalStoppedAfterItsLastChangePutsTheRecordBackWithTheGame) {
    // The step at which the removal has just deleted the record, its last change.
    auto update = [&] { dir.Write("game/lingvo.cfg", "lingvo = angla\nversio = 2\n"); };
    Install();
    update();
    int steps = 0, recordGone = 0;
    Remove({.JournalStep = [&] {
        ++steps;
        if (!recordGone && !fs::exists(game + "/forigo.velka.md5")) recordGone = steps;
    }});
    ASSERT_GT(recordGone, 0);

    fs::remove_all(game);
    SetUp();
    Install();
    update();
    const Tree before = testpkg::Snapshot(game);
    ASSERT_TRUE(before.count("forigo.velka.md5"));
    int step = 0;
    const TRunOptions stop{.JournalStep = [&] {
        if (++step == recordGone) throw std::runtime_error("stopped");
    }};
    EXPECT_THROW(runs.Uninstall(Load("uninstallfile = forigo.velka\r\n"), game, view, stop), std::runtime_error);
    EXPECT_TRUE(runs.outcome.RolledBack);
    EXPECT_EQ(testpkg::Snapshot(game), before);
}

// A planted record that names one file over and over: each line is
// answered, the file is looked at once; one past the line limit is no record.
TEST_F(InstallRecord, ARepeatingRecordIsAnsweredPerLineAndBounded) {
    Install();
    const std::string line = "LINGVO.cfg = " + Md5Hex("something else") + "\r\n";
    std::string record;
    for (int i = 0; i < 100000; ++i) record += line;
    dir.Write("game/forigo.velka.md5", record);
    const auto compared = Compare();
    ASSERT_TRUE(compared);
    ASSERT_EQ(compared->size(), 100000u);
    EXPECT_TRUE(compared->front().Changed);
    EXPECT_TRUE(compared->back().Changed);

    std::string tooLong;
    for (int i = 0; i < 200001; ++i) tooLong += "a\r\n";
    dir.Write("game/forigo.velka.md5", tooLong);
    EXPECT_FALSE(Compare());
}

#ifndef _WIN32
TEST_F(InstallRecord, ARecordThatIsNoPlainFileIsNone) {
    // Planted by someone who may write the game folder: a link to a list of
    // files elsewhere, or a FIFO that would block a reader.
    const std::string outside = dir / "outside.md5";
    for (const std::string kind : {"link", "fifo"}) {
        SCOPED_TRACE(kind);
        Install();
        fs::remove(game + "/forigo.velka.md5");
        if (kind == "link") {
            dir.Write("outside.md5", "lingvo.cfg = " + Md5Hex("something else") + "\r\n");
            fs::create_symlink(outside, game + "/forigo.velka.md5");
        } else {
            ASSERT_EQ(mkfifo((game + "/forigo.velka.md5").c_str(), 0600), 0);
        }
        EXPECT_FALSE(Compare());
        Remove();
        EXPECT_TRUE(runs.outcome.KeptFiles.empty());
        fs::remove(game + "/forigo.velka.md5");
        EXPECT_EQ(testpkg::Snapshot(game), original);
    }
}
#endif

}  // namespace
