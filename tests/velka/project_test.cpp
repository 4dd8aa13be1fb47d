// velka new and velka build through the executable: a new project builds
// against the sample game and round-trips it, cancelled at any line too; a
// project with a fault builds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/LockedFile.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "tests/velka/RunVelka.h"
#include "velka/Lint.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Falls back to the current directory when VELKO_SOURCE_DIR is unset, so the tests then have to be
// started where samples/ is a direct subfolder.
std::string SourceDir() {
    const char* src = std::getenv("VELKO_SOURCE_DIR");
    return src ? src : ".";
}

// Changes this process's own environment, which the started executable inherits. A line of 0
// removes the variable instead of setting it to "0".
void SetInterruptAt(int line) {
    const std::string v = std::to_string(line);
#ifdef _WIN32
    // A null value makes Windows delete the variable, matching unsetenv in the POSIX branch.
    SetEnvironmentVariableA("VELKA_TEST_INTERRUPT_AT", line ? v.c_str() : nullptr);
#else
    if (line)
        setenv("VELKA_TEST_INTERRUPT_AT", v.c_str(), 1);
    else
        unsetenv("VELKA_TEST_INTERRUPT_AT");
#endif
}

// Counts newline characters, not lines: "a\nb" gives 1, because the last line has no newline of
// its own.
int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The fixture shared by the tests below. gtest builds a new object for each test, so each one
// starts with its own copy of the sample game and may install into it, rename it or otherwise
// change it.
class Project : public testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are constructed in the
    // order of their declaration.
    std::string game = dir / "game";

    // The copy keeps installs away from the samples in the source tree. fs::copy throws if the
    // sample game cannot be found, which fails the test before its body runs.
    void SetUp() override { fs::copy(SourceDir() + "/samples/game", game, fs::copy_options::recursive); }

    // Leaves the exit code unchecked, for the tests that expect a failure or look at the code
    // themselves.
    VelkaResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
        return RunVelka(args, dir.Path(), input);
    }
    // For steps that must succeed. The check is an EXPECT, so the test goes on after a failure,
    // and the output printed with it tells which step went wrong first.
    VelkaResult Ok(const std::vector<std::string>& args, const std::string& input = {}) {
        VelkaResult r = Run(args, input);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r;
    }

    // Install and removal give back the game; so does a Ctrl+C answered "j"
    // after every line of the install.
    void RoundTrips(const std::string& package) {
        // The later comparisons are all made against this snapshot, so the game must be untouched
        // when RoundTrips is called.
        const auto original = testpkg::Snapshot(game);
        Ok({"install", package, game});
        // Proves that the install changed something. Without this, a package that does nothing
        // would pass the comparison after the uninstall.
        EXPECT_FALSE(testpkg::Snapshot(game) == original);
        Ok({"uninstall", package, game});
        EXPECT_TRUE(testpkg::Snapshot(game) == original);
        // The packed install script sets how many places there are to interrupt, so the loop
        // follows the script that is really in the package, hand-written or generated.
        const int lines = LineCount(Ok({"cat", package, "Velko\\skripto.txt"}).out);
        // Keeps the loop below from passing without testing much: with 3 lines it makes at least
        // two passes. A failing ASSERT leaves only this function, not the test that called it.
        ASSERT_GE(lines, 3);
        for (int line = 1; line < lines; ++line) {
            SCOPED_TRACE("cancelled after line " + std::to_string(line));
            // Set just around the one install and cleared at once, so that no later command
            // inherits the interrupt.
            SetInterruptAt(line);
            // The answer to the cancel question goes in on standard input. Ok also demands exit
            // code 0, so a confirmed cancel has to count as success.
            VelkaResult r = Ok({"install", package, game}, "j\n");
            SetInterruptAt(0);
            EXPECT_NE(r.out.find("The install was cancelled."), std::string::npos) << r.out << r.err;
            // Also the starting condition of the next pass: files left behind by one cancelled
            // install would make the later passes fail too, so read the first failing trace.
            EXPECT_TRUE(testpkg::Snapshot(game) == original);
        }
    }
};

