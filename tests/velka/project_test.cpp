// velka new and velka build through the executable: a new project builds
// against the sample game and round-trips it, cancelled at any line too; a
// project with a fault builds nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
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

std::string SourceDir() {
    const char* src = std::getenv("VELKO_SOURCE_DIR");
    return src ? src : ".";
}

void SetInterruptAt(int line) {
    const std::string v = std::to_string(line);
#ifdef _WIN32
    SetEnvironmentVariableA("VELKA_TEST_INTERRUPT_AT", line ? v.c_str() : nullptr);
#else
    if (line)
        setenv("VELKA_TEST_INTERRUPT_AT", v.c_str(), 1);
    else
        unsetenv("VELKA_TEST_INTERRUPT_AT");
#endif
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class Project : public testing::Test {
protected:
    TempDir dir;
    std::string game = dir / "game";

    void SetUp() override { fs::copy(SourceDir() + "/samples/game", game, fs::copy_options::recursive); }

    VelkaResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
        return RunVelka(args, dir.Path(), input);
    }
    VelkaResult Ok(const std::vector<std::string>& args, const std::string& input = {}) {
        VelkaResult r = Run(args, input);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r;
    }

    // Install and removal give back the game; so does a Ctrl+C answered "j"
    // after every line of the install.
    void RoundTrips(const std::string& package) {
        const auto original = testpkg::Snapshot(game);
        Ok({"install", package, game});
        EXPECT_FALSE(testpkg::Snapshot(game) == original);
        Ok({"uninstall", package, game});
        EXPECT_TRUE(testpkg::Snapshot(game) == original);
        const int lines = LineCount(Ok({"cat", package, "Velko\\skripto.txt"}).out);
        ASSERT_GE(lines, 3);
        for (int line = 1; line < lines; ++line) {
            SCOPED_TRACE("cancelled after line " + std::to_string(line));
            SetInterruptAt(line);
            VelkaResult r = Ok({"install", package, game}, "j\n");
            SetInterruptAt(0);
            EXPECT_NE(r.out.find("The install was cancelled."), std::string::npos) << r.out << r.err;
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
    VelkaResult lint = Run({"lint", dir / "p", "--game", game, "--werror"});
    EXPECT_EQ(lint.out, "");
    EXPECT_EQ(lint.exitCode, 0) << lint.err;

    Ok({"build", dir / "p", "--game", game, "-o", dir / "out/datumoj.velka"});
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"build", dir / "p", "--game", game, "-o", dir / "out/datumoj.velka"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Ok(args);
        const std::string list = Ok({"list", dir / "out/datumoj.velka"}).out;
        EXPECT_NE(list.find(std::string("Name:        ") + c.name + "\n"), std::string::npos) << list;
        EXPECT_NE(list.find(std::string("Description: ") + c.description + "\n"), std::string::npos) << list;
    }
}

TEST_F(Project, SampleProjectBuildsLintsCleanAndRoundTrips) {
    Ok({"build", SourceDir() + "/samples/demo", "--game", game, "-o", dir / "datumoj.velka"});
    VelkaResult lint = Run({"lint", dir / "datumoj.velka", "--game", game});
    EXPECT_EQ(lint.out, "");
    EXPECT_EQ(lint.exitCode, 0);
    // The required files got their digests from the game.
    EXPECT_EQ(Ok({"cat", dir / "datumoj.velka", "Velko\\dosieroj.txt"}).out.find(
                  "stelvojo.ini = " + Md5Hex(dir.Read("game/stelvojo.ini"))),
              0u);
    RoundTrips(dir / "datumoj.velka");
}

TEST_F(Project, AFaultStopsTheBuildAndNothingIsWritten) {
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
         false, "Velko\\skripto.txt:2: error: unknown command `kopiu`"},
        {"OnlySomeScripts", {{"Velko/skripto.txt", "allowcancel true\r\n"}}, true, "write all three scripts"},
        {"NoScriptsAndNoGame", {}, false, "give --game GAMEDIR"},
        {"ListedFileNotInTheGame", {{"Velko/dosieroj.txt", "stelvojo.ini\r\nmankas.dat\r\n"}}, true,
         "Velko\\dosieroj.txt:2: mankas.dat is not in the reference game"},
        {"TranslatedFileWhereTheGameHasAFolder", {{"traduko/datumoj", "x"}}, true,
         "datumoj is a folder in the reference game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir / c.name;
        Ok({"new", p});
        for (const auto& [file, content] : c.files) dir.Write(std::string(c.name) + "/" + file, content);
        const std::string out = dir / (std::string("out/") + c.name);
        std::vector<std::string> args{"build", p, "-o", out + "/datumoj.velka"};
        if (c.withGame) args.insert(args.end(), {"--game", game});
        VelkaResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Not even the staging folder is left.
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(out, ec) || fs::is_empty(out, ec));
    }
}

