// velka's engine commands end to end: hash, check, install and uninstall of
// the sample translation, built with velka build from samples/demo, on a copy
// of the sample game folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ScriptCommands.h"
#include "platform/FolderList.h"
#include "platform/Md5.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "tests/velka/RunVelka.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

// Falls back to the current directory, so without VELKO_SOURCE_DIR the tests find samples/ only
// when started from the root of the source tree.
std::string SourceDir() {
    const char* src = std::getenv("VELKO_SOURCE_DIR");
    return src ? src : ".";
}

// Sets an environment variable for the runs made while it lives.
class ScopedEnv {
public:
    // Keeps the pointer to the name and does not copy it, so the name must outlive the object; a
    // string literal does. The value is only read during the constructor.
    ScopedEnv(const char* name, const std::string& value) : name_(name) { Set(value.c_str()); }
    // Leaves the variable unset, whatever it held before the object was made.
    ~ScopedEnv() { Set(nullptr); }
    // Not copyable: the destructor of a copy would unset the variable while the first object still
    // counts on it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // A null value removes the variable on both platforms, which is how the destructor undoes the
    // constructor. An empty string is a value and goes through the same path as other text.
    void Set(const char* value) {
#ifdef _WIN32
        SetEnvironmentVariableA(name_, value);
#else
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
#endif
    }
    const char* name_;
};

// Each test gets its own fixture, so it starts from a fresh copy of the sample game and a freshly
// built package and may change both. Expected states are trees of relative path to content: tests
// compare a snapshot of the game folder with `original`, with Installed(), or with `original` plus
// a few edits.
class EngineCommands : public testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    TempDir dir;
    // The folder handed to RunVelka for its runs, kept apart from `dir`, where the packages and
    // the game are.
    TempDir runs;
    std::string package = dir / "datumoj.velka";
    // No test names this file as an output. The build in SetUp leaves it beside the package, and
    // the tests read it there to know what an install should put into the game.
    std::string uninstallArchive = dir / "forigo.velka";
    std::string game = dir / "game";
    // The game before velka has run at all. Taken ahead of the build, so a build that altered the
    // reference game would show up as a difference too.
    Tree original;

    void SetUp() override {
        const std::string samples = SourceDir() + "/samples";
        // A fatal failure in SetUp makes googletest skip the test body, so a wrong source folder
        // gives this one message and not a row of later failures.
        ASSERT_TRUE(fs::is_directory(samples + "/demo")) << samples;
        fs::copy(samples + "/game", game, fs::copy_options::recursive);
        original = testpkg::Snapshot(game);
        Ok({"build", samples + "/demo", "--game", game, "-o", package});
    }

    // The sample with its install script written by hand: the generated one
    // with `line` put in before line `at` (1-based).
    std::string PackageWithLine(int at, const std::string& line) {
        const std::string project = dir / "variant";
        // fs::copy without an overwrite option fails on files that already exist, so this helper
        // can be called once per test.
        fs::copy(SourceDir() + "/samples/demo", project, fs::copy_options::recursive);
        std::string install = Ok({"cat", package, "Velko\\skripto.txt"}).out;
        size_t pos = 0;
        for (int i = 1; i < at; ++i) pos = install.find('\n', pos) + 1;
        install.insert(pos, line + "\r\n");
        dir.Write("variant/Velko/skripto.txt", install);
        // This text and forigo.txt are taken over from the first build as they are, so the
        // hand-written project departs from the generated one only by the inserted line.
        dir.Write("variant/Velko/nuligo.txt", Ok({"cat", package, "Velko\\nuligo.txt"}).out);
        dir.Write("variant/forigo.txt", Ok({"cat", uninstallArchive, "forigo.txt"}).out);
        const std::string variant = dir / "variant.velka";
        Ok({"build", project, "--game", game, "-o", variant});
        return variant;
    }

    // Hands back the result whatever the exit code, for tests that expect a failure or check the
    // code themselves. `input` is what the run reads on standard input; by default it is empty.
    VelkaResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
        return RunVelka(args, runs.Path(), input);
    }
    // The expectation is not fatal: on a failure it prints what the run wrote to standard error,
    // and the test goes on with the result.
    VelkaResult Ok(const std::vector<std::string>& args, const std::string& input = {}) {
        VelkaResult r = Run(args, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    }
    std::string Sample(const std::string& rel) const { return velkatest::Slurp(SourceDir() + "/samples/" + rel); }

    // The sample game with the translation in it.
    Tree Installed() const {
        // Built from the original so that untouched files are compared as well: a tree equal to
        // this one has nothing extra, nothing lost and nothing altered.
        Tree t = original;
        t["datumoj/tekstoj/esperanto.txt"] = Sample("demo/traduko/datumoj/tekstoj/esperanto.txt");
        t["datumoj/tekstoj/menuoj-eo.txt"] = Sample("demo/traduko/datumoj/tekstoj/menuoj-eo.txt");
        // A folder the game does not have before the install. Snapshots carry folders as entries
        // with this text, so it needs a line of its own.
        t["datumoj/tiparoj"] = "<dir>";
        t["datumoj/tiparoj/eo-literoj.txt"] = Sample("demo/traduko/datumoj/tiparoj/eo-literoj.txt");
        t["lingvo.cfg"] = Sample("demo/traduko/lingvo.cfg");
        // The install puts the game's own file aside under this name before the translated one
        // takes its place; the removal needs it to restore the original.
        t["lingvo.cfg.orig"] = original.at("lingvo.cfg");
        t["forigo.velka"] = velkatest::Slurp(uninstallArchive);
        t["forigo.velka.md5"] = "<record of the installed files>";
        return t;
    }

    // The game folder as Installed() describes it: the install record must hold
    // each file the install left with its digest, in whatever order it wrote them.
    Tree InstalledSnapshot() const {
        Tree t = testpkg::Snapshot(game);
        const auto record = t.find("forigo.velka.md5");
        // Without a record the tree goes back as it is. It then lacks the entry Installed() has,
        // so the caller's comparison fails.
        if (record == t.end()) return t;
        std::map<std::string, std::string> listed, expected;
        std::istringstream in(record->second);
        for (std::string line; std::getline(in, line);) {
            // getline cuts at the line feed only; a carriage return left behind would become part
            // of the digest.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t eq = line.find(" = ");
            // For a line starting "lingvo.cfg = ", eq is 10: the first 10 characters are the name
            // and the digest starts at 13, past the separator. Lines without the separator are
            // passed over.
            if (eq != std::string::npos) listed[line.substr(0, eq)] = line.substr(eq + 3);
        }
        // The six files an install leaves, the put-aside original and the uninstall archive
        // included. The record does not list itself, nor the new folder.
        for (const char* f : {"datumoj/tekstoj/esperanto.txt", "datumoj/tekstoj/menuoj-eo.txt",
                              "datumoj/tiparoj/eo-literoj.txt", "lingvo.cfg", "lingvo.cfg.orig", "forigo.velka"}) {
            std::string name = f;
            std::replace(name.begin(), name.end(), '/', '\\');
            // No digest equals "(missing)", so a file that is not on disk appears by name in the
            // failure message instead of making at() throw.
            expected[name] = t.count(f) ? Md5Hex(t.at(f)) : "(missing)";
        }
        // Comparing whole maps also catches a line for a file that should not be in the record.
        EXPECT_EQ(listed, expected);
        record->second = "<record of the installed files>";
        return t;
    }
};