TEST_F(Project, NewProjectBuildsAndRoundTripsTheSampleGame) {
    Ok({"new", dir / "p"});
    for (const char* f : {"Velko/agordoj.txt", "Velko/legumin.txt", "Velko/dosieroj.txt", "README.md"})
        EXPECT_TRUE(dir.Exists(std::string("p/") + f)) << f;
    struct Picture {
        const char* file;
        int width, height;
    } pictures[] = {{"logotipo.bmp", 128, 64}, {"kovrilo.bmp", 500, 185}, {"filmeto.png", 3600, 100}};
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.file);
        TBitmap32 b;
        b.LoadFromFile(dir / (std::string("p/Velko/") + p.file));
        EXPECT_EQ(b.Width(), p.width);
        EXPECT_EQ(b.Height(), p.height);
    }
    // Every key the installer reads is in the settings, none it does not.
    const std::string settings = dir.Read("p/Velko/agordoj.txt");
    for (const char* key : {"windowcaption", "finishdescription", "uninstallfile", "requiredfiles", "addtopath"})
        EXPECT_NE(settings.find(std::string(key) + " = "), std::string::npos) << key;
    // Clean but for the list of game files, which only the translator can fill.
    VelkaResult lint = Run({"lint", dir / "p", "--game", game});
    // The message with its newline is 92 characters long, so a match at size - 92 means that it
    // ends the output. Whatever stands before it is the path of the file. If the wording changes,
    // the number has to change with it.
    EXPECT_EQ(lint.err.find("dosieroj.txt: warning: the required-files list is empty: any folder at all passes the "
                            "check\n"),
              lint.err.size() - 92)
        << lint.err;
    // Together with the position check this leaves room for one finding only, since a second one
    // would bring its own newline.
    EXPECT_EQ(std::count(lint.err.begin(), lint.err.end(), '\n'), 1) << lint.err;
    EXPECT_EQ(lint.out, "");
    // A warning alone does not change the exit code.
    EXPECT_EQ(lint.exitCode, 0);
    dir.Write("p/Velko/dosieroj.txt", "stelvojo.ini\r\n");
    // With the list filled in, the same project must pass even under --werror, so no other warning
    // may come from a fresh project.
    lint = Run({"lint", dir / "p", "--game", game, "--werror"});
    EXPECT_EQ(lint.out, "");
    EXPECT_EQ(lint.err, "");
    EXPECT_EQ(lint.exitCode, 0);

    Ok({"build", dir / "p", "--game", game, "-o", dir / "out/datumoj.velka"});
    // The build was given only the path of the main package. The removal package is written beside
    // it.
    EXPECT_TRUE(dir.Exists("out/forigo.velka"));
    RoundTrips(dir / "out/datumoj.velka");
}

// The archive's name and description come from the settings unless given,
// and an option given empty stays empty.
TEST_F(Project, NameAndDescriptionOptionsOverrideTheSettings) {
    Ok({"new", dir / "p"});
    struct Case {
        std::vector<std::string> options;
        const char *name, *description;
    } cases[] = {
        {{}, "Ludo - Esperanta traduko", "Esperanta traduko, versio 1.0"},
        {{"--name", "Nomo", "--description=Priskribo"}, "Nomo", "Priskribo"},
        {{"--name="}, "", "Esperanta traduko, versio 1.0"},
    };
    // The cases build the same project to the same path, so each build also has to replace the
    // package of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"build", dir / "p", "--game", game, "-o", dir / "out/datumoj.velka"};
        // In the third case only the name is given, as an empty value: the name must come out
        // empty while the description still comes from the settings.
        args.insert(args.end(), c.options.begin(), c.options.end());
        Ok(args);
        const std::string list = Ok({"list", dir / "out/datumoj.velka"}).out;
        // The closing newline pins the whole value: "Nomo" would not match a longer name that
        // merely begins with it, and an empty name must have nothing after the padding.
        EXPECT_NE(list.find(std::string("Name:        ") + c.name + "\n"), std::string::npos) << list;
        EXPECT_NE(list.find(std::string("Description: ") + c.description + "\n"), std::string::npos) << list;
    }
}