#ifndef _WIN32
// A project file that is no regular file would hang or flood the build that
// reads it: named, and nothing built.
TEST_F(Project, AProjectFileThatIsNoRegularFileIsRefused) {
    Ok({"new", dir / "p"});
    dir.Write("p/Velko/skripto.txt", "allowcancel true\r\n");
    dir.Write("p/Velko/nuligo.txt", "allowcancel true\r\n");
    ASSERT_EQ(mkfifo((dir / "p/forigo.txt").c_str(), 0600), 0);
    VelkaResult r = Run({"build", dir / "p", "-o", dir / "out/datumoj.velka"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((dir / "p/forigo.txt") + ": not a regular file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out/datumoj.velka"));
}
#endif

TEST_F(Project, NewRefusesAFolderThatHoldsSomething) {
    dir.Write("full/x.txt", "x");
    VelkaResult r = Run({"new", dir / "full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not an empty folder"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Read("full/x.txt"), "x");
    EXPECT_EQ(Run({"new"}).exitCode, 2);
    EXPECT_EQ(Run({"build"}).exitCode, 2);
}

TEST_F(Project, HandWrittenScriptsAreKeptAsTheyAre) {
    Ok({"new", dir / "p"});
    const std::string install = "allowcancel true\r\nextract traduko\\legu-min-eo.txt : legu-min-eo.txt\r\n"
                                "extract forigo.velka : forigo.velka\r\n";
    dir.Write("p/Velko/skripto.txt", install);
    dir.Write("p/Velko/nuligo.txt", "filedelete forigo.velka\r\nfiledelete legu-min-eo.txt\r\n");
    dir.Write("p/forigo.txt", "filedelete legu-min-eo.txt\r\nfiledelete forigo.velka\r\n");
    Ok({"build", dir / "p", "--game", game, "-o", dir / "datumoj.velka"});
    EXPECT_EQ(Ok({"cat", dir / "datumoj.velka", "Velko\\skripto.txt"}).out, install);
    EXPECT_EQ(Ok({"cat", dir / "forigo.velka", "forigo.txt"}).out, dir.Read("p/forigo.txt"));
    RoundTrips(dir / "datumoj.velka");
}

TEST_F(Project, HelpOfTheProjectCommands) {
    for (const char* command : {"new", "build", "lint", "preview"}) {
        SCOPED_TRACE(command);
        VelkaResult r = Ok({command, "--help"});
        EXPECT_EQ(r.out.rfind(std::string("Usage: velka ") + command, 0), 0u) << r.out;
        EXPECT_NE(Ok({"--help"}).out.find(std::string("  ") + command + " "), std::string::npos);
    }
    const std::string lint = Ok({"lint", "--help"}).out;
    for (const velka::TLintCheck& c : velka::LintChecks()) EXPECT_NE(lint.find(c.Name), std::string::npos) << c.Name;
    EXPECT_NE(Ok({"new", "--help"}).out.find("traduko/"), std::string::npos);
}

}  // namespace