TEST_F(EngineCommands, InstallThenUninstallRestoresTheGameFolder) {
    // The steps build on each other: the check and the refused second install need the translation
    // in place, and the removal at the end must bring back the tree from before the first install.
    VelkaResult r = Ok({"install", package, game});
    EXPECT_NE(r.err.find("Preta."), std::string::npos) << r.err;  // the progress messages, one a line
    EXPECT_TRUE(InstalledSnapshot() == Installed());

    VelkaResult check = Run({"check", package, game});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_NE(check.out.find("uninstall archive present"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("translation: intact (6 files as installed)\n"), std::string::npos) << check.out;

    VelkaResult again = Run({"install", package, game});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("installed"), std::string::npos) << again.err;
    // The refused install must not have touched anything, the record included.
    EXPECT_TRUE(InstalledSnapshot() == Installed());

    r = Ok({"uninstall", package, game});
    EXPECT_NE(r.err.find("La traduko estas forigita."), std::string::npos) << r.err;
    // Equality here also means that the put-aside original, the uninstall archive, its record and
    // the added folder are gone.
    EXPECT_TRUE(testpkg::Snapshot(game) == original);
}

// A progress message is the package's text: shown, but with its control
// characters escaped, so it cannot drive the terminal.
TEST_F(EngineCommands, ProgressMessagesReachTheTerminalEscaped) {
    // The message holds two terminal sequences: one that sets the window title, ended by the bell
    // character, and one that clears the screen.
    testpkg::Package p = testpkg::Package::Minimal("", "progressmessage Unu\x1B]0;titolo\x07 du\x1B[2J\n");
    p.Write(dir / "esc.velka");
    fs::create_directories(dir / "escgame");
    VelkaResult r = Ok({"install", dir / "esc.velka", dir / "escgame"});
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    // A control byte comes out as a backslash, an x and two capital hex digits; the printable rest
    // of each sequence stays as it was.
    EXPECT_NE(r.err.find("Unu\\x1B]0;titolo\\x07 du\\x1B[2J\n"), std::string::npos) << r.err;
}