TEST_F(Project, SampleProjectBuildsLintsCleanAndRoundTrips) {
    // The sample project is read where it lies in the source tree, while the output goes to the
    // temporary folder.
    Ok({"build", SourceDir() + "/samples/demo", "--game", game, "-o", dir / "datumoj.velka"});
    // Here lint gets the finished package, not the project folder.
    VelkaResult lint = Run({"lint", dir / "datumoj.velka", "--game", game});
    EXPECT_EQ(lint.out, "");
    EXPECT_EQ(lint.err, "");
    EXPECT_EQ(lint.exitCode, 0);
    // The required files got their digests from the game.
    EXPECT_EQ(Ok({"cat", dir / "datumoj.velka", "Velko\\dosieroj.txt"})
                  .out.find("stelvojo.ini = " + Md5Hex(dir.Read("game/stelvojo.ini"))),
              0u);
    RoundTrips(dir / "datumoj.velka");
}

// Every command takes a game folder as the system names it: on POSIX a
// backslash in its name is a character of the name, never a separator.
TEST_F(Project, AGameFolderWhoseNameHoldsABackslashIsTakenAsItIs) {
#ifdef _WIN32
    GTEST_SKIP() << "no Windows name holds a backslash";
#else
    // The C++ escape stands for one backslash, so the folder is named lu\do.
    const std::string odd = dir / "lu\\do";
    fs::rename(game, odd);
    // If the backslash had been taken as a separator, a folder lu would exist, and the rest of the
    // test would prove nothing.
    ASSERT_FALSE(dir.Exists("lu"));
    const std::string digest = Md5Hex(dir.Read("lu\\do/stelvojo.ini"));
    EXPECT_EQ(Ok({"hash", odd, "stelvojo.ini"}).out, "stelvojo.ini = " + digest + "\n");
    Ok({"new", dir / "p"});
    dir.Write("p/Velko/dosieroj.txt", "stelvojo.ini\r\n");
    const VelkaResult lint = Run({"lint", dir / "p", "--game", odd, "--werror"});
    EXPECT_EQ(lint.out, "");
    EXPECT_EQ(lint.err, "");
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    Ok({"build", dir / "p", "--game", odd, "-o", dir / "out/datumoj.velka"});
    EXPECT_EQ(Ok({"cat", dir / "out/datumoj.velka", "Velko\\dosieroj.txt"}).out.find("stelvojo.ini = " + digest), 0u);
    // The digest packed from the oddly named folder has to hold when that same folder is checked
    // against it.
    Ok({"check", dir / "out/datumoj.velka", odd});
#endif
}

