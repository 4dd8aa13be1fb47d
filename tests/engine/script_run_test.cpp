/*
 * Runs install, cancel and removal scripts from small packages and compares what a run leaves: the
 * game folder, the label, bar and cancel button, and the outcome. A test lays out the folder with
 * Put, writes and opens a package with Load, calls Install or Uninstall and reads the folder back
 * with Game(). Removal scripts come from a second archive inside the game folder. Hooks on message
 * processing run between script lines, where they record the bar or raise the cancel flag.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"
#include "tests/common/TempDir.h"
#include "tests/engine/HeadlessRun.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;
using testpkg::Package;
using Tree = std::map<std::string, std::string>;

namespace {

constexpr const char* kDir = "<dir>";

// velko is declared after dir and so is destroyed before it, which closes the package before its
// temporary folder goes.
class ScriptRun : public testing::Test, protected THeadlessRun {
protected:
    TempDir dir;
    std::string game = dir / "game";
    std::unique_ptr<TVelko> velko;
    std::vector<int> positions;  // the bar at every dispatch after a line

    void SetUp() override {
        fs::create_directories(game);
        ui.SetProcessMessagesHook([this] { positions.push_back(bar.Position()); });
    }

    // The old TVelko keeps its package open without sharing, so it has to go before the same path
    // is written again. The returned reference is valid until the next Load.
    TVelko& Load(const Package& p) {
        velko.reset();
        p.Write(dir / "datumoj.velka");
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        return *velko;
    }

    // Lays out the game folder: "<dir>" makes a folder, anything else a file.
    void Put(const Tree& tree) {
        // A map iterates in key order, and a folder's key is a prefix of the keys below it, so "d"
        // is made before "d/f" is written.
        for (const auto& [rel, bytes] : tree) {
            if (bytes == kDir)
                fs::create_directories(fs::path(game) / rel);
            else
                dir.Write("game/" + rel, bytes);
        }
    }
    Tree Game() const { return testpkg::Snapshot(game); }

    void PutUninstallArchive(const std::string& removalScript, const std::string& name = "forigo.velka") {
        Package u;
        u.compression = 0;
        u.Set("forigo.txt", removalScript);
        u.Write(game + "/" + name);
    }
};

// The default settings name the archive that PutUninstallArchive writes by default; the two names
// have to agree or a removal finds no script.
Package WithPayload(const std::string& install, const std::string& cancel = "",
                    const std::string& settings = "uninstallfile = forigo.velka") {
    Package p = Package::Minimal(settings, install, cancel);
    p.Set("traduko\\a.txt", "AAA");
    p.Set("traduko\\b.txt", "BBB");
    p.Add("dup", "first");
    p.Add("dup", "second");
    return p;
}

// ---- Commands ----

struct CommandCase {
    const char* name;
    Tree before;
    const char* script;
    Tree after;
};

class Commands : public ScriptRun, public testing::WithParamInterface<CommandCase> {};

// The whole folder is compared, so a stray extra file fails a case just as a missing one does.
// Finished is expected even where no line had an effect.
TEST_P(Commands, ChangeTheGameFolderAsWindowsWould) {
    const CommandCase& c = GetParam();
    Put(c.before);
    TVelko& v = Load(WithPayload(c.script));
    Install(v, game);
    EXPECT_EQ(Game(), c.after);
    EXPECT_TRUE(outcome.Finished);
}

// Where the tree after equals the tree before, the lines must be ignored without an error.
// MakedirOneLevelOnly, for example, asks for d\e while d does not exist, so neither folder
// appears. Member names have to match in case and separator: TRADUKO\a.txt and traduko/a.txt both
// find nothing.
INSTANTIATE_TEST_SUITE_P(
    Script, Commands,
    testing::Values(
        CommandCase{"MakedirThenExtractIntoIt",
                    {},
                    "makedir d\nextract traduko\\a.txt : d\\a.txt",
                    {{"d", kDir}, {"d/a.txt", "AAA"}}},
        CommandCase{"MakedirOneLevelOnly", {}, "makedir d\\e", {}},
        CommandCase{"MakedirExistingIsQuiet", {{"d", kDir}, {"d/f", "x"}}, "makedir d", {{"d", kDir}, {"d/f", "x"}}},
        CommandCase{"CommandWordInCapitals", {}, "MAKEDIR d\nMakeDir e", {{"d", kDir}, {"e", kDir}}},
        CommandCase{"WordWithoutBlankDoesNothing", {}, "makedir\nextract\nfilemove", {}},
        CommandCase{"TabIsNoBlank", {}, "makedir\td\nextract\ttraduko\\a.txt : a.txt", {}},
        CommandCase{"UnknownWordDoesNothing", {{"a", "1"}}, "copy a : b\nrmdir a\n\nmakedirs x", {{"a", "1"}}},
        CommandCase{"DeletedirEmptyOnly",
                    {{"empty", kDir}, {"full", kDir}, {"full/f", "x"}},
                    "deletedir empty\ndeletedir full\ndeletedir missing",
                    {{"full", kDir}, {"full/f", "x"}}},
        CommandCase{"FilemoveToFreeTarget",
                    {{"a", "1"}, {"sub", kDir}},
                    "filemove a : sub\\b",
                    {{"sub", kDir}, {"sub/b", "1"}}},
        CommandCase{"FilemoveNeverReplaces", {{"a", "1"}, {"b", "2"}}, "filemove a : b", {{"a", "1"}, {"b", "2"}}},
        CommandCase{"FilemoveWithoutBlanksAroundColon", {{"a", "1"}}, "filemove a:b", {{"b", "1"}}},
        CommandCase{"FilemoveOfFolderOrMissingOrNoColon",
                    {{"d", kDir}, {"a", "1"}},
                    "filemove d : e\nfilemove missing : x\nfilemove a b",
                    {{"d", kDir}, {"a", "1"}}},
        CommandCase{"FiledeleteFilesOnly",
                    {{"a", "1"}, {"d", kDir}},
                    "filedelete a\nfiledelete d\nfiledelete zz",
                    {{"d", kDir}}},
        CommandCase{"ExtractReplacesExistingFile",
                    {{"a.txt", "old content"}},
                    "extract traduko\\a.txt : a.txt",
                    {{"a.txt", "AAA"}}},
        CommandCase{"ExtractOfMissingMemberCreatesNothing",
                    {},
                    "extract traduko\\zzz : z.txt\nextract TRADUKO\\a.txt : y.txt\nextract traduko/a.txt : x.txt",
                    {}},
        CommandCase{"ExtractWithoutColonDoesNothing", {}, "extract traduko\\a.txt", {}},
        CommandCase{"ExtractLastOfEqualNames", {}, "extract dup : d.txt", {{"d.txt", "second"}}},
        CommandCase{"LastLineWithoutBreakAndCrLf",
                    {},
                    "makedir a\r\nmakedir b\r\n\r\nmakedir c",
                    {{"a", kDir}, {"b", kDir}, {"c", kDir}}}),
    [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

TEST_F(ScriptRun, ExtractBeforeItsFolderExistsStopsTheRunAndRestoresTheFolder) {
    TVelko& v = Load(WithPayload("makedir x\nextract traduko\\a.txt : d\\a.txt\nmakedir d\nmakedir e"));
    try {
        Install(v, game);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("a.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Game(), Tree{});  // the folder made by the first line is gone again
    EXPECT_TRUE(outcome.RolledBack);
    // The first line was dispatched at position 0; the extract threw before a dispatch of its own.
    EXPECT_EQ(positions, std::vector<int>{0});
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_FALSE(outcome.Finished);
}

#ifndef _WIN32
// Windows has its read-only attribute; here a file without write bits stands for it.
TEST_F(ScriptRun, FiledeleteOfReadOnlyFileChangesNothing) {
    // On POSIX systems deleting a file depends on the rights of its folder, not on those of the
    // file, so a plain unlink would succeed here. The file can survive only if the engine looks at
    // its write bits.
    Put({{"ro", "keep"}});
    fs::permissions(fs::path(game) / "ro", fs::perms::owner_read | fs::perms::group_read);
    TVelko& v = Load(WithPayload("filedelete ro\nmakedir after"));
    Install(v, game);
    EXPECT_EQ(Game(), (Tree{{"after", kDir}, {"ro", "keep"}}));
}
#endif

// A damaged package must never leave a game file emptied or half written.
TEST_F(ScriptRun, DamagedMemberKeepsTheFileItWouldReplace) {
    // Large, so that much good data precedes the damage: with the last 1000 bytes cut off, 299000
    // can still be read. Copying straight into lingvo.cfg would have overwritten it by then.
    std::string big(300000, '\0');
    uint32_t x = 12345;
    for (char& ch : big) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);  // incompressible
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(mode));
        velko.reset();
        fs::remove_all(game);
        Put({{"lingvo.cfg", "lingvo = angla\n"}});
        Package p = WithPayload("extract traduko\\big : lingvo.cfg\nmakedir after");
        p.compression = mode;
        p.Set("traduko\\big", big);  // the last member: its bytes end the file
        p.Write(dir / "datumoj.velka");
        int64_t start = 0, stored = 0;
        {
            // Opened just to learn where the member lies. The block closes it again before the
            // file is rewritten, since an open archive does not share its file.
            TVelkoArkivo a;
            a.OpenArchive(dir / "datumoj.velka");
            const TVelkoArkivoFile& e = a.ArkivoInfo.FileList.back();
            start = a.ArkivoInfo.DataStart + e.Pointer;
            stored = mode == 0 ? e.Size : e.CSize;
        }
        std::string bytes = dir.Read("datumoj.velka");
        // If the member did not end the file, the cut or the flipped bytes could hit something
        // else and the test would prove nothing.
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), start + stored);
        // A stored member is shortened while its entry still states 300000 bytes. A compressed one
        // keeps its length, but 64 bytes from its middle on are inverted.
        if (mode == 0)
            bytes.resize(bytes.size() - 1000);  // cut short: a read error
        else
            for (int64_t i = start + stored / 2; i < start + stored / 2 + 64; ++i)
                bytes[i] = static_cast<char>(~bytes[i]);
        dir.Write("datumoj.velka", bytes);
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        EXPECT_THROW(Install(*velko, game), Exception);
        const Tree after = Game();
        // One entry means that neither the folder of the second line nor a half written temporary
        // file is left.
        EXPECT_EQ(after.size(), 1u);
        EXPECT_TRUE(after.count("lingvo.cfg") && after.at("lingvo.cfg") == "lingvo = angla\n");
        EXPECT_FALSE(outcome.Finished);
    }
}

// ---- Label and cancel button ----

TEST_F(ScriptRun, ProgressmessageShowsTheWholeArgument) {
    TVelko& v = Load(WithPayload("progressmessage Kopias: dialogoj : menuoj\nprogressmessage"));
    label.SetCaption("before");
    Install(v, game);
    EXPECT_EQ(label.Caption(), "Kopias: dialogoj : menuoj");  // the word alone changed nothing
}

// Rows that expect a change start from the opposite state, so a command that did nothing would
// fail them. "allowcancel  true  " divides at the first blank and the rest is trimmed to "true";
// "allowcancel " has an empty argument, which is not "true", so the button is disabled.
TEST_F(ScriptRun, AllowcancelEnablesOnlyForExactTrue) {
    struct Case {
        const char* line;
        bool enabledBefore;
        bool enabledAfter;
    } cases[] = {
        {"allowcancel true", false, true}, {"allowcancel True", true, false},    {"allowcancel TRUE", true, false},
        {"allowcancel ", true, false},     {"allowcancel false", true, false},   {"allowcancel yes", true, false},
        {"allowcancel", false, false},     {"allowcancel", true, true},  // no blank: no command
        {"ALLOWCANCEL true", false, true}, {"allowcancel  true  ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TVelko& v = Load(WithPayload(c.line));
        button.SetEnabled(c.enabledBefore);
        Install(v, game);
        EXPECT_EQ(button.Enabled(), c.enabledAfter);
    }
}

// ---- Progress ----

TEST_F(ScriptRun, BarRunsFromZeroToLastLine) {
    // Ten lines; the break after the last one must not count as an eleventh, so the range ends at
    // 9.
    std::string script;
    for (int i = 0; i < 10; ++i) script += "progressmessage " + std::to_string(i) + "\n";
    TVelko& v = Load(WithPayload(script));
    bar.SetRange(5, 50);
    bar.SetPosition(20);
    Install(v, game);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 9);
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ui.ProcessMessagesCount(), 10);
}

TEST_F(ScriptRun, EmptyScriptRunsNothingAndFinishes) {
    for (const char* script : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(script)));
        positions.clear();
        // If the cancel script ran by mistake, it would leave a folder behind.
        TVelko& v = Load(WithPayload(script, "makedir cancelled"));
        EXPECT_NO_THROW(Install(v, game));
        EXPECT_TRUE(outcome.Finished);
        EXPECT_TRUE(positions.empty());
        EXPECT_EQ(Game(), Tree{});
    }
    TVelko& v = Load(WithPayload(""));
    PutUninstallArchive("");
    EXPECT_NO_THROW(Uninstall(v, game));
    EXPECT_TRUE(outcome.Finished);
    EXPECT_EQ(ui.Log.size(), 0u);  // no error box either
}

// ---- Cancel ----

struct CancelCase {
    const char* name;
    int cancelAt;  // the ProcessMessages call during which Cancel is set; 0: before the run
    std::vector<std::string> installLinesRun;
    bool cancelScriptRan;
};

class Cancel : public ScriptRun, public testing::WithParamInterface<CancelCase> {};

// With cancelAt 3 the flag goes up in the dispatch after i2. The test before the fourth line sees
// it, so i3 and i4 are skipped, the cancel script runs and i0 to i2 stay beside c0 and c1. With
// cancelAt 5 no line is left to test the flag: the install counts as complete and the cancel
// script does not run.
TEST_P(Cancel, IsTestedBeforeEveryInstallLine) {
    const CancelCase& c = GetParam();
    TVelko& v = Load(WithPayload("makedir i0\nmakedir i1\nmakedir i2\nmakedir i3\nmakedir i4",
                                 "makedir c0\nmakedir c1\nprogressmessage nuligita"));
    if (c.cancelAt == 0)
        cancel = true;
    else
        ui.OnProcessMessages(c.cancelAt, [&] { cancel = true; });
    Install(v, game);

    Tree expected;
    for (const std::string& d : c.installLinesRun) expected[d] = kDir;
    if (c.cancelScriptRan) expected["c0"] = expected["c1"] = kDir;
    EXPECT_EQ(Game(), expected);
    EXPECT_EQ(label.Caption(), c.cancelScriptRan ? "nuligita" : "");
    if (c.cancelScriptRan) {
        EXPECT_EQ(bar.Max(), 2);  // the cancel script's range
        EXPECT_EQ(bar.Position(), 2);
    }
    // The run does not lower the flag. Cancelled tells whether the cancel script ran, so it can be
    // false while the flag is up.
    EXPECT_TRUE(cancel);
    EXPECT_EQ(outcome.Cancelled, c.cancelScriptRan);
    EXPECT_TRUE(outcome.Finished);
}

INSTANTIATE_TEST_SUITE_P(Install, Cancel,
                         testing::Values(CancelCase{"BeforeTheFirstLine", 0, {}, true},
                                         CancelCase{"WhileLine3IsDispatched", 3, {"i0", "i1", "i2"}, true},
                                         CancelCase{"AfterTheLastLine", 5, {"i0", "i1", "i2", "i3", "i4"}, false}),
                         [](const testing::TestParamInfo<CancelCase>& i) { return std::string(i.param.name); });

// The cancel button as the wizard wires it: a question first, and no click at
// all while a line has disabled it.
TEST_F(ScriptRun, CancelButtonAsksAndIsRefusedWhileDisabled) {
    // The click falls in the second dispatch, after i1. A yes stops the run before i2 and starts
    // the cancel script; a no lets it go on to i3. In the last case the first line has already
    // disabled the button, so the prepared yes is not asked for.
    struct Case {
        const char* name;
        const char* install;
        bool answer;
        bool cancelled;
    } cases[] = {
        {"Yes", "makedir i0\nmakedir i1\nmakedir i2\nmakedir i3", true, true},
        {"No", "makedir i0\nmakedir i1\nmakedir i2\nmakedir i3", false, false},
        {"Disabled", "allowcancel false\nmakedir i1\nmakedir i2\nmakedir i3", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::create_directories(game);
        TVelko& v = Load(WithPayload(c.install, "makedir c0"));
        // Flag and button belong to the fixture and would carry their state over from the pass
        // before.
        cancel = false;
        button.SetEnabled(true);
        const bool running = true;  // the wizard's flag while an install runs
        button.OnClick = [&](TObject*) {
            if (running && Application.Confirm("\xC4\x88u vi vere volas nuligi la instaladon?")) cancel = true;
        };
        const size_t asked = ui.Confirmations.size();
        ui.SetConfirmHook([&](const TConfirmation&) { return c.answer; });
        // The call count goes on from earlier passes, so adding 2 aims at the second dispatch of
        // this run.
        ui.OnProcessMessages(ui.ProcessMessagesCount() + 2, [&] { ui.Click(button); });
        Install(v, game);
        EXPECT_EQ(cancel, c.cancelled);
        EXPECT_EQ(ui.Confirmations.size() - asked, std::string(c.name) == "Disabled" ? 0u : 1u);
        EXPECT_EQ(fs::exists(fs::path(game) / "c0"), c.cancelled);
        EXPECT_EQ(fs::exists(fs::path(game) / "i2"), !c.cancelled);
        EXPECT_TRUE(outcome.Finished);
    }
}

// ---- Removal ----

TEST_F(ScriptRun, RemovalScriptIsDecodedByItsMark) {
    // Fixes the code page, so that the text expected for the unmarked script does not depend on
    // the machine.
    enc::SetAnsiCodePage(1252);
    const std::string text = "Forigas la tradukon. \xC4\x9Cis revido!";  // UTF-8
    std::u16string u16 = enc::Utf8ToUtf16("progressmessage " + text);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Low byte first after FF FE, high byte first after FE FF: the letter U+011C becomes 1C 01 in
    // the one and 01 1C in the other.
    for (char16_t ch : u16) {
        le += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
        be += {static_cast<char>(ch >> 8), static_cast<char>(ch & 0xFF)};
    }
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"Utf16Le", le, text},
        {"Utf16Be", be, text},
        {"Utf8WithMark", "\xEF\xBB\xBFprogressmessage " + text, text},
        {"Utf8WithoutMarkReadsAsAnsi", "progressmessage " + text, enc::AnsiToUtf8(text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVelko& v = Load(WithPayload(""));
        PutUninstallArchive(c.bytes);
        Uninstall(v, game);
        EXPECT_EQ(label.Caption(), c.shown);
    }
    // Were both readings equal, the last case could not tell them apart.
    EXPECT_NE(enc::AnsiToUtf8(text), text);
    enc::SetAnsiCodePage(0);
}

// The flag is up from the start, which would stop an install before its first line. There are 120
// makedir lines and one filedelete, 121 in all, so the bar ends at 120 and 121 positions are
// recorded.
TEST_F(ScriptRun, RemovalRunsEveryLineWhateverCancelSays) {
    std::string script;
    for (int i = 0; i < 120; ++i) script += "makedir r" + std::to_string(i) + "\r\n";
    TVelko& v = Load(WithPayload(""));
    PutUninstallArchive(script + "filedelete forigo.velka\r\n");
    ui.SetProcessMessagesHook([&] { positions.push_back(bar.Position()); });
    cancel = true;
    ui.OnProcessMessages(3, [&] { cancel = true; });
    Uninstall(v, game);
    EXPECT_EQ(bar.Max(), 120);
    EXPECT_EQ(bar.Position(), 120);
    EXPECT_EQ(positions.size(), 121u);
    EXPECT_EQ(Game().size(), 120u);  // every folder made, and the archive deleted by its own script
    EXPECT_FALSE(fs::exists(fs::path(game) / "forigo.velka"));
    EXPECT_TRUE(outcome.Finished);
}

TEST_F(ScriptRun, RemovalExtractsFromTheDataPackage) {
    TVelko& v = Load(WithPayload(""));
    // The archive holds the removal script but no traduko member, so the extracted bytes have to
    // come from the loaded data package.
    PutUninstallArchive("extract traduko\\b.txt : restored.txt");
    Uninstall(v, game);
    EXPECT_EQ(dir.Read("game/restored.txt"), "BBB");
}

// A missing archive is an error, but a file that opens and is no archive counts as a script
// without lines. The data package is treated more strictly: its constructor throws on such a file.
TEST_F(ScriptRun, RemovalWithoutReadableScript) {
    struct Case {
        const char* name;
        std::string archiveBytes;  // empty: no file
        bool opens;
    } cases[] = {
        {"NoArchive", "", false},
        {"NotAnArchive", "just some text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVelko& v = Load(WithPayload(""));
        fs::remove(fs::path(game) / "forigo.velka");
        if (!c.archiveBytes.empty()) dir.Write("game/forigo.velka", c.archiveBytes);
        if (c.opens) {
            Uninstall(v, game);
            EXPECT_TRUE(outcome.Finished);
        } else {
            EXPECT_THROW(Uninstall(v, game), EFOpenError);
            EXPECT_FALSE(outcome.Finished);
        }
    }
    // An archive without forigo.txt reads as a script without lines.
    TVelko& v = Load(WithPayload(""));
    Package other;
    other.Set("alia.txt", "makedir x");
    other.Write(game + "/forigo.velka");
    Uninstall(v, game);
    EXPECT_TRUE(outcome.Finished);
    EXPECT_FALSE(fs::exists(fs::path(game) / "x"));
}

TEST_F(ScriptRun, ExtractErrorStopsRemovalToo) {
    TVelko& v = Load(WithPayload(""));
    // By the time the second line fails, a has been made and must be taken back; b is not reached.
    PutUninstallArchive("makedir a\nextract traduko\\a.txt : missing\\a.txt\nmakedir b");
    EXPECT_THROW(Uninstall(v, game), EFCreateError);
    EXPECT_TRUE(outcome.RolledBack);
    EXPECT_FALSE(fs::exists(fs::path(game) / "a"));
    EXPECT_FALSE(fs::exists(fs::path(game) / "b"));
    EXPECT_FALSE(outcome.Finished);
}

}  // namespace