// Ctrl+C during the install, delivered by the test hook during the dispatch
// after the given line, answered on standard input.
TEST_F(EngineCommands, InterruptedInstall) {
    struct Case {
        const char* name;
        int line;
        const char* answer;
        bool cancelled;
    } cases[] = {
        {"YesRunsTheCancelScript", 3, "j\n", true},
        {"JesInCapitals", 5, "JES\n", true},
        {"NoGoesOn", 3, "n\n", false},
        {"NoAnswerGoesOn", 3, "", false},
        {"RefusedWhileCancellingIsDisabled", 12, "j\n", false},  // after "allowcancel false"
    };
    const std::string refusing = PackageWithLine(12, "allowcancel false");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round needs a clean game: an earlier one may have left the translation installed,
        // and a second install over it is refused.
        fs::remove_all(game);
        fs::copy(SourceDir() + "/samples/game", game, fs::copy_options::recursive);
        ScopedEnv hook("VELKA_TEST_INTERRUPT_AT", std::to_string(c.line));
        // Ok() is right for the cancelled rounds too: an install cancelled on request ends with
        // exit code 0.
        VelkaResult r = Ok({"install", c.line == 12 ? refusing : package, game}, c.answer);
        const bool asked = r.err.find("\xC4\x88u vi vere volas nuligi la instaladon? [j/N]") != std::string::npos;
        EXPECT_EQ(asked, c.line != 12) << r.err;
        if (c.cancelled) {
            EXPECT_NE(r.err.find("La instalo estas nuligita."), std::string::npos) << r.err;
            EXPECT_TRUE(testpkg::Snapshot(game) == original);
        } else {
            EXPECT_TRUE(InstalledSnapshot() == Installed());
        }
    }
}

// A store's update replaces a translated file after the install: check says so,
// and the removal leaves that file, restores the rest and names it.
TEST_F(EngineCommands, AGameUpdateAfterTheInstallIsLeftByTheRemoval) {
    VelkaResult absent = Run({"check", package, game});
    EXPECT_NE(absent.out.find("translation: absent\n"), std::string::npos) << absent.out;
    Ok({"install", package, game});
    const std::string updated = "lingvo = angla\nversio = 1.1\n";
    dir.Write("game/lingvo.cfg", updated);
    VelkaResult check = Run({"check", package, game});
    EXPECT_NE(check.out.find("translation: partly overwritten (1 of 6 files changed since the install, a game "
                             "update?)\n  overwritten  lingvo.cfg\n"),
              std::string::npos)
        << check.out;

    VelkaResult r = Ok({"uninstall", package, game});
    EXPECT_NE(r.err.find("velka: left 1 file(s) that changed after the install (a game update?) as they are: "
                         "lingvo.cfg\n"),
              std::string::npos)
        << r.err;
    // The original the install had put aside is never moved over the newer file, and is named.
    EXPECT_NE(r.err.find("velka: left 1 original(s) that were not put back, since the game has another file in "
                         "their place now: lingvo.cfg.orig\n"),
              std::string::npos)
        << r.err;
    Tree expected = original;
    expected["lingvo.cfg"] = updated;
    expected["lingvo.cfg.orig"] = original.at("lingvo.cfg");
    EXPECT_TRUE(testpkg::Snapshot(game) == expected);
    VelkaResult after = Run({"check", package, game});
    EXPECT_NE(after.out.find("translation: absent\n"), std::string::npos) << after.out;
}