TEST_F(Project, AFaultStopsTheBuildAndNothingIsWritten) {
    // Each case lays its files over a new project. The number in a message is the line in the file
    // written here: mankas.dat is the second entry of its list, hence dosieroj.txt:2.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // written into a new project
        bool withGame;
        std::string message;
    } cases[] = {
        {"UnknownCommandInAHandWrittenScript",
         {{"Velko/skripto.txt", "extract traduko\\legu-min-eo.txt : legu-min-eo.txt\r\nkopiu a : b\r\n"},
          {"Velko/nuligo.txt", "filedelete legu-min-eo.txt\r\n"},
          {"forigo.txt", "filedelete legu-min-eo.txt\r\n"}},
         false,
         "skripto.txt:2: error: unknown command `kopiu`"},
        {"OnlySomeScripts", {{"Velko/skripto.txt", "allowcancel true\r\n"}}, true, "write all three scripts"},
        {"NoScriptsAndNoGame", {}, false, "give --game GAMEDIR"},
        {"ListedFileNotInTheGame",
         {{"Velko/dosieroj.txt", "stelvojo.ini\r\nmankas.dat\r\n"}},
         true,
         "dosieroj.txt:2: error: mankas.dat is not in the reference game"},
        {"TranslatedFileWhereTheGameHasAFolder",
         {{"traduko/datumoj", "x"}},
         true,
         "datumoj is a folder in the reference game"},
    };
    // The case name serves as both project folder and output folder, so leftovers of one case
    // cannot hide in the output of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir / c.name;
        Ok({"new", p});
        for (const auto& [file, content] : c.files) dir.Write(std::string(c.name) + "/" + file, content);
        const std::string out = dir / (std::string("out/") + c.name);
        std::vector<std::string> args{"build", p, "-o", out + "/datumoj.velka"};
        // Without --game the fault has to be found from the project alone, or the absence of a
        // game is itself the fault.
        if (c.withGame) args.insert(args.end(), {"--game", game});
        VelkaResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Not even the staging folder is left.
        std::error_code ec;
        // The output folder may be missing or empty. The error_code overloads report through ec
        // instead of throwing, and is_empty is reached only if the folder exists.
        EXPECT_TRUE(!fs::exists(out, ec) || fs::is_empty(out, ec));
    }
}

// A fault that stops the build after its checks, or before them, is a
// finding of the file at fault, in the same form as the checks' own.
TEST_F(Project, AFaultThatStopsTheBuildNamesItsFile) {
    Ok({"new", dir / "p"});
    dir.Write("p/Velko/dosieroj.txt", "stelvojo.ini\r\n");
    // Writing a file below datumoj.velka turns that path into a folder, so the package cannot be
    // written there.
    dir.Write("taken/datumoj.velka/x", "a folder where the package goes");
    // The reverse case: plain is a file, so no folder can be made at that path to hold the
    // package.
    dir.Write("plain", "a file where a folder goes");
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{"-o", dir / "taken/datumoj.velka"},
         sys::ExpandFileName(dir / "taken/datumoj.velka") + ": error: cannot be written"},
        {{"-o", dir / "plain/datumoj.velka"}, sys::ExpandFileName(dir / "plain") + ": error: cannot make the folder: "},
        {{"--with-installer", dir / "nenie.exe"}, (dir / "nenie.exe") + ": error: no such file"},
        {{"--game", dir / "nenie", "-o", dir / "out/datumoj.velka"}, ": error: no such folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The valid game comes first and the options of the case after it. The last case gives
        // --game a second time, and its expected error appears only if the later value wins.
        std::vector<std::string> args{"build", dir / "p", "--game", game};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VelkaResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // rfind with position 0 looks only at the start of the text. The error must begin with the
        // file at fault, not with the program's name.
        EXPECT_EQ(r.err.rfind("velka:", 0), std::string::npos) << r.err;
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
    }
}

