// The preview's stand-in game and the package fitted to it: a package that
// patches game files installs into the stand-in and comes out again, while
// the package itself still refuses that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "archive/Vcdiff.h"
#include "platform/Md5.h"
#include "platform/Stream.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "tests/velka/RunVelka.h"
#include "velka/PreviewPackage.h"

namespace {

using testpkg::Lines;
using testpkg::Package;

// Made once for each pair: the encoder sets up a large matcher.
const std::string& Delta(const std::string& from, const std::string& to) {
    // Entries of a std::map stay where they are when others are added, so a reference returned
    // earlier remains valid for the whole run.
    static std::map<std::pair<std::string, std::string>, std::string> made;
    auto [it, fresh] = made.try_emplace({from, to});
    if (!fresh) return it->second;
    return it->second = testpkg::Patch(from, to);
}

using testpkg::PatchDigests;

// Patches d\a.txt forwards on install, backwards on cancel and removal;
// `listed`: the folder check asks for the game's d\a.txt.
Package Patching(const TempDir& dir, const std::string& game, const std::string& translated, bool listed) {
    // The three arguments are the settings, the install script and the cancel script. The command
    // is spelled "FilePatch" in the cancel script, so the rewriting in MakeStandInPackage has to
    // match it in either case to reach the three lines counted below.
    Package p = Package::Minimal(
        Lines({"uninstallfile = forigo.velka", listed ? "requiredfiles = listo.txt" : "requiredfiles = false"}),
        Lines(
            {"allowcancel true", "filepatch traduko\\a.txt.vcdiff : d\\a.txt", "extract forigo.velka : forigo.velka"}),
        Lines({"allowcancel false", "filedelete forigo.velka", "FilePatch inversa\\a.txt.vcdiff : d\\a.txt"}));
    p.Set("Velko\\listo.txt", "d\\a.txt=" + Md5Hex(game) + "\r\n");
    p.Set("traduko\\a.txt.vcdiff", Delta(game, translated));
    p.Set("traduko\\a.txt.vcdiff.md5", PatchDigests(game, translated));
    // The way back is a patch of its own, made with the two texts swapped, and its digests are
    // given in the same swapped order.
    p.Set("inversa\\a.txt.vcdiff", Delta(translated, game));
    p.Set("inversa\\a.txt.vcdiff.md5", PatchDigests(translated, game));
    // The removal is a package inside the package, with its own script and its own copy of the
    // reverse patch. A rewrite of the outer scripts alone would miss its filepatch line.
    Package u;
    u.compression = 0;
    // The byte order mark stands directly before the first command, so that line is found only if
    // the mark is stepped over.
    u.Set("forigo.txt",
          "\xEF\xBB\xBF" + Lines({"filepatch inversa\\a.txt.vcdiff : d\\a.txt", "filedelete forigo.velka"}));
    u.Set("inversa\\a.txt.vcdiff", Delta(translated, game));
    u.Set("inversa\\a.txt.vcdiff.md5", PatchDigests(translated, game));
    p.Set("forigo.velka", u.Bytes(dir / "u.tmp"));
    return p;
}

TEST(PreviewPackage, APatchingPackageRunsInTheStandInAndThePackageStillRefusesIt) {
    const std::string before = "la ludo, unua versio\r\n", after = "la ludo, tradukita\r\n";
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "with a required-files list" : "without one");
        TempDir dir;
        const std::string package = dir / "datumoj.velka", game = dir / "game", copy = dir / "preview.velka";
        Patching(dir, before, after, listed).Write(package);
        std::filesystem::create_directories(game);
        velka::MakeStandInGame(package, game);
        EXPECT_EQ(velkatest::Slurp(dir / "game/d/a.txt"), "");

        // The package's own checks hold against the stand-in: the folder's,
        // else the patch's source.
        VelkaResult real = RunVelka({"install", package, game}, dir.Path());
        EXPECT_EQ(real.exitCode, 1);
        EXPECT_NE(
            real.err.find(listed ? "does not hold the game files" : "is not the file this translation was made for"),
            std::string::npos)
            << real.err;
        // The refused install must leave the file as it was, since the copy is installed into this
        // same folder next.
        EXPECT_EQ(velkatest::Slurp(dir / "game/d/a.txt"), "");