// An update that changed a listed game file and a translated one: the folder
// fails the file check, but the translation can still be removed, and the
// removal leaves both updated files.
TEST_F(EngineCommands, AGameUpdateThatChangedAListedFileStillLetsTheTranslationGo) {
    Ok({"install", package, game});
    const std::string ini = "[stelvojo]\nversio = 1.1\n", cfg = "lingvo = angla\nversio = 1.1\n";
    dir.Write("game/stelvojo.ini", ini);
    dir.Write("game/lingvo.cfg", cfg);
    VelkaResult check = Run({"check", package, game});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("differs  stelvojo.ini"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("it can be removed all the same ('velka uninstall')"), std::string::npos) << check.out;
    VelkaResult again = Run({"install", package, game});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already (it holds forigo.velka)"), std::string::npos) << again.err;

    VelkaResult r = Ok({"uninstall", package, game});
    EXPECT_NE(r.err.find("as they are: lingvo.cfg\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("their place now: lingvo.cfg.orig\n"), std::string::npos) << r.err;
    Tree expected = original;
    expected["stelvojo.ini"] = ini;
    expected["lingvo.cfg"] = cfg;
    expected["lingvo.cfg.orig"] = original.at("lingvo.cfg");
    EXPECT_EQ(testpkg::Snapshot(game), expected);
}

// A store's file check put the game's own file back over the translated one:
// the original the install kept aside is that file, so the removal takes it
// away without a word, and the game is as it was.
TEST_F(EngineCommands, AnOriginalThatIsTheGamesFileAgainGoesWithTheRemoval) {
    Ok({"install", package, game});
    dir.Write("game/lingvo.cfg", original.at("lingvo.cfg"));
    VelkaResult r = Ok({"uninstall", package, game});
    EXPECT_EQ(r.err.find("original(s)"), std::string::npos) << r.err;
    EXPECT_EQ(testpkg::Snapshot(game), original);
}

TEST_F(EngineCommands, RemovalIsNotCancelled) {
    Ok({"install", package, game});
    // The same hook as for the install, with a yes already waiting on standard input. The run must
    // say it cannot be cancelled and still finish the removal.
    ScopedEnv hook("VELKA_TEST_INTERRUPT_AT", "2");
    VelkaResult r = Ok({"uninstall", package, game}, "j\n");
    EXPECT_NE(r.err.find("cannot be cancelled"), std::string::npos) << r.err;
    EXPECT_TRUE(testpkg::Snapshot(game) == original);
}

TEST_F(EngineCommands, FolderThatFailsTheCheckIsLeftAlone) {
    dir.Write("game/stelvojo.ini", "[changed]\n");
    fs::remove(fs::path(game) / "datumoj" / "mapo.dat");
    const Tree before = testpkg::Snapshot(game);
    for (const char* command : {"install", "uninstall", "check"}) {
        SCOPED_TRACE(command);
        VelkaResult r = Run({command, package, game});
        EXPECT_EQ(r.exitCode, 1);
        const std::string& report = std::string(command) == "check" ? r.out : r.err;
        EXPECT_NE(report.find("differs  stelvojo.ini"), std::string::npos) << report;
        EXPECT_NE(report.find("missing  datumoj\\mapo.dat"), std::string::npos) << report;
        EXPECT_EQ(report.find("angla.txt"), std::string::npos) << report;  // it matches
        EXPECT_TRUE(testpkg::Snapshot(game) == before);
    }
    // check: the size of a differing file, and a hint at the end.
    VelkaResult r = Run({"check", package, game});
    EXPECT_NE(r.out.find("differs  stelvojo.ini (listed "), std::string::npos) << r.out;
    // The build recorded the reference game's sizes beside the list.
    EXPECT_NE(r.out.find(", 10 bytes where the package expects " + std::to_string(original.at("stelvojo.ini").size()) +
                         ")\n"),
              std::string::npos)
        << r.out;
    const std::string hint =
        "\xC4\x88u la ludo estas la \xC4\x9Dusta versio? Kontrolu la dosierojn per la ludbutiko.\n";
    ASSERT_GE(r.out.size(), hint.size());
    EXPECT_EQ(r.out.substr(r.out.size() - hint.size()), hint);
}

#ifndef _WIN32
// Another process exchanges the game folder's name with a link to another
// folder, again and again, while installs and removals run: each command
// recovers, checks and runs in the one folder it opened, so none is ever
// refused for a folder that changed between its check and its run, and the
// other folder never changes. (Under Wine renames go by name: the Windows
// build refuses a run whose folder's name leads elsewhere, tested in the
// engine's tests.)
TEST_F(EngineCommands, TheFolderCheckedIsTheFolderRunInWhateverItsNameLeadsTo) {
    const std::string elsewhere = dir / "elsewhere", link = dir / "game-link";
    fs::create_directories(elsewhere);
    if (!MakeSymlink(elsewhere, link) || !ExchangeNames(game, link) || !ExchangeNames(game, link))
        GTEST_SKIP() << "no link or exchange can be made here";
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop)
            if (ExchangeNames(game, link)) ++swaps;
    });
    int runs = 0, ran = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end || runs < 8) {
        for (const char* command : {"install", "uninstall"}) {
            const VelkaResult r = Run({command, package, game});
            ++runs;
            if (r.exitCode == 0) ++ran;
            EXPECT_EQ(r.err.find("ne plu estas tiu, kiu estis kontrolita"), std::string::npos) << r.err;
        }
    }
    stop = true;
    swapper.join();
    if (swaps % 2) ASSERT_TRUE(ExchangeNames(game, link));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_GT(ran, 0) << runs << " runs";
    EXPECT_GT(swaps.load(), runs);
}
#endif

