// Generated scripts run by the installer object itself on whole copies of a
// game: the cancel script after every prefix of the install script, and the
// removal after all of it, give back the game byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/Vcdiff.h"
#include "engine/ScriptRun.h"
#include "engine/Velko.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "velka/ScriptGen.h"
#include "velka/Simulate.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;  // path with '/' -> content ("<dir>" for a folder)

// Ends every line with CRLF, the last one included, so no lines at all give an empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    return t;
}

// Works on its own copy. The maps here key files with '/', while script paths and package members
// use '\', so each path crosses over through this function.
std::string Backslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Each path in patched must be a key of both game and translation, spelled the same: Package()
// fetches the old content with game.at(), which throws on a path the game lacks.
struct Case {
    const char* name;
    Files game, translation;
    std::vector<std::string> patched = {};  // translated files that go in as patches of the game's
};

// A patch member and its digests, as the build packs them.
void SetPatch(testpkg::Package& p, const std::string& member, const std::string& from, const std::string& to) {
    // The digests must be made from the same from/to pair as the patch, in the same direction.
    p.Set(member, testpkg::Patch(from, to));
    p.Set(member + kPatchDigestsSuffix, testpkg::PatchDigests(from, to));
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GeneratedScripts : public testing::TestWithParam<Case> {
protected:
    TempDir dir;

    void Make(const std::string& root, const Files& files) {
        // Makes the root even for an empty file map, so that it can still be indexed and copied.
        fs::create_directories(dir / root);
        for (const auto& [path, content] : files)
            if (content == "<dir>")
                fs::create_directories(fs::path(dir / root) / path);
            else
                dir.Write(root + "/" + path, content);
    }

    // Writes the reference game to disk and generates the scripts against it. The test later takes
    // its snapshot and its copies from that same folder, so this has to run first.
    velka::TGeneratedScripts Generate(const Case& c) {
        Make("reference", c.game);
        velka::TScriptPlan plan;
        plan.UninstallMember = "forigo.velka";
        plan.UninstallFile = "forigo.velka";
        std::vector<std::string> files;
        for (const auto& [path, content] : c.translation) files.push_back(Backslashed(path));
        // Names the forward and the reverse patch. For d/granda.pak these are
        // traduko\d\granda.pak.vcdiff and inversa\d\granda.pak.vcdiff. Package() must store its
        // members under exactly these names.
        for (const std::string& path : c.patched)
            plan.Patches[Backslashed(path)] = {"traduko\\" + Backslashed(path) + ".vcdiff",
                                               "inversa\\" + Backslashed(path) + ".vcdiff"};
        return velka::GenerateScripts(files, velka::TGameIndex::OfFolder(dir / "reference"), plan);
    }

    // Builds two archives, one inside the other: u holds the removal script and the reverse
    // patches, and its bytes become the member forigo.velka of p, the name the plan gives as
    // UninstallMember.
    std::string Package(const Case& c, const velka::TGeneratedScripts& s) {
        testpkg::Package p =
            testpkg::Package::Minimal("uninstallfile = forigo.velka\r\n", Joined(s.Install), Joined(s.Cancel));
        testpkg::Package u;
        u.compression = 0;
        for (const auto& [path, content] : c.translation) {
            const std::string name = Backslashed(path);
            if (std::find(c.patched.begin(), c.patched.end(), path) == c.patched.end()) {
                p.Set("traduko\\" + name, content);
                continue;
            }
            SetPatch(p, "traduko\\" + name + ".vcdiff", c.game.at(path), content);
            // The plan has a single name for each reverse patch, so the patch goes under that name
            // into the install package and into the uninstall archive.
            SetPatch(p, "inversa\\" + name + ".vcdiff", content, c.game.at(path));
            SetPatch(u, "inversa\\" + name + ".vcdiff", content, c.game.at(path));
        }
        // The prefix is the UTF-8 byte order mark.
        u.Set("forigo.txt", "\xEF\xBB\xBF" + Joined(s.Removal));
        // Takes the bytes of u as they are now, so everything u needs must be set before this.
        p.Set("forigo.velka", u.Bytes(dir / "u.tmp"));
        p.Write(dir / "datumoj.velka");
        return dir / "datumoj.velka";
    }
};

TEST_P(GeneratedScripts, CancelAfterEveryPrefixAndRemovalGiveBackTheGame) {
    const Case& c = GetParam();
    const velka::TGeneratedScripts s = Generate(c);
    const std::string package = Package(c, s);
    const auto original = testpkg::Snapshot(dir / "reference");
    const int n = static_cast<int>(s.Install.size());
    // Runs n + 1 times for n install lines. Passes 0 to n - 1 cancel after that many lines, and
    // pass n lets the whole script run. Each pass has its own copy of the game, so a failed one
    // cannot spoil the next.
    for (int line = 0; line <= n; ++line) {
        SCOPED_TRACE("cancel before line " + std::to_string(line + 1) + " of " + std::to_string(n));
        const std::string game = dir / ("game" + std::to_string(line));
        fs::copy(dir / "reference", game, fs::copy_options::recursive);
        velka::TQuietView view;
        TVelko velko(package);
        int done = 0;
        // Counts finished steps and asks for the cancel when the count reaches line. The count
        // goes on through the removal in the last pass but is past n by then, so it never matches
        // again.
        view.after = [&] {
            if (++done == line) view.cancel = true;
        };
        // The hook counts from 1 and so can never match 0; a cancel before the first line has to
        // be set in advance.
        view.cancel = line == 0;
        TScriptRun(velko, game, view).Install();
        if (line < n) {
            // Shows that the cancel was really asked for, which a hook called too seldom would not
            // do.
            EXPECT_TRUE(view.cancel);
            // Comparing inside EXPECT_TRUE keeps whole file contents, some 79 KB in the patch
            // case, out of the failure message.
            EXPECT_TRUE(testpkg::Snapshot(game) == original);
            continue;
        }
        // The whole install: the translation in place, then removed again.
        auto installed = testpkg::Snapshot(game);
        // operator[] gives an empty string for a missing file, so that shows up as a content
        // mismatch instead of an exception.
        for (const auto& [path, content] : c.translation) EXPECT_EQ(installed[path], content) << path;
        EXPECT_TRUE(installed.count("forigo.velka"));
        TScriptRun(velko, game, view).Uninstall();
        EXPECT_TRUE(testpkg::Snapshot(game) == original);
    }
}

// x/z is an empty folder of the game, so the removal must keep it while the new folder nova goes.
// The taken .nova and .orig names must survive with their content. In granda.pak the text at
// offset 70000 grows from 13 to 20 bytes, which moves the 9000 bytes behind it by 7. The names
// become part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Games, GeneratedScripts,
    testing::Values(Case{"ReplacedFile", {{"a.cfg", "old\r\n"}, {"b.txt", "b"}}, {{"a.cfg", "new\r\n"}}},
                    Case{"NewFilesInNewAndOldFolders",
                         {{"x/y.txt", "y"}, {"x/z", "<dir>"}},
                         {{"nova/profunda/z.txt", "z"}, {"nova/w.txt", "w"}, {"x/w.txt", "w"}, {"x/z/v.txt", "v"}}},
                    Case{"StagingNamesTakenInTheGame",
                         {{"a.cfg", "old"}, {"a.cfg.nova", "mine"}, {"a.cfg.orig", "also mine"}},
                         {{"a.cfg", "new"}}},
                    Case{"ReplacedAndAddedTogether",
                         {{"d/one.txt", "1"}, {"d/two.txt", "2"}, {"three.txt", "3"}},
                         {{"d/one.txt", "uno"}, {"d/two.txt", "du"}, {"d/kvar.txt", "kvar"}, {"three.txt", "tri"}}},
                    Case{"PatchedBesideReplacedAndAdded",
                         {{"d/granda.pak", std::string(70000, 'a') + "Open the gate" + std::string(9000, 'b')},
                          {"d/one.txt", "1"},
                          {"b.txt", "b"}},
                         {{"d/granda.pak", std::string(70000, 'a') + "Malfermu la pordegon" + std::string(9000, 'b')},
                          {"d/one.txt", "uno"},
                          {"d/nova.txt", "nova"}},
                         {"d/granda.pak"}}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(GeneratedScriptsText, StagesReplacedFilesAndPutsTheUninstallArchiveLast) {
    velka::TGameIndex game;
    game.Add("lingvo.cfg", false);
    game.Add("datumoj", true);
    velka::TScriptPlan plan;
    plan.UninstallMember = "forigo.velka";
    plan.UninstallFile = "forigo.velka";
    // Lingvo.cfg differs in case from the game's lingvo.cfg: the member keeps the translation's
    // spelling, and the paths in the game take the game's.
    const auto s = velka::GenerateScripts({"Lingvo.cfg", "datumoj\\tiparoj\\eo.txt"}, game, plan);
    // The whole script counts, order included. datumoj exists, so only tiparoj is made. The new
    // lingvo.cfg is extracted beside the old one, and only after all translated files are out do
    // two moves exchange them.
    const std::vector<std::string> install{
        "allowcancel true",
        "progressmessage Kreas dosierujojn...",
        "makedir datumoj\\tiparoj",
        "progressmessage Kopias la tradukitajn dosierojn...",
        "extract traduko\\datumoj\\tiparoj\\eo.txt : datumoj\\tiparoj\\eo.txt",
        "extract traduko\\Lingvo.cfg : lingvo.cfg.nova",
        "progressmessage Anstata\xC5\xADigas la dosierojn de la ludo...",
        "filemove lingvo.cfg : lingvo.cfg.orig",
        "filemove lingvo.cfg.nova : lingvo.cfg",
        "progressmessage Kopias la forigilon...",
        "extract forigo.velka : forigo.velka",
        "progressmessage Preta.",
    };
    EXPECT_EQ(s.Install, install);
    // Looks at the line before the last, so the uninstall archive is deleted after all other work
    // of the removal.
    EXPECT_EQ(s.Removal.end()[-2], "filedelete forigo.velka");
}

TEST(GeneratedScriptsText, RefusesWhatNoScriptCanDo) {
    velka::TGameIndex game;
    game.Add("datumoj", true);
    game.Add("lingvo.cfg", false);
    game.Add("forigo.velka", false);
    // Only the fourth case uses forigo.velka, which the game holds; the others name a free or
    // different file, so that clash cannot hide the error they are after.
    struct Bad {
        std::vector<std::string> files;
        const char* uninstallFile;
        const char* message;
    } cases[] = {
        {{"datumoj"}, "forigilo.velka", "datumoj is a folder in the reference game"},
        {{"lingvo.cfg\\x.txt"}, "forigilo.velka", "lingvo.cfg is a file in the reference game"},
        {{"a.txt", "A.TXT"}, "forigilo.velka", "differ only in letter case"},
        {{"a.txt"}, "forigo.velka", "holds forigo.velka already"},
        {{"..\\a.txt"}, "forigilo.velka", "a script cannot name this path"},
        {{"a.txt"}, "a.txt", "has the uninstall archive's name"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.message);
        velka::TScriptPlan plan;
        plan.UninstallMember = "forigo.velka";
        plan.UninstallFile = b.uninstallFile;
        try {
            velka::GenerateScripts(b.files, game, plan);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // Compares only a part of the message, leaving the wording around it free.
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