#ifndef _WIN32
// A project file that is no regular file would hang or flood the build that
// reads it: named, and nothing built.
TEST_F(Project, AProjectFileThatIsNoRegularFileIsRefused) {
    Ok({"new", dir / "p"});
    dir.Write("p/Velko/skripto.txt", "allowcancel true\r\n");
    dir.Write("p/Velko/nuligo.txt", "allowcancel true\r\n");
    // Opening a FIFO for reading waits until something opens it for writing, which nothing does
    // here. The other two scripts exist, so the build is not stopped earlier for having only some
    // of them.
    ASSERT_EQ(mkfifo((dir / "p/forigo.txt").c_str(), 0600), 0);
    VelkaResult r = Run({"build", dir / "p", "-o", dir / "out/datumoj.velka"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((dir / "p/forigo.txt") + ": error: not a regular file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out/datumoj.velka"));
}
#endif

TEST_F(Project, NewRefusesAFolderThatHoldsSomething) {
    dir.Write("full/x.txt", "x");
    VelkaResult r = Run({"new", dir / "full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not an empty folder"), std::string::npos) << r.err;
    // Refusing is not enough: what was in the folder must be unchanged.
    EXPECT_EQ(dir.Read("full/x.txt"), "x");
    // A command line without its required argument exits with 2, while a well-formed command that
    // fails exits with 1.
    EXPECT_EQ(Run({"new"}).exitCode, 2);
    EXPECT_EQ(Run({"build"}).exitCode, 2);
}

// The installer reads a removal script without a byte-order mark in the
// player's code page, so a UTF-8 one beyond ASCII is packed marked.
TEST_F(Project, HandWrittenScriptsAreKeptAsTheyAre) {
    // The undo text is pure ASCII, so a case goes beyond ASCII only through the line put in front
    // of it.
    const std::string bom = "\xEF\xBB\xBF", undo = "filedelete legu-min-eo.txt\r\nfiledelete forigo.velka\r\n";
    const struct {
        const char* name;
        // removal is what the project holds and packed is what the package must hold. They differ
        // only for unmarked UTF-8. In the ansi case the byte F4 followed by "t" is not valid
        // UTF-8, so that script has to pass through unmarked.
        std::string removal, packed;
    } cases[] = {
        {"ascii", undo, undo},
        {"utf-8 beyond ascii", "progressmessage Ĉio foriĝas\r\n" + undo,
         bom + "progressmessage Ĉio foriĝas\r\n" + undo},
        {"utf-8 marked", bom + "progressmessage Ĉio foriĝas\r\n" + undo,
         bom + "progressmessage Ĉio foriĝas\r\n" + undo},
        {"ansi", "progressmessage Bient\xF4t\r\n" + undo, "progressmessage Bient\xF4t\r\n" + undo},
    };
    // The script extracts forigo.velka although the project has no such file, because the build
    // makes it from forigo.txt.
    const std::string install =
        "allowcancel true\r\nextract traduko\\legu-min-eo.txt : legu-min-eo.txt\r\n"
        "extract forigo.velka : forigo.velka\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir / c.name, out = dir / (std::string(c.name) + ".out");
        Ok({"new", p});
        dir.Write(std::string(c.name) + "/Velko/skripto.txt", install);
        dir.Write(std::string(c.name) + "/Velko/nuligo.txt",
                  "filedelete forigo.velka\r\nfiledelete legu-min-eo.txt\r\n");
        dir.Write(std::string(c.name) + "/forigo.txt", c.removal);
        Ok({"build", p, "--game", game, "-o", out + "/datumoj.velka"});
        EXPECT_EQ(Ok({"cat", out + "/datumoj.velka", "Velko\\skripto.txt"}).out, install);
        // The removal script is packed in forigo.velka, apart from the install script checked
        // above. The comparison is byte for byte, so an added or missing mark shows.
        EXPECT_TRUE(Ok({"cat", out + "/forigo.velka", "forigo.txt"}).out == c.packed);
        // The install, the cancelled installs and the uninstall must work whatever the encoding of
        // the removal script.
        RoundTrips(out + "/datumoj.velka");
    }
}

TEST_F(Project, HelpOfTheProjectCommands) {
    for (const char* command : {"new", "build", "lint", "preview"}) {
        SCOPED_TRACE(command);
        VelkaResult r = Ok({command, "--help"});
        // The help must begin with the usage line of this very command.
        EXPECT_EQ(r.out.rfind(std::string("Usage: velka ") + command, 0), 0u) << r.out;
        // The two spaces before and the one after match an entry in the command list, not the word
        // somewhere in a sentence.
        EXPECT_NE(Ok({"--help"}).out.find(std::string("  ") + command + " "), std::string::npos);
    }
    const std::string lint = Ok({"lint", "--help"}).out;
    // The names come from the linter's own table, so a check added there without a word in the
    // help fails here.
    for (const velka::TLintCheck& c : velka::LintChecks()) EXPECT_NE(lint.find(c.Name), std::string::npos) << c.Name;
    EXPECT_NE(Ok({"new", "--help"}).out.find("traduko/"), std::string::npos);
}

}  // namespace