TEST_F(EngineCommands, UninstallWithoutTheArchiveIsAnError) {
    VelkaResult r = Run({"uninstall", package, game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("holds no uninstall archive forigo.velka"), std::string::npos) << r.err;
    // Now a file of the right name is there but is no archive. The command must fail with another
    // message and leave the file where it is.
    dir.Write("game/forigo.velka", "not an archive");
    r = Run({"uninstall", package, game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not an archive"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(fs::path(game) / "forigo.velka"));
}

TEST_F(EngineCommands, HashLinesMakeAListThatPasses) {
    // Names go in with slashes and come out with backslashes. The folder is expanded to the files
    // below it, and angla.txt, given by itself and again through its folder, is listed twice.
    VelkaResult r = Ok({"hash", game, "stelvojo.ini", "datumoj/tekstoj/angla.txt", "datumoj"});
    const std::string expected = "stelvojo.ini = " + Md5Hex(original.at("stelvojo.ini")) + "\n" +
                                 "datumoj\\tekstoj\\angla.txt = " + Md5Hex(original.at("datumoj/tekstoj/angla.txt")) +
                                 "\n" + "datumoj\\mapo.dat = " + Md5Hex(original.at("datumoj/mapo.dat")) + "\n" +
                                 "datumoj\\tekstoj\\angla.txt = " + Md5Hex(original.at("datumoj/tekstoj/angla.txt")) +
                                 "\n";
    std::string out = r.out;
    // Removes carriage returns, so the comparison holds whichever line ends the run writes.
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, expected);

    // The whole folder, pasted into a package as its list: that folder passes, a changed one not.
    VelkaResult all = Ok({"hash", game, "."});
    testpkg::Package p = testpkg::Package::Minimal("requiredfiles = listo.txt");
    // The setting gives just listo.txt, while the member sits under Velko\. The output of hash
    // goes in unedited, which shows that check reads exactly what hash prints.
    p.Set("Velko\\listo.txt", all.out);
    p.Write(dir / "listed.velka");
    VelkaResult pass = Run({"check", dir / "listed.velka", game});
    EXPECT_EQ(pass.exitCode, 0) << pass.out;
    // The sample game has four files in all. Changing one of them below turns this into 1 of 4.
    EXPECT_NE(pass.out.find("PASS: all 4 listed files match"), std::string::npos) << pass.out;
    dir.Write("game/lingvo.cfg", "lingvo = alia\n");
    VelkaResult fail = Run({"check", dir / "listed.velka", game});
    EXPECT_EQ(fail.exitCode, 1);
    EXPECT_NE(fail.out.find("FAIL: 1 of 4"), std::string::npos) << fail.out;
}

TEST_F(EngineCommands, HashTakesNamesBeyondAscii) {
    const std::string name =
        "datumoj/\xC4\x89"
        "apelo "
        "\xC5\xADo.txt";
    const std::string path = game + "/" + name;
    std::ofstream(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary) << "\xC4\x89";
    VelkaResult r = Ok({"hash", game, name});
    EXPECT_EQ(r.out.substr(0, r.out.find(" = ")),
              "datumoj\\\xC4\x89"
              "apelo \xC5\xADo.txt");
    EXPECT_NE(r.out.find(Md5Hex("\xC4\x89")), std::string::npos) << r.out;
}

TEST_F(EngineCommands, HashRefusesNamesAListCannotHold) {
    struct Case {
        // Exit code 2 stands for a command line with an argument missing, 1 for arguments that are
        // complete but refused or not found.
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"hash", game, "mankas.txt"}, 1, "no such file"},
        {{"hash", game, "../x"}, 1, "inside the game folder"},
        {{"hash", game, "a=b"}, 1, "'='"},
        {{"hash", game}, 2, "missing FILE"},
        {{"hash"}, 2, "missing GAMEDIR"},
        {{"hash", dir / "nenie", "x"}, 1, "no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        VelkaResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Nothing on standard output, so a refused name cannot leave the start of a list behind.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(EngineCommands, CheckWarnsAboutAListThePackageLacks) {
    testpkg::Package p = testpkg::Package::Minimal("requiredfiles = mankas.txt");
    p.Write(dir / "nolist.velka");
    VelkaResult r = Run({"check", dir / "nolist.velka", game});
    // A list that is named but not in the package is a warning, not a failed check.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("warning: the package has no member Velko\\mankas.txt"), std::string::npos) << r.err;
}

#ifndef _WIN32
// Without GAMEDIR the game is looked for in a fake home folder: its Steam
// libraries and the registry files of its Wine and Proton prefixes.
class FindingTheGame : public EngineCommands {
protected:
    std::string home = dir / "home";
    std::string storePackage = dir / "store.velka";

    void SetUp() override {
        // The base has to run first: it makes the game copy that the build below refers to and
        // CopyGame() copies.
        EngineCommands::SetUp();
        const std::string samples = SourceDir() + "/samples";
        fs::copy(samples + "/demo", dir / "storeproj", fs::copy_options::recursive);
        // Appended to the sample's settings. The number must agree with the appid in Manifest()
        // and in the names of the appmanifest files.
        std::ofstream(dir / "storeproj/Velko/agordoj.txt", std::ios::app) << "steamappid = 620\n";
        Ok({"build", dir / "storeproj", "--game", game, "-o", storePackage});
        fs::create_directories(home);
    }
    VelkaResult RunAtHome(const std::vector<std::string>& args) {
        // A made-up HOME and an empty WINEPREFIX keep the libraries and prefixes of whoever runs
        // the tests out of the search. Both variables are unset again once the run is over.
        ScopedEnv h("HOME", home);
        ScopedEnv w("WINEPREFIX", "");
        return Run(args);
    }
    void CopyGame(const std::string& to) const {
        // fs::copy creates the target folder itself but not the folders above it.
        fs::create_directories(fs::path(to).parent_path());
        fs::copy(game, to, fs::copy_options::recursive);
    }
    // The parameter hides the fixture's `dir`. Here it is the bare folder name that is looked up
    // under steamapps/common of the same library.
    static std::string Manifest(const std::string& dir) {
        return "\"AppState\"\n{\n\t\"appid\"\t\"620\"\n\t\"installdir\"\t\"" + dir + "\"\n}\n";
    }
};

TEST_F(FindingTheGame, SteamLibrariesAreSearchedAndTheFirstPassingFolderIsUsed) {
    // Steam's own library holds a changed copy, a second library the game; a third is gone.
    const std::string steam = home + "/.local/share/Steam", lib2 = dir / "lib2";
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
              "\"libraryfolders\" { \"0\" { \"path\" \"" + steam + "\" } \"1\" { \"path\" \"" + dir / "gone" +
                  "\" } \"2\" { \"path\" \"" + lib2 + "\" } }");
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", Manifest("Stelvojo"));
    CopyGame(steam + "/steamapps/common/Stelvojo");
    dir.Write("home/.local/share/Steam/steamapps/common/Stelvojo/stelvojo.ini", "changed by an update\n");
    dir.Write("lib2/steamapps/appmanifest_620.acf", Manifest("Stelvojo"));
    CopyGame(lib2 + "/steamapps/common/Stelvojo");
    const std::string found = lib2 + "/steamapps/common/Stelvojo";

    VelkaResult f = RunAtHome({"find", storePackage});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out, "FAIL  " + steam + "/steamapps/common/Stelvojo\n      from Steam library " + steam +
                         " (appmanifest_620.acf)\n      1 of 3 listed files missing or different\n"
                         "PASS  " +
                         found + "\n      from Steam library " + lib2 + " (appmanifest_620.acf)\n");

    VelkaResult c = RunAtHome({"check", storePackage});
    EXPECT_EQ(c.exitCode, 0) << c.out << c.err;
    EXPECT_NE(c.err.find("velka: the game is in " + found + " (Steam library"), std::string::npos) << c.err;

    VelkaResult i = RunAtHome({"install", storePackage});
    EXPECT_EQ(i.exitCode, 0) << i.err;
    EXPECT_TRUE(fs::exists(found + "/forigo.velka"));

    // An update changes a listed file: the folder still holds the translation,
    // which find shows and uninstall finds and removes.
    dir.Write("lib2/steamapps/common/Stelvojo/stelvojo.ini", "changed by an update\n");
    VelkaResult after = RunAtHome({"find", storePackage});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find("PASS  " + found + "\n      from Steam library " + lib2 +
                             " (appmanifest_620.acf)\n      holds the translation (forigo.velka), offered for "
                             "removal; 1 of 3 listed files missing or different\n"),
              std::string::npos)
        << after.out;
    VelkaResult u = RunAtHome({"uninstall", storePackage});
    EXPECT_EQ(u.exitCode, 0) << u.err;
    EXPECT_NE(u.err.find("velka: the game is in " + found + " (Steam library"), std::string::npos) << u.err;
    EXPECT_FALSE(fs::exists(found + "/forigo.velka"));
    EXPECT_EQ(RunAtHome({"uninstall", storePackage}).exitCode, 1);

    // The sample package names no store: only its registry look-up counts.
    VelkaResult old = RunAtHome({"find", package});
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_EQ(old.out,
              "no folder to try: the package names no store (steamappid, gogid, epicappname), and its registry "
              "look-up found nothing\n");
    VelkaResult none = RunAtHome({"check", package});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("found no game folder that passes the check"), std::string::npos) << none.err;
}