        std::filesystem::create_directories(dir / "scratch");
        // In the copy each filepatch line has become an extract of the same member to the same
        // target. No source text is needed any more, and after the install d\a.txt holds the bytes
        // of the .vcdiff member itself.
        const velka::TStandInCopy c = velka::MakeStandInPackage(package, dir / "scratch", copy);
        // With "requiredfiles = false" there is no check to turn off, so the field stays false
        // although the package is still copied for its patches.
        EXPECT_EQ(c.RequiredFilesOff, listed);
        EXPECT_EQ(c.PatchLines, 3);  // install, cancel, removal
        VelkaResult install = RunVelka({"install", copy, game}, dir.Path());
        ASSERT_EQ(install.exitCode, 0) << install.err;
        EXPECT_EQ(velkatest::Slurp(dir / "game/d/a.txt"), Delta(before, after));  // the patch, in place of the file
        VelkaResult removal = RunVelka({"uninstall", copy, game}, dir.Path());
        ASSERT_EQ(removal.exitCode, 0) << removal.err;
        // filedelete is the last line of the removal script, after the former patch line, so the
        // missing file shows that the script got that far.
        EXPECT_FALSE(dir.Exists("game/forigo.velka"));
    }
}

// With no required files and no filepatch line nothing is written at the copy path, so the two
// fields have to be looked at before that path is used.
TEST(PreviewPackage, APackageWithNeitherIsLeftAsItIs) {
    TempDir dir;
    Package::Minimal(Lines({"requiredfiles = false"}), Lines({"extract traduko\\a.txt : a.txt"}))
        .Set("traduko\\a.txt", "a")
        .Write(dir / "datumoj.velka");
    std::filesystem::create_directories(dir / "scratch");
    const velka::TStandInCopy c = velka::MakeStandInPackage(dir / "datumoj.velka", dir / "scratch", dir / "copy");
    EXPECT_FALSE(c.RequiredFilesOff);
    EXPECT_EQ(c.PatchLines, 0);
    EXPECT_FALSE(dir.Exists("copy"));
}

TEST(PreviewPackage, TheTextsAreThoseTheInstallerShows) {
    TempDir dir;
    Package p = Package::Minimal(Lines({"readme = legu.txt", "uninstallfile = forigo.velka", "maincaption = K"}),
                                 Lines({"progressmessage I"}), Lines({"progressmessage C"}));
    p.Set("Velko\\legu.txt", "R\r\n");
    p.Set("legu.txt", "not shown");
    Package u;
    u.compression = 0;
    u.Set("forigo.txt", Lines({"progressmessage F"}));
    p.Set("forigo.velka", u.Bytes(dir / "u.tmp"));
    p.Write(dir / "datumoj.velka");
    std::filesystem::create_directories(dir / "scratch");
    const std::string texts = velka::PackageTexts(dir / "datumoj.velka", dir / "scratch");
    for (const char* shown :
         {"maincaption = K", "progressmessage I", "progressmessage C", "R\r\n", "progressmessage F"})
        EXPECT_NE(texts.find(shown), std::string::npos) << shown << " in " << texts;
    EXPECT_EQ(texts.find("not shown"), std::string::npos);
}

TEST(PreviewPackage, OnlyFilepatchLinesChange) {
    struct Case {
        std::string in, out;
        int count;
    };
    // The rows fix what survives a rewrite: a leading byte order mark, the line ending or its
    // absence, and the spacing around the colon. Blanks after the command shrink to one and those
    // at the line's end go. A longer word such as filepatchx, or a line starting with a semicolon,
    // is left alone and not counted.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "filepatch p : t\r\nextract m : t\r\n",
         "\xEF\xBB\xBF"
         "extract p : t\r\nextract m : t\r\n",
         1},
        {"FILEPATCH  a\\b.vcdiff :  c\\d \n", "extract a\\b.vcdiff :  c\\d\n", 1},
        {"filepatch p : t", "extract p : t", 1},
        {"filepatchx p : t\r\n;filepatch p : t\r\n\r\n", "filepatchx p : t\r\n;filepatch p : t\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        int count = 0;
        EXPECT_EQ(velka::PatchesAsExtracts(c.in, count), c.out);
        EXPECT_EQ(count, c.count);
    }
}

}  // namespace
