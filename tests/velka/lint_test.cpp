// velka lint on packages with one fault each: the finding, its location and
// the exit status; every check of the table has its case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Vcdiff.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Text.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "tests/velka/RunVelka.h"
#include "velka/Lint.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using testpkg::Lines;
using testpkg::Package;

// Builds a package with a single member and returns its bytes, which callers store as the member
// `forigo.velka` of the outer package. `name` can be changed to give an archive without the
// expected script. Each call uses the same scratch path, so calls must not overlap.
std::string UninstallArchive(const TempDir& dir, const std::string& removal, const char* name = "forigo.txt") {
    Package u;
    u.compression = 0;
    u.Set(name, removal);
    return u.Bytes(dir / "u.tmp");
}

// A package that installs one new file and its uninstall archive, cancels and
// removes both, and lints clean even against a reference game.
Package Good(const TempDir& dir) {
    Package p = Package::Minimal(
        Lines({"windowcaption = Ludo", "logo = true", "uninstallfile = forigo.velka", "requiredfiles = false"}),
        Lines({"allowcancel true", "extract traduko\\a.txt : a.txt", "extract forigo.velka : forigo.velka"}),
        Lines({"allowcancel false", "filedelete forigo.velka", "filedelete a.txt"}));
    p.Set("traduko\\a.txt", "tradukita\r\n");
    // The removal script starts with a UTF-8 byte-order mark and deletes both files that the
    // install creates, the archive itself included. Without either deletion the round trip against
    // a game would leave a file over.
    p.Set("forigo.velka",
          UninstallArchive(dir, "\xEF\xBB\xBF" + Lines({"filedelete a.txt", "filedelete forigo.velka"})));
    return p;
}

// One row of the fault table. The rows are aggregate initialisers, so the order of the fields
// matters, and a row may stop after `expected` when the defaults fit.
struct Case {
    const char* check;  // the check that must find the fault
    // Changes a fresh Good package in place. The folder is there for faults that have to build an
    // uninstall archive.
    std::function<void(Package&, const TempDir&)> fault;
    std::string expected;  // the start of the one line lint prints
    // 1 is for errors. Rows that expect a warning or a note give 0, and the loop over the table
    // then runs them a second time with --werror.
    int exitCode = 1;
    // Set for faults that show only against the reference game, such as a wrong digest or a file
    // left over.
    bool withGame = false;
};

class Lint : public testing::Test {
protected:
    TempDir dir;
    // Built from `dir`, so it must be declared after it.
    std::string game = dir / "game";

    // Both files hold the same six bytes, so one digest fits either of them in the required-files
    // lists.
    void SetUp() override {
        dir.Write("game/g.txt", "ludo\r\n");
        dir.Write("game/d/h.txt", "ludo\r\n");
    }

    // Writes the package over the one from an earlier call and runs lint on it. `extra` goes at
    // the end of the command line, after --game when that is given.
    VelkaResult LintOf(const Package& p, bool withGame, std::vector<std::string> extra = {}) {
        p.Write(dir / "datumoj.velka");
        std::vector<std::string> args{"lint", dir / "datumoj.velka"};
        if (withGame) args.insert(args.end(), {"--game", game});
        args.insert(args.end(), extra.begin(), extra.end());
        return RunVelka(args, dir.Path());
    }
};

TEST_F(Lint, GoodPackagePrintsNothing) {
    // The run with the game adds the trials of install, removal and cancel to the checks of the
    // package alone, and both must stay silent.
    for (bool withGame : {false, true}) {
        SCOPED_TRACE(withGame);
        VelkaResult r = LintOf(Good(dir), withGame);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
    }
}