// A library whose steamapps/common is a link into another folder: the game
// is named, and installed, as the system resolves it, never by the link's path.
TEST_F(FindingTheGame, ALibraryReachedThroughALinkIsNamedAsTheSystemResolvesIt) {
    const std::string steam = home + "/.local/share/Steam", elsewhere = dir / "elsewhere";
    dir.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
              "\"libraryfolders\" { \"0\" { \"path\" \"" + steam + "\" } }");
    dir.Write("home/.local/share/Steam/steamapps/appmanifest_620.acf", Manifest("Stelvojo"));
    CopyGame(elsewhere + "/Stelvojo");
    fs::create_directory_symlink(elsewhere, steam + "/steamapps/common");
    const std::string real = sys::ResolvedFolderPath(elsewhere + "/Stelvojo");
    ASSERT_FALSE(real.empty());

    VelkaResult i = RunAtHome({"install", storePackage});
    EXPECT_EQ(i.exitCode, 0) << i.err;
    EXPECT_NE(i.err.find("velka: the game is in " + real + " (Steam library"), std::string::npos) << i.err;
    EXPECT_EQ(i.err.find(steam + "/steamapps/common"), std::string::npos) << i.err;
    EXPECT_EQ(i.out, "The translation is installed in " + real + ".\n");
    EXPECT_TRUE(fs::exists(real + "/forigo.velka"));
}

// A store file that would hang or flood the search is named and passed over;
// a library whose name holds backslashes is shown and used as it is.
TEST_F(FindingTheGame, AFifoIsNamedAndABackslashNameIsKept) {
    const std::string steam = home + "/.local/share/Steam", lib = dir / "lib\\..\\victim";
    fs::create_directories(steam + "/steamapps");
    ASSERT_EQ(mkfifo((steam + "/steamapps/appmanifest_620.acf").c_str(), 0600), 0);
    dir.Write("home/.local/share/Steam/config/libraryfolders.vdf",
              "\"libraryfolders\" { \"1\" { \"path\" \"" + dir / "lib\\\\..\\\\victim" + "\" } }");
    dir.Write("lib\\..\\victim/steamapps/appmanifest_620.acf", Manifest("Stelvojo"));
    CopyGame(lib + "/steamapps/common/Stelvojo");
    dir.Write("victim/steamapps/appmanifest_620.acf", Manifest("Stelvojo"));
    CopyGame(dir / "victim/steamapps/common/Stelvojo");
    const VelkaResult f = RunAtHome({"find", storePackage});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out, "PASS  " + lib + "/steamapps/common/Stelvojo\n      from Steam library " + lib +
                         " (appmanifest_620.acf)\n");
    EXPECT_EQ(f.err, "velka: warning: " + steam + "/steamapps/appmanifest_620.acf: passed over (not a regular file)\n");
    EXPECT_EQ(RunAtHome({"install", storePackage}).exitCode, 0);
    EXPECT_TRUE(fs::exists(lib + "/steamapps/common/Stelvojo/forigo.velka"));
    EXPECT_FALSE(fs::exists(dir / "victim/steamapps/common/Stelvojo/forigo.velka"));
}