namespace {

// By a UTF-8 path on every system (a narrow path means the ANSI code page on Windows).
fs::path U8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
// Makes the parent folders first, since an ofstream does not. Binary mode keeps \r\n as written,
// and the temporary stream is closed by the end of the statement.
void WriteU8(const std::string& path, const std::string& bytes) {
    fs::create_directories(U8(path).parent_path());
    std::ofstream(U8(path), std::ios::binary) << bytes;
}
// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadU8(const std::string& path) {
    std::ifstream in(U8(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets both variables because LC_ALL overrides LANG on POSIX. A null locale removes the two.
void SetLocaleVars(const char* locale) {
#ifdef _WIN32
    SetEnvironmentVariableA("LANG", locale);
    SetEnvironmentVariableA("LC_ALL", locale);
#else
    if (locale) {
        setenv("LANG", locale, 1);
        setenv("LC_ALL", locale, 1);
    } else {
        unsetenv("LANG");
        unsetenv("LC_ALL");
    }
#endif
}

}  // namespace

// A package reads the same wherever it was built and wherever it is
// installed: its names are in the code page it records, not the machine's.
TEST_F(Project, NonAsciiNamesBuildTheSameUnderEveryLocaleAndInstallUnderEach) {
    // Scripts by hand, so that no build needs the reference game's slower trial runs.
    struct Case {
        const char* name;
        // UTF-8 bytes. One literal in the table is split after its escape because a hex escape
        // takes in as many hex digits as follow: the "be" of "bersicht" would become part of it.
        std::string folder;
        std::vector<std::string> files;  // in folder
        std::vector<std::string> options;
    } cases[] = {
        {"accents",
         "Men\xC3\xBC",
         {"caf\xC3\xA9.txt",
          "\xC3\x9C"
          "bersicht \xC3\xA0 la carte.txt"},
         {}},
        {"chinese",
         "\xE6\x95\xB0\xE6\x8D\xAE",
         {"\xE6\xB1\x89\xE5\x8C\x96\xE8\xAF\xB4\xE6\x98\x8E.txt", "\xE5\xAD\x97\xE4\xBD\x93.dat"},
         {"--codepage", "936"}},
    };
#ifdef _WIN32
    // Under Wine a child keeps its parent's code page; tests/velka/locales_wine.sh starts
    // velka.exe in each locale instead.
    const std::vector<const char*> locales{nullptr};
#else
    // The package is built and installed under each of these, and the first is the one whose bytes
    // the others are compared with.
    const std::vector<const char*> locales{"C.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8"};
#endif
    const auto original = testpkg::Snapshot(game);
    // velka new runs once and its result is copied for each case.
    Ok({"new", dir / "template"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir / c.name;
        fs::copy(dir / "template", p, fs::copy_options::recursive);
        // The folder is made before the files are extracted into it. The undo script goes the
        // other way round, the files first and then their folder.
        std::string install = "allowcancel true\r\nmakedir " + c.folder + "\r\n", undo;
        for (const std::string& f : c.files) {
            WriteU8(dir / (std::string(c.name) + "/traduko/" + c.folder + "/" + f), f + " tradukita\r\n");
            // The left side is the path in the package, the right side the path in the game:
            // traduko\F\a.txt goes to F\a.txt.
            install += "extract traduko\\" + c.folder + "\\" + f + " : " + c.folder + "\\" + f + "\r\n";
            undo += "filedelete " + c.folder + "\\" + f + "\r\n";
        }
        install += "extract forigo.velka : forigo.velka\r\n";
        undo += "deletedir " + c.folder + "\r\nfiledelete forigo.velka\r\n";
        WriteU8(dir / (std::string(c.name) + "/Velko/skripto.txt"), install);
        // The cancel script is written as UTF-8 without a mark, while the removal script below
        // carries one, since an unmarked one would be read in the player's code page.
        dir.Write(std::string(c.name) + "/Velko/nuligo.txt", undo);
        dir.Write(std::string(c.name) + "/forigo.txt", "\xEF\xBB\xBF" + undo);
        std::string first;
        for (const char* locale : locales) {
            SCOPED_TRACE(locale ? locale : "default");
            SetLocaleVars(locale);
            // No --game is needed, since all three scripts are written by hand.
            std::vector<std::string> args{"build", p, "-o", dir / "out/datumoj.velka"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            Ok(args);
            const std::string bytes = dir.Read("out/datumoj.velka");
            // The first locale fills this in and so compares with itself. Only the later ones can
            // differ.
            if (first.empty()) first = bytes;
            EXPECT_TRUE(bytes == first) << "the package differs from the one built under " << locales[0];
        }
        // Installs the package of the last build, which stands for all of them once the bytes have
        // compared equal.
        for (const char* locale : locales) {
            SCOPED_TRACE(std::string("installed under ") + (locale ? locale : "default"));
            SetLocaleVars(locale);
            Ok({"install", dir / "out/datumoj.velka", game});
            // Read by the UTF-8 path, so the file must have its proper name on disk, not one
            // garbled through another code page.
            for (const std::string& f : c.files)
                EXPECT_EQ(ReadU8(dir / ("game/" + c.folder + "/" + f)), f + " tradukita\r\n");
            Ok({"uninstall", dir / "out/datumoj.velka", game});
            // Also gives the next locale an untouched game to install into.
            EXPECT_TRUE(testpkg::Snapshot(game) == original);
        }
        // The variables are cleared before the settings are read back, so the last locale does not
        // carry over into the next case.
        SetLocaleVars(nullptr);
        // The package records the code page it was built with: 1252 when no option is given, 936
        // when the case asks for it.
        EXPECT_NE(Ok({"cat", dir / "out/datumoj.velka", "Velko\\agordoj.txt"})
                      .out.find("codepage = " + std::string(c.options.empty() ? "1252" : "936")),
                  std::string::npos);
    }
    SetLocaleVars(nullptr);
}

// Names that cannot reach a player's disk stop the build, each with why;
// a long or non-ASCII name only warns, and --ignore drops a check.
TEST_F(Project, NamesWindowsCannotCreateOrTheCodePageCannotWriteAreRefused) {
    // An empty finding means that nothing at all may be printed. The long name counts 150 + 1 + 20
    // = 171 characters, without the traduko folder in front. The literal with \x01 is split
    // because the "b" after it would be read as another hex digit.
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string finding;
        int status;
    } cases[] = {
        {"a?b.txt", {}, "error: Windows cannot create this file: it holds `?`", 1},
        {"a*b.txt", {}, "error: Windows cannot create this file: it holds `*`", 1},
        {"a<b>.txt", {}, "it holds `<`", 1},
        {"a|b.txt", {}, "it holds `|`", 1},
        {"a\"b.txt", {}, "it holds `\"`", 1},
        {"a\tb.txt", {}, "it holds a tab", 1},
        {"a\x01"
         "b.txt",
         {},
         "the control character U+0001",
         1},
        {"\xE6\xB1\x89.txt", {}, "error: the name holds a character that code page 1252 cannot write", 1},
        {"\xE6\xB1\x89.txt", {"--codepage", "936"}, "warning: this name is not ASCII", 0},
        {"\xE6\xB1\x89.txt", {"--codepage", "936", "--ignore", "non-ascii-name"}, "", 0},
        {std::string(150, 'd') + "/" + std::string(20, 'f'),
         {},
         "warning: the path inside the game folder is 171 characters long",
         0},
    };
    int n = 0;
    Ok({"new", dir / "template"});
    // Fills the required-files list, whose emptiness would bring a warning of its own and spoil
    // the case that expects no output.
    dir.Write("template/Velko/dosieroj.txt", "stelvojo.ini\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        // Numbered folders, because the names under test could not all serve as folder names. The
        // number also grows for a skipped case.
        const std::string name = "p" + std::to_string(n++);
        const std::string p = dir / name;
        fs::copy(dir / "template", p, fs::copy_options::recursive);
        WriteU8(dir / (name + "/traduko/" + c.file), "x");
        std::error_code ec;
        if (!fs::exists(U8(dir / (name + "/traduko/" + c.file)), ec)) continue;  // Windows itself refuses it
        std::vector<std::string> args{"build", p, "--game", game, "-o", dir / (name + "-out/datumoj.velka")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        VelkaResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        if (c.finding.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            // The path may be printed with either separator. The expected one is a backslash if
            // the output has the project name followed by one, otherwise a slash.
            EXPECT_NE(r.err.find(name + (r.err.find(name + "\\") == std::string::npos ? "/" : "\\") + "traduko"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.finding), std::string::npos) << r.err;
        }
        // Holds in both directions: a refused name leaves no package, and a warning does not
        // prevent one.
        EXPECT_EQ(dir.Exists(name + "-out/datumoj.velka"), c.status == 0);
    }
    // Unknown values of options exit with 2, as wrong usage, not with the 1 of a project that has
    // a fault.
    EXPECT_EQ(Run({"build", dir / "p0", "--ignore", "no-such-check"}).exitCode, 2);
    EXPECT_EQ(Run({"build", dir / "p0", "--codepage", "12345678"}).exitCode, 2);
}

// A build leaves no scratch folder, and removes one that a killed build left
// (its lock free); one whose build still runs (its lock held) stays.
TEST_F(Project, ABuildRemovesTheScratchFolderOfAKilledBuildAndLeavesNoneOfItsOwn) {
    Ok({"new", dir / "p"});
    // This folder has a lock that nobody holds, so it must be gone after the build.
    dir.Write("out/.velka-build-1-0/.lock", "");
    dir.Write("out/.velka-build-1-0/datumoj.velka", "half written");
    dir.Write("out/.velka-build-2-0/.lock", "");
    std::unique_ptr<TLockedFile> live;
    // The lock is held until live goes out of scope at the end of the test, and so throughout the
    // build. Without it the folder would look like one from a killed build, hence the ASSERT.
    ASSERT_EQ(TLockedFile::OpenExisting(dir / "out/.velka-build-2-0/.lock", live), TLockedFile::Result::Opened);
    // Has the name prefix of a scratch folder but no .lock file.
    dir.Write("out/.velka-build-link-target/keep", "x");
    Ok({"build", dir / "p", "--game", game, "-o", dir / "out/datumoj.velka"});
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no set order, so they are sorted before the
    // comparison with a fixed list.
    std::sort(left.begin(), left.end());
    // The one without a lock may be one being made just now: it stays while young.
    EXPECT_EQ(left, (std::vector<std::string>{".velka-build-2-0", ".velka-build-link-target", "datumoj.velka",
                                              "forigo.velka"}));
}

// Another command reads a package that one holds open for reading.
TEST_F(Project, APackageOpenForReadingElsewhereCanBeReadAndLinted) {
    Ok({"new", dir / "p"});
    Ok({"build", dir / "p", "--game", game, "-o", dir / "out/datumoj.velka"});
    // Stays open to the end of the test, so both commands below run while the package is held. Ok
    // fails the test if either of them cannot open it.
    TFileStream held(dir / "out/datumoj.velka", FileMode::OpenReadShareRead);
    Ok({"list", dir / "out/datumoj.velka"});
    Ok({"lint", dir / "out/datumoj.velka"});
}