// What the installer itself says stands alone, in a note of its own after
// lint's finding: no line mixes lint's words with the installer's.
TEST_F(Lint, AnInstallerErrorIsANoteOfItsOwn) {
    Package p = Good(dir);
    // The removal script asks for a patch that the package does not hold, so the removal stops
    // there, after the install has gone through.
    p.Set("forigo.velka", UninstallArchive(dir, Lines({"filedelete a.txt", "filepatch nenio.vcdiff : g.txt",
                                                       "filedelete forigo.velka"})));
    // Left to the round trip alone.
    const VelkaResult r = LintOf(p, true, {"--ignore", "missing-source", "--ignore", "patching-installer"});
    EXPECT_EQ(r.exitCode, 1);
    // The order is part of the test: first lint's finding, then the note with the installer's
    // words, both at the same location, and no third line.
    std::istringstream out(r.err);
    std::string finding, note, more;
    std::getline(out, finding);
    std::getline(out, note);
    EXPECT_EQ(finding,
              "forigo.velka/forigo.txt: error: an install followed by the removal stopped with the installer's error "
              "below");
    EXPECT_EQ(note, "forigo.velka/forigo.txt: note: The package has no member \"nenio.vcdiff\", the patch");
    EXPECT_FALSE(std::getline(out, more)) << r.err;
}

// A trial runs on a scratch copy of the game, but its errors name the game
// folder the user gave: the scratch folder is gone once lint ends.
TEST_F(Lint, AnInstallerErrorNamesTheGameFolderNotItsScratchCopy) {
    Package p = Good(dir);
    p.Set("Velko\\skripto.txt",
          Lines({"allowcancel true", "extract traduko\\a.txt : a.txt", "extract traduko\\a.txt : nenie\\x.txt",
                 "extract forigo.velka : forigo.velka"}));
    const VelkaResult r = LintOf(p, true);
    EXPECT_EQ(r.exitCode, 1);
    // The installer reports full paths in quotes, so the expected name is expanded in the same way
    // from the game folder that was passed in.
    const std::string named = "\"" + sys::ExpandFileName(game + "/nenie/x.txt") + "\"";
    std::istringstream out(r.err);
    int trials = 0;
    for (std::string line; std::getline(out, line);) {
        // This holds for each line of the output, not only for the lines about the failed file.
        EXPECT_EQ(line.find(".velka-build-"), std::string::npos) << line;
        if (line.find("Cannot create file") == std::string::npos) continue;
        // Counting the matching lines keeps the loop from passing when the message is missing
        // altogether.
        ++trials;
        EXPECT_NE(line.find(named), std::string::npos) << line;
    }
    // The removal's trial and the cancel's.
    EXPECT_EQ(trials, 2) << r.err;
}