TEST_F(FindingTheGame, TheRegistryOfAProtonPrefixNamesTheGame) {
    const std::string steam = home + "/.var/app/com.valvesoftware.Steam/data/Steam";
    dir.Write("home/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/99/pfx/system.reg",
              "WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\VelkoDemo\\\\Ludo] 1700000000\n"
              "\"Path\"=\"C:\\\\Games\\\\Stelvojo\"\n");
    const std::string pfx = steam + "/steamapps/compatdata/99/pfx";
    CopyGame(pfx + "/drive_c/Games/Stelvojo");
    VelkaResult f = RunAtHome({"find", package});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out, "PASS  " + pfx + "/drive_c/Games/Stelvojo\n      from Wine prefix " + pfx +
                         ": registry HKEY_LOCAL_MACHINE\\Software\\VelkoDemo\\Ludo value \"Path\"\n");
    EXPECT_EQ(RunAtHome({"check", package}).exitCode, 0);
}
#endif

#ifndef _WIN32
// On Linux a backslash is a character of a folder's name: "game\..\outside" is
// one folder beside "game" and "outside", and only it is touched.
TEST_F(EngineCommands, AFolderNameWithBackslashesIsTheFolderOfThatName) {
    const std::string victim = dir / "outside", hostile = dir / "game\\..\\outside";
    fs::copy(game, victim, fs::copy_options::recursive);
    fs::copy(game, hostile, fs::copy_options::recursive);
    for (const std::string& named : {hostile, hostile + "/"}) {
        SCOPED_TRACE(named);
        const VelkaResult i = Ok({"install", package, named});
        EXPECT_NE(i.out.find("installed in " + hostile + "."), std::string::npos) << i.out;
        EXPECT_TRUE(fs::exists(hostile + "/forigo.velka"));
        EXPECT_TRUE(testpkg::Snapshot(victim) == original);
        EXPECT_TRUE(testpkg::Snapshot(game) == original);
        EXPECT_EQ(Run({"check", package, named}).exitCode, 0);
        Ok({"uninstall", package, named});
        EXPECT_TRUE(testpkg::Snapshot(hostile) == original);
        EXPECT_TRUE(testpkg::Snapshot(victim) == original);
    }
    // A run killed halfway leaves its journal in that folder, and the next
    // command there rolls it back.
    {
        ScopedEnv kill("VELKA_TEST_KILL_AT", "2");
        EXPECT_NE(Run({"install", package, hostile}).exitCode, 0);
    }
    EXPECT_TRUE(fs::exists(hostile + "/.velko-journal"));
    EXPECT_TRUE(testpkg::Snapshot(victim) == original);
    EXPECT_EQ(Run({"check", package, hostile}).exitCode, 0);
    EXPECT_TRUE(testpkg::Snapshot(hostile) == original);
    // A name with backslashes that is no folder is not another folder's name.
    fs::remove_all(hostile);
    const VelkaResult gone = Run({"install", package, hostile});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find(hostile + ": no such folder"), std::string::npos) << gone.err;
    EXPECT_TRUE(testpkg::Snapshot(victim) == original);
}
#endif

TEST_F(EngineCommands, HelpOfEachCommandAndTheScriptCommandsFromTheTable) {
    for (const char* command : {"hash", "check", "install", "uninstall", "find"}) {
        SCOPED_TRACE(command);
        VelkaResult r = Ok({command, "--help"});
        EXPECT_EQ(r.out.rfind(std::string("Usage: velka ") + command, 0), 0u) << r.out;
        VelkaResult overview = Ok({"--help"});
        EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos);
    }
    VelkaResult install = Ok({"install", "--help"});
    for (const TVelkoCommandInfo& c : kVelkoCommands) {
        SCOPED_TRACE(c.Name);
        EXPECT_NE(install.out.find(std::string("  ") + c.Name + " " + c.Argument), std::string::npos);
        EXPECT_NE(install.out.find(c.Summary), std::string::npos);
    }
    // Without GAMEDIR a removal looks for the game as install and check do.
    VelkaResult usage = Run({"uninstall", package});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_NE(usage.err.find("found no game folder that holds the translation (forigo.velka)"), std::string::npos)
        << usage.err;
}