#ifndef _WIN32
// What stops the scratch copy being made is told of the game's own entry.
TEST_F(Lint, AGameEntryTheTrialsCannotCopyIsNamedInTheGame) {
    // The file gives way to a named pipe, an entry that has a name in the folder but no content
    // that could be copied like a file's.
    std::filesystem::remove(game + "/g.txt");
    ASSERT_EQ(mkfifo((game + "/g.txt").c_str(), 0600), 0);
    Package p = Good(dir);
    p.Set("Velko\\nuligo.txt", Lines({"filedelete g.txt", "filedelete forigo.velka", "filedelete a.txt"}));
    const VelkaResult r = LintOf(p, true);
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 can match only at the very start, so comparing with 0 means "begins
    // with". The same idiom is used throughout these tests.
    EXPECT_EQ(r.err.rfind(game + "/g.txt: error: cannot be copied for the trials: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(".velka-build-"), std::string::npos) << r.err;
}
#endif

TEST_F(Lint, EachFaultIsFoundWhereItIs) {
    // The digest of both files of the reference game. The lambdas that use it capture it by
    // reference, so it has to outlive `cases`.
    const std::string g = Md5Hex("ludo\r\n");
    const std::vector<Case> cases = {
        {"missing-member", [](Package& p, const TempDir&) { p.Remove("Velko\\kovrilo.bmp"); },
         "Velko\\kovrilo.bmp: error: the package lacks this member"},
        {"missing-member", [](Package& p, const TempDir&) { p.Remove("Velko\\agordoj.txt"); },
         "Velko\\agordoj.txt: error: the package has no settings"},
        {"missing-member",
         [](Package& p, const TempDir&) {
             // Find gives a pointer to the member's text, and the new line is added to a copy of
             // it. The setting names the file without its folder, while the finding names it under
             // `Velko\`.
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "readme = legumin.txt\r\n");
         },
         "Velko\\legumin.txt: error: the package lacks this member"},
        {"bad-picture", [](Package& p, const TempDir&) { p.Set("Velko\\logotipo.bmp", "GIF89a"); },
         "Velko\\logotipo.bmp: error: Bitmap image is not valid"},
        {"bad-picture",
         [](Package& p, const TempDir&) { p.Set("Velko\\filmeto.png", std::string("\x89PNG\r\n\x1a\nbroken")); },
         "Velko\\filmeto.png: error: "},
        {"bad-text", [](Package& p, const TempDir&) { p.Set("Velko\\nuligo.txt", "filedelete \xC3(\r\n"); },
         "Velko\\nuligo.txt:1: error: not UTF-8: the first byte that is no UTF-8 is on this line"},
        {"bad-text",
         [](Package& p, const TempDir&) {
             // `\xcf` opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it.
             // `\xf0` is outside that range, so the text stops being UTF-8 on this line, the
             // fifth.
             p.Set("Velko\\agordoj.txt",
                   *p.Find("Velko\\agordoj.txt") + "finishcaption = \xcf\xf0\xe8\xe2\xe5\xf2\r\n");
         },
         "Velko\\agordoj.txt:5: error: not UTF-8: the first byte that is no UTF-8 is on this line, and the text looks "
         "like CP1251 (Cyrillic)"},
        {"bad-text",
         [](Package& p, const TempDir&) {
             // The length 6 is needed because the text holds zero bytes: without it the string
             // would end after the first `f`, at three bytes. The literal is split since `f` is a
             // hex digit and would otherwise be read as part of the escape `\xFE`.
             p.Set("Velko\\nuligo.txt", std::string("\xFF\xFE"
                                                    "f\0i\0",
                                                    6));
         },
         "Velko\\nuligo.txt:1: error: not UTF-8: the first byte that is no UTF-8 is on this line, and the text looks "
         "like UTF-16 with its byte-order mark"},
        {"silent-setting",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "logo true\r\n");
         },
         "Velko\\agordoj.txt:5: warning: the line has no `=`: the installer ignores it", 0},
        {"silent-setting",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\skripto.txt", "allowcancel True\r\n" + *p.Find("Velko\\skripto.txt"));
         },
         "Velko\\skripto.txt:1: warning: allowcancel True switches cancelling off", 0},
        {"no-required-files",
         [](Package& p, const TempDir&) {
             // The settings of Good without their last line. As the fault is a line that is not
             // there, the expected location is the member without a line number.
             p.Set("Velko\\agordoj.txt",
                   Lines({"windowcaption = Ludo", "logo = true", "uninstallfile = forigo.velka"}));
         },
         "Velko\\agordoj.txt: warning: requiredfiles is not set: any folder at all passes the check", 0},
        {"no-required-files",
         [](Package& p, const TempDir&) {
             // Good already says `requiredfiles = false`, and this adds a second value for the
             // same key. The expected finding is about the list, so the later line is the one that
             // counts.
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = dosieroj.txt\r\n");
             p.Set("Velko\\dosieroj.txt", "");
         },
         "Velko\\dosieroj.txt: warning: the required-files list is empty", 0},
        {"long-path",
         [](Package& p, const TempDir&) {
             // The message gives the length of the target only, here the 161 letters, without the
             // game folder in front.
             p.Set("Velko\\skripto.txt",
                   *p.Find("Velko\\skripto.txt") + "extract traduko\\a.txt : " + std::string(161, 'x') + "\r\n");
         },
         "Velko\\skripto.txt:4: warning: the path inside the game folder is 161 characters long", 0},
        {"non-ascii-name", [](Package& p, const TempDir&) { p.Set("traduko\\caf\xC3\xA9.txt", "x"); },
         "traduko\\caf\xC3\xA9.txt: warning: this member name is not ASCII: the package records no code page", 0},
        {"unsafe-path",
         [](Package& p, const TempDir&) {
             // The source is a member that exists, so the target's name is the only fault on the
             // line.
             p.Set("Velko\\skripto.txt", *p.Find("Velko\\skripto.txt") + "extract traduko\\a.txt : a?b.txt\r\n");
         },
         "Velko\\skripto.txt:4: error: Windows cannot create `a?b.txt`: it holds `?`"},
        {"unknown-command",
         [](Package& p, const TempDir&) {
             // One wrong letter is near enough to a known command for the finding to suggest
             // `extract`.
             p.Set("Velko\\skripto.txt", *p.Find("Velko\\skripto.txt") + "extrakt traduko\\a.txt : b.txt\r\n");
         },
         "Velko\\skripto.txt:4: error: unknown command `extrakt`: the line does nothing (did you mean `extract`?)"},
        {"unknown-command",
         [](Package& p, const TempDir&) {
             // The word is a known command but the line ends right after it, so this is reported
             // differently from a misspelt command.
             p.Set("Velko\\nuligo.txt", "allowcancel\r\n" + *p.Find("Velko\\nuligo.txt"));
         },
         "Velko\\nuligo.txt:1: error: `allowcancel` needs a blank after it"},
        {"unknown-command",
         [](Package& p, const TempDir& d) {
             // Only a blank ends the command word, so with a tab the second line has none. The
             // location joins the archive and its script with a slash:
             // `forigo.velka/forigo.txt:2`.
             p.Set("forigo.velka", UninstallArchive(d, Lines({"filedelete a.txt", "filedelete\tforigo.velka"})));
         },
         "forigo.velka/forigo.txt:2: error: no command word before a blank (a tab does not count)"},
        {"missing-source",
         [](Package& p, const TempDir&) {
             // The member is `traduko\a.txt`. Names of members are compared with their case, so
             // the capital makes the line extract nothing, and the near name is offered instead.
             p.Set("Velko\\skripto.txt",
                   Lines({"extract traduko\\A.txt : a.txt", "extract forigo.velka : forigo.velka"}));
         },
         "Velko\\skripto.txt:1: error: the package has no member `traduko\\A.txt`: the line extracts nothing (did you "
         "mean `traduko\\a.txt`?)"},
        {"bad-argument",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\nuligo.txt", *p.Find("Velko\\nuligo.txt") + "filemove a.txt\r\n");
         },
         "Velko\\nuligo.txt:4: error: filemove needs SOURCE : TARGET"},
        {"unsafe-path",
         [](Package& p, const TempDir&) {
             // The path climbs out of the game folder with `..`; the next case leaves it with a
             // drive letter. Both get the same message.
             p.Set("Velko\\nuligo.txt", *p.Find("Velko\\nuligo.txt") + "filedelete ..\\a.txt\r\n");
         },
         "Velko\\nuligo.txt:4: error: the installer refuses the path `..\\a.txt`"},
        {"unsafe-path",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\skripto.txt",
                   Lines({"extract traduko\\a.txt : C:\\a.txt", "extract forigo.velka : forigo.velka"}));
         },
         "Velko\\skripto.txt:1: error: the installer refuses the path `C:\\a.txt`"},
        {"uninstall-not-created",
         [](Package& p, const TempDir&) { p.Set("Velko\\skripto.txt", Lines({"extract traduko\\a.txt : a.txt"})); },
         "Velko\\agordoj.txt:3: error: uninstallfile is `forigo.velka`, but no install line creates it"},
        {"unmarked-removal-script",
         [](Package& p, const TempDir& d) {
             // The name holds one character of two bytes, C4 89. In code page 1252 each byte is a
             // character of its own, and the expected text shows these two in UTF-8 as C3 84 and
             // E2 80 B0. The script has no mark, unlike the one in Good.
             p.Set("forigo.velka", UninstallArchive(d, Lines({"filedelete a.txt", "filedelete legu-min-\xC4\x89.txt",
                                                              "filedelete forigo.velka"})));
         },
         "forigo.velka/forigo.txt:2: warning: the removal script is UTF-8 without a byte-order mark, which the "
         "installer reads in the player's code page: `filedelete legu-min-\xC4\x89.txt` reads as "
         "`filedelete legu-min-\xC3\x84\xE2\x80\xB0.txt` on a Western system (1252)",
         0},
        {"no-removal-script", [](Package& p, const TempDir&) { p.Set("forigo.velka", "no archive"); },
         "forigo.velka: error: the uninstall archive is not an archive the installer can read"},
        {"no-removal-script",
         [](Package& p, const TempDir& d) {
             // The archive is sound, but its one member begins with a capital, and the script is
             // looked for with its exact case.
             p.Set("forigo.velka", UninstallArchive(d, "filedelete a.txt\r\n", "Forigo.txt"));
         },
         "forigo.velka: error: the uninstall archive holds no forigo.txt"},
        {"bad-required-line",
         [&](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\n");
             // The first line is right, so the finding has to point at the second, where only the
             // case of the digest is wrong.
             p.Set("Velko\\listo.txt", "g.txt = " + g + "\r\nd\\h.txt = " + LowerAscii(g) + "\r\n");
         },
         "Velko\\listo.txt:2: error: the digest is written in lower-case letters"},
        {"bad-required-line",
         [&](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\n");
             p.Set("Velko\\listo.txt", "g.txt = " + g + "\r\n\r\n");
         },
         "Velko\\listo.txt:2: error: an empty line names the game folder itself"},
        {"bad-required-line",
         [&](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\n");
             p.Set("Velko\\listo.txt", "g.txt\r\n");
         },
         "Velko\\listo.txt:1: error: no `= DIGEST` after the file name"},
        {"missing-member",
         [&](Package& p, const TempDir&) {
             // Two settings are added, and only the first names a list that exists. The message
             // says which key asked for the missing one.
             p.Set("Velko\\agordoj.txt",
                   *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\nalternativefiles = gog.txt\r\n");
             p.Set("Velko\\listo.txt", "g.txt = " + g + "\r\n");
         },
         "Velko\\gog.txt: error: the package lacks this member, which alternativefiles names"},
        {"bad-required-line",
         [&](Package& p, const TempDir&) {
             // The main list is right and the alternative one has a line without a digest. The
             // same slip in the main list, a few cases above, gives a shorter message.
             p.Set("Velko\\agordoj.txt",
                   *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\nalternativefiles = gog.txt\r\n");
             p.Set("Velko\\listo.txt", "g.txt = " + g + "\r\n");
             p.Set("Velko\\gog.txt", "g.txt\r\n");
         },
         "Velko\\gog.txt:1: error: no `= DIGEST` after the file name, so this list never matches"},
        {"required-file",
         [&](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\n");
             p.Set("Velko\\listo.txt", "g.txt = " + g + "\r\nd\\h.txt = " + Md5Hex("alia") + "\r\n");
         },
         "Velko\\listo.txt:2: error: d\\h.txt differs in the reference game", 1, true},
        {"required-file",
         [&](Package& p, const TempDir&) {
             // The digest is a well-formed one, so only the name can be at fault: the game has no
             // such file.
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = listo.txt\r\n");
             p.Set("Velko\\listo.txt", "mankas.txt = " + g + "\r\n");
         },
         "Velko\\listo.txt:1: error: mankas.txt is not in the reference game", 1, true},
        {"removal-round-trip",
         [](Package& p, const TempDir& d) {
             // The removal deletes its own archive and forgets `a.txt`, which is then the
             // difference from the reference game.
             p.Set("forigo.velka", UninstallArchive(d, "filedelete forigo.velka\r\n"));
         },
         "forigo.velka/forigo.txt: error: an install followed by the removal does not give back the reference game: "
         "a.txt is left over",
         1, true},
        {"cancel-round-trip",
         [](Package& p, const TempDir&) { p.Set("Velko\\nuligo.txt", Lines({"filedelete forigo.velka"})); },
         "Velko\\skripto.txt:3: error: a cancel before this line does not give back the reference game: a.txt is left "
         "over",
         1, true},
        {"replaces-required-file",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "requiredfiles = dosieroj.txt\r\n");
             p.Set("Velko\\dosieroj.txt", "g.txt = " + Md5Hex("ludo\r\n") + "\r\nA.TXT = " + Md5Hex("a") + "\r\n");
         },
         "Velko\\skripto.txt:2: warning: `a.txt` is a required file (Velko\\dosieroj.txt:2): after the install the "
         "game folder fails the check",
         0},
        {"unknown-key",
         [](Package& p, const TempDir&) {
             // Two letters are swapped, near enough to `finishcaption` for a suggestion.
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "finishcaptoin = Preta!\r\n");
         },
         "Velko\\agordoj.txt:5: warning: the installer reads no key `finishcaptoin` (did you mean `finishcaption`?)",
         0},
        {"unknown-key",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", "Logo = true\r\n" + *p.Find("Velko\\agordoj.txt"));
         },
         "Velko\\agordoj.txt:1: warning: the installer reads no key `Logo` (did you mean `logo`?)", 0},
        {"switch-value",
         [](Package& p, const TempDir&) {
             // Only the exact word `true` switches a setting on, so a capital turns it off without
             // any error from the installer.
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "cover = True\r\n");
         },
         "Velko\\agordoj.txt:5: warning: cover = True counts as off", 0},
        {"switch-value",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\agordoj.txt", *p.Find("Velko\\agordoj.txt") + "detectpathfromreg = tr ue\r\n");
         },
         "Velko\\agordoj.txt:5: warning: detectpathfromreg = tr ue counts as off", 0},
        {"picture-size", [](Package& p, const TempDir&) { p.Set("Velko\\logotipo.bmp", testpkg::SmallBmp(129, 64)); },
         "Velko\\logotipo.bmp: warning: 129 x 64 is larger than the logo's place in the page header (128 x 64)", 0},
        {"picture-size", [](Package& p, const TempDir&) { p.Set("Velko\\kovrilo.bmp", testpkg::SmallBmp(500, 186)); },
         "Velko\\kovrilo.bmp: warning: 500 x 186 is larger than the cover's place", 0},
        {"picture-size", [](Package& p, const TempDir&) { p.Set("Velko\\filmeto.png", testpkg::SmallStrip(72, 130)); },
         "Velko\\filmeto.png: warning: frames 130 pixels high are cut at 129", 0},
        {"strip-width", [](Package& p, const TempDir&) { p.Set("Velko\\filmeto.png", testpkg::SmallStrip(73, 4)); },
         "Velko\\filmeto.png: warning: the strip is 73 pixels wide, not a multiple of 36", 0},
        {"patch-digests",
         [](Package& p, const TempDir&) {
             // `traduko\a.txt` is in the package, but a patch also needs a companion member with
             // `.md5` added to its name, and that is what is missing.
             p.Set("Velko\\skripto.txt",
                   Lines({"filepatch traduko\\a.txt : a.txt", "extract forigo.velka : forigo.velka"}));
         },
         "Velko\\skripto.txt:1: error: the package has no member `traduko\\a.txt.md5`, the digests"},
        {"patching-installer",
         [](Package& p, const TempDir&) {
             p.Set("Velko\\skripto.txt", Lines({"allowcancel true", "filepatch traduko\\a.txt : a.txt",
                                                "extract forigo.velka : forigo.velka"}));
             // The digests are the size and MD5 of the file before the patch, then after it: 1
             // byte for "a" and 2 for "ab". With them in place the patching command gives just the
             // note.
             p.Set("traduko\\a.txt.md5", FormatPatchDigests({1, Md5Hex("a"), 2, Md5Hex("ab")}));
         },
         "Velko\\skripto.txt:2: note: the package patches game files (filepatch): it needs an installer that knows", 0},
    };
    // Gathers the names of the checks that had a case, to be compared with lint's own table at the
    // end.
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        covered.insert(c.check);
        // Each case starts from a new Good package, so faults do not add up.
        Package p = Good(dir);
        c.fault(p, dir);
        VelkaResult r = LintOf(p, c.withGame);
        // `expected` is only the start of the line, so some rows leave off the end of a longer
        // message.
        EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        // Notes come beside the fault they tell of and are counted only when looked for.
        const bool note = c.expected.find(": note: ") != std::string::npos;
        // Exactly one line is wanted: a fault that also sets off another check fails here, even if
        // its own finding is right.
        int lines = 0;
        std::istringstream out(r.err);
        for (std::string line; std::getline(out, line);)
            if (note || line.find(": note: ") == std::string::npos) ++lines;
        EXPECT_EQ(lines, 1) << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (note) {
            // --werror leaves a note a note.
            VelkaResult strict = LintOf(p, c.withGame, {"--werror"});
            // A note keeps its wording and the status 0 under --werror, unlike the warnings in the
            // next branch.
            EXPECT_EQ(strict.err.rfind(c.expected, 0), 0u) << strict.err;
            EXPECT_EQ(strict.exitCode, 0);
        } else if (c.exitCode == 0) {
            // --werror: the same line as an error, and a failed status.
            VelkaResult strict = LintOf(p, c.withGame, {"--werror"});
            std::string asError = c.expected;
            // 11 is the length of ": warning: ". A row with status 0 that is not a note must hold
            // that text, since replace throws when find has found nothing.
            asError.replace(asError.find(": warning: "), 11, ": error: ");
            EXPECT_EQ(strict.err.rfind(asError, 0), 0u) << strict.err;
            EXPECT_EQ(strict.exitCode, 1);
        }
    }
    // Walks lint's own table of checks, so a check added there without a case here fails with its
    // name.
    for (const velka::TLintCheck& check : velka::LintChecks()) EXPECT_TRUE(covered.count(check.Name)) << check.Name;
}

// Only an unmarked UTF-8 removal script beyond ASCII is read wrong: one with
// a mark, one in plain ASCII and one written in an ANSI code page on purpose
// read as meant; and the warning is a check that --ignore leaves out.
TEST_F(Lint, ARemovalScriptReadAsMeantIsNoFinding) {
    // `name` is the one line beyond ASCII, and `rest` is enough to remove what the install
    // creates. The scripts below are put together from the two.
    const std::string name = "filedelete legu-min-\xC4\x89.txt\r\n",
                      rest = "filedelete a.txt\r\nfiledelete forigo.velka\r\n";
    // Each script is paired with the further arguments of its run. The last pair has the very text
    // that would be warned about and relies on --ignore alone.
    const struct {
        std::string script;
        std::vector<std::string> extra;
    } cases[] = {
        {"\xEF\xBB\xBF" + name + rest, {}},        {"\xFF\xFE" + std::string("f\0\r\0\n\0", 6), {}},       {rest, {}},
        {"filedelete caf\xE9.txt\r\n" + rest, {}}, {name + rest, {"--ignore", "unmarked-removal-script"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Package p = Good(dir);
        p.Set("forigo.velka", UninstallArchive(dir, c.script));
        std::vector<std::string> extra = c.extra;
        // Added after the case's own arguments. Under --werror the finding would be an error
        // instead of a warning, but its text would still hold the words looked for below.
        extra.push_back("--werror");
        const VelkaResult r = LintOf(p, false, extra);
        // Only this finding is ruled out. Other findings and the exit status are left open, as
        // some of these scripts delete files that the install does not create.
        EXPECT_EQ(r.err.find("byte-order mark"), std::string::npos) << r.err;
    }
}

TEST_F(Lint, CancelIsTriedAtEveryLineOfALongScriptAndASampleBeyond) {
    // 400 lines; the cancel script forgets the file made at line 350, so only
    // the sample beyond the first 300 lines can find it.
    std::string install = "allowcancel true\r\n";
    for (int i = 2; i < 350; ++i) install += "progressmessage " + std::to_string(i) + "\r\n";
    install += "extract traduko\\a.txt : b.txt\r\n";
    for (int i = 351; i < 400; ++i) install += "progressmessage " + std::to_string(i) + "\r\n";
    install += "extract traduko\\a.txt : a.txt\r\nextract forigo.velka : forigo.velka\r\n";
    Package p = Good(dir);
    p.Set("Velko\\skripto.txt", install);
    // The removal does delete `b.txt`, so its round trip stays in order and the cancel is what
    // goes wrong. The cancel script is the one from Good, which does not know the file.
    p.Set("forigo.velka",
          UninstallArchive(dir, Lines({"filedelete a.txt", "filedelete b.txt", "filedelete forigo.velka"})));
    VelkaResult r = LintOf(p, true);
    EXPECT_EQ(r.exitCode, 1);
    // The text is searched for anywhere in the output and without a line number, because the line
    // depends on which cancels the sample takes.
    EXPECT_NE(r.err.find("error: a cancel before this line does not give back the reference game: b.txt is left over"),
              std::string::npos)
        << r.err;
    // Many cancels fail for the same reason. They are told as one finding with a count, not as one
    // line each.
    EXPECT_NE(r.err.find("more of the 400 cancels tried"), std::string::npos) << r.err;
}

TEST_F(Lint, ACancelTheFolderModelGetsWrongIsTriedForReal) {
    // The model takes a patch's result from its digests; this patch is
    // damaged, so every real run stops at it, and the real runs at the ends
    // of the script overrule the model everywhere.
    const std::string from = "ludo\r\n", to = "ludo tradukita\r\n";
    // The sizes given below are those of these two texts, 6 and 16 bytes.
    Package p = Good(dir);
    p.Set("Velko\\skripto.txt", Lines({"allowcancel true", "filepatch traduko\\g.txt : g.txt", "progressmessage ...",
                                       "extract forigo.velka : forigo.velka"}));
    // The cancel script patches `g.txt` back. Going by the digests alone, the file turns from 6
    // bytes to 16 and back to 6, and every cancel seems to restore the game.
    p.Set("Velko\\nuligo.txt", Lines({"filepatch traduko\\g-r.txt : g.txt", "filedelete forigo.velka"}));
    // Neither patch member holds a patch, though the digests beside them are well formed. Only a
    // real run can notice that.
    p.Set("traduko\\g.txt", "no patch at all");
    p.Set("traduko\\g.txt.md5", FormatPatchDigests({6, Md5Hex(from), 16, Md5Hex(to)}));
    p.Set("traduko\\g-r.txt", "no patch either");
    p.Set("traduko\\g-r.txt.md5", FormatPatchDigests({16, Md5Hex(to), 6, Md5Hex(from)}));
    // The trial of the removal begins with the same install and would stop at the same patch, so
    // its finding is left out to keep the output to the cancel's.
    VelkaResult r = LintOf(p, true, {"--ignore", "removal-round-trip"});
    EXPECT_EQ(r.exitCode, 1);
    // The installer's text is a note of its own, after the finding and its count.
    std::istringstream out(r.err);
    std::string finding, note;
    std::getline(out, finding);
    std::getline(out, note);
    // One finding stands for both failing cancels, at the earlier line, with the other one only
    // counted.
    EXPECT_EQ(finding,
              "Velko\\skripto.txt:3: error: a cancel before this line stopped with the installer's error "
              "below (and 1 more of the 4 cancels tried)")
        << r.err;
    // The note repeats the location of the finding. It must not hold the word "cancel", which
    // belongs to lint's sentence and not to the installer's.
    EXPECT_EQ(note.rfind("Velko\\skripto.txt:3: note: ", 0), 0u) << r.err;
    EXPECT_EQ(note.find("cancel"), std::string::npos) << r.err;
}

// Three ways to give no package: a file of another kind, a path that does not exist, and no path
// at all. The first two end with status 1, the last, a wrong command line, with 2.
TEST_F(Lint, NotAPackageIsAnError) {
    dir.Write("x.velka", "not an archive at all");
    VelkaResult r = RunVelka({"lint", dir / "x.velka"}, dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(dir / "x.velka: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("not an archive of this format"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    r = RunVelka({"lint", dir / "nenie.velka"}, dir.Path());
    // The whole message is passed through `dir /`, which puts the folder in front, so this
    // compares the full output with the path as it was given.
    EXPECT_EQ(r.err, dir / "nenie.velka: error: no such file or folder\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(RunVelka({"lint"}, dir.Path()).exitCode, 2);
}

// Nearest gives back a word only when it is close, and an empty string otherwise. Swapped letters
// and a wrong capital are close; "colour" is three edits away from "cover" and gets no suggestion.
TEST(LintNearest, ASlipOfTheKeyboardOnly) {
    const std::vector<std::string> words{"finishcaption", "logo", "cover"};
    EXPECT_EQ(velka::Nearest("finishcaptoin", words), "finishcaption");
    EXPECT_EQ(velka::Nearest("Logo", words), "logo");
    EXPECT_EQ(velka::Nearest("colour", words), "");
    EXPECT_EQ(velka::Nearest("zzzzzzzz", words), "");
}

}  // namespace