#ifndef _WIN32
// Windows finds datumoj\tekstoj\angla.txt in DATUMOJ\Tekstoj\ANGLA.TXT; so does
// the Linux build. The translation's new files go into the folders as they
// are on disk, a file it replaces keeps its name on disk, and a removal gives
// every name back byte for byte, letter case included.
TEST_F(EngineCommands, AGameWithOtherLetterCaseChecksInstallsAndRemoves) {
    fs::rename(game + "/datumoj/tekstoj/angla.txt", game + "/datumoj/tekstoj/ANGLA.TXT");
    fs::rename(game + "/datumoj/tekstoj", game + "/datumoj/Tekstoj");
    fs::rename(game + "/datumoj/mapo.dat", game + "/datumoj/MAPO.DAT");
    fs::rename(game + "/datumoj", game + "/DATUMOJ");
    fs::rename(game + "/stelvojo.ini", game + "/STELVOJO.INI");
    fs::rename(game + "/lingvo.cfg", game + "/LINGVO.CFG");
    auto folded = [](const Tree& t) {
        Tree out;
        for (const auto& [name, bytes] : t) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            out[lower] = bytes;
        }
        return out;
    };
    const Tree cased = testpkg::Snapshot(game);
    ASSERT_TRUE(folded(cased) == original);

    Ok({"check", package, game});
    Ok({"install", package, game});
    Tree installed = testpkg::Snapshot(game);
    ASSERT_EQ(installed.count("forigo.velka.md5"), 1u);
    installed["forigo.velka.md5"] = "<record of the installed files>";
    EXPECT_TRUE(folded(installed) == Installed());
    EXPECT_EQ(installed.count("DATUMOJ/Tekstoj/esperanto.txt"), 1u);
    EXPECT_EQ(installed.count("DATUMOJ/tiparoj/eo-literoj.txt"), 1u);
    EXPECT_EQ(installed.at("DATUMOJ/Tekstoj/ANGLA.TXT"), original.at("datumoj/tekstoj/angla.txt"));

    // The translated file took the name the game's own had.
    EXPECT_EQ(installed.at("LINGVO.CFG"), Sample("demo/traduko/lingvo.cfg"));

    Ok({"uninstall", package, game});
    EXPECT_EQ(testpkg::Snapshot(game), cased);
}

// The folder holds lingvo.cfg and Lingvo.cfg, the script names lingvo.cfg:
// the exact name wins, and the other is left alone, through the install and
// the removal. With neither exact (LINGVO.CFG and Lingvo.cfg) the install
// stops before its first change and names both.
TEST_F(EngineCommands, OfTwoNamesDifferingInCaseTheExactOneWinsAndNoneExactIsAnError) {
    dir.Write("game/Lingvo.cfg", "the other one\n");
    Ok({"install", package, game});
    Tree expected = Installed();
    expected["Lingvo.cfg"] = "the other one\n";
    EXPECT_TRUE(InstalledSnapshot() == expected);
    Ok({"uninstall", package, game});
    Tree restored = original;
    restored["Lingvo.cfg"] = "the other one\n";
    EXPECT_EQ(testpkg::Snapshot(game), restored);

    fs::rename(game + "/lingvo.cfg", game + "/LINGVO.CFG");
    const Tree before = testpkg::Snapshot(game);
    VelkaResult r = Run({"install", package, game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("\"LINGVO.CFG\" and \"Lingvo.cfg\", which differ only in letter case"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("restored"), std::string::npos) << r.err;  // nothing had changed
    EXPECT_EQ(testpkg::Snapshot(game), before);
}

// Two entries that differ only in letter case where one is looked for: a clear
// error names both, and nothing is installed.
TEST_F(EngineCommands, TwoEntriesDifferingOnlyInCaseAreNamed) {
    fs::rename(game + "/datumoj", game + "/Datumoj");
    fs::create_directories(game + "/DATUMOJ");
    VelkaResult r = Run({"check", package, game});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("\"DATUMOJ\" and \"Datumoj\", which differ only in letter case"), std::string::npos) << r.err;
    EXPECT_NE(Run({"install", package, game}).exitCode, 0);
    fs::remove(game + "/DATUMOJ");
    fs::rename(game + "/Datumoj", game + "/datumoj");
    EXPECT_TRUE(testpkg::Snapshot(game) == original);
}
#endif

// velka install names a line that did nothing because its path was refused;
// the rest of the install goes on as in the wizard.
TEST_F(EngineCommands, InstallNamesRefusedLines) {
    // The first line points outside the game folder, the second inside. Ok() below expects the
    // install to succeed all the same.
    testpkg::Package p = testpkg::Package::Minimal("", "makedir ..\\ekstere\nmakedir ene\n");
    p.Write(dir / "refusing.velka");
    VelkaResult r = Ok({"install", dir / "refusing.velka", game});
    EXPECT_NE(r.err.find("velka: refused line \"makedir ..\\ekstere\": \"..\\ekstere\" names no place inside the "
                         "game folder\n"),
              std::string::npos)
        << r.err;
    // The parent of the game folder is `dir`, so this is where the refused line would have made
    // its folder.
    EXPECT_FALSE(fs::exists(dir / "ekstere"));
    EXPECT_TRUE(fs::is_directory(game + "/ene"));
}

}  // namespace
