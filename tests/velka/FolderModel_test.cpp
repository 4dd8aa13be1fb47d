// The folder model beside real trial runs: for every script of the table and
// a cancel before every install line, what the model says must be what the
// real run on files gives (the same difference, or an error where the run
// stops with one), and the model must know every cancel it was made for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/Vcdiff.h"
#include "engine/ScriptCommands.h"
#include "platform/Md5.h"
#include "platform/Stream.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"
#include "velka/Simulate.h"

namespace {

using testpkg::Lines;
using testpkg::Package;
using velka::TModelCancel;

using testpkg::Patch;
using testpkg::PatchDigests;

// The contents of p.txt before and after the patch. Patches are made in both directions from this
// pair, so a cancel can take the file back.
const char* const kGame = "fonto\r\n";
const char* const kPatched = "fonto tradukita\r\n";

struct Script {
    const char* name;
    // Command lines as they stand in a script; an empty cancel means that nothing is undone.
    std::vector<std::string> install, cancel;
    // Names matched in other letters, which the model leaves to Windows itself.
    bool letterCase = false;
    // The cancels the model leaves to real runs, going on after each from the folder the run left.
    int real = 0;
};

// The usual shape: the original put aside and the translation written in,
// undone in the other order.
const std::vector<std::string> kReplace = {"allowcancel true",
                                           "makedir n",
                                           "extract traduko\\a.txt : n\\a.txt",
                                           "filemove g.txt : g.txt.orig",
                                           "extract traduko\\b.txt : g.txt",
                                           "progressmessage fino"};
// g.txt is moved out of the way before the original returns, because filemove does not replace an
// existing file. The first line clears the spare name for the same reason.
const std::vector<std::string> kUndo = {"filedelete g.txt.nova",       "filemove g.txt : g.txt.nova",
                                        "filemove g.txt.orig : g.txt", "filedelete g.txt.nova",
                                        "filedelete n\\a.txt",         "deletedir n"};

// Package members come from Of and game files from SetUp, so a script that needs a new one needs
// it added there. The last two scripts use ro.txt and the amb folder, which SetUp makes outside
// Windows only, so they stand behind the same guard.
std::vector<Script> Table() {
    std::vector<Script> t = {
        {"replace and undo", kReplace, kUndo},
        {"a broken cancel: the new file stays, and so its folder",
         kReplace,
         {"filedelete g.txt.nova", "filemove g.txt : g.txt.nova", "filemove g.txt.orig : g.txt",
          "filedelete g.txt.nova", "deletedir n"}},
        {"a broken cancel: the original is not put back",
         kReplace,
         {"filedelete g.txt.nova", "filemove g.txt : g.txt.nova", "filedelete n\\a.txt", "deletedir n"}},
        {"no cancel script at all", kReplace, {}},
        {"letter case: bound names keep the game's spelling",
         {"filemove LINGVO.CFG : lingvo.cfg.orig", "extract traduko\\a.txt : lingvo.CFG",
          "extract traduko\\b.txt : Nova.txt", "extract traduko\\a.txt : D\\H.TXT"},
         {"filedelete nova.txt", "filedelete Lingvo.cfg", "filemove Lingvo.cfg.orig : lingvo.cfg",
          "filedelete d\\h.txt"},
         true},
        {"letter case: a file put back in other letters",
         {"filemove Lingvo.cfg : Lingvo.cfg.orig", "extract traduko\\a.txt : Nova.txt"},
         {"filemove LINGVO.CFG.ORIG : NOVA.TXT", "filedelete Nova.txt.x"},
         true},
        {"letter case: names the run made, met again in other letters",
         {"extract traduko\\a.txt : n.txt", "extract traduko\\b.txt : N.TXT", "filemove g.txt : G.TXT", "makedir M",
          "extract traduko\\a.txt : m\\x.txt", "filemove N.txt : m\\X.TXT"},
         {"filedelete M\\x.txt", "deletedir m", "filedelete n.TXT"},
         true},
        {"folders: made, nested, refused, emptied and kept",
         {"makedir n", "makedir n\\m", "makedir n\\m\\", "makedir g.txt", "makedir x\\y", "makedir e",
          "extract traduko\\a.txt : n\\m\\a.txt", "deletedir d", "deletedir g.txt", "deletedir e\\", "makedir g.txt\\"},
         {"deletedir n", "filedelete n\\m\\a.txt", "deletedir n\\m", "deletedir n", "makedir e"}},
        {"a folder emptied but for one file: the set-aside copies go, the folder stays",
         {"makedir n", "extract traduko\\a.txt : n\\a.txt", "extract traduko\\b.txt : n\\b.txt",
          "extract traduko\\a.txt : n\\b.txt", "extract traduko\\a.txt : f\\i.txt"},
         {"filedelete n\\a.txt", "deletedir n", "filedelete f\\i.txt", "deletedir f"}},
        {"files: moves that never replace, deletes of folders",
         {"filemove g.txt : d\\h.txt", "filemove d : f", "filemove g.txt : d", "filedelete d",
          "filemove g.txt : nenie\\g.txt", "filemove nenie.txt : a.txt", "filemove g.txt", "filemove g.txt : g.txt",
          "filedelete nenie.txt", "filemove g.txt : \\d\\g.txt"},
         {"filemove d\\g.txt : g.txt"}},
        {"extract: two members of a name, the last one stays; a member the package lacks",
         {"extract traduko\\du.txt : du.txt", "extract traduko\\nenie.txt : nenie.txt", "extract traduko\\a.txt"},
         {"filedelete du.txt"}},
        {"extract: a second member of a name left behind",
         {"extract traduko\\du.txt : du.txt"},
         {"extract traduko\\a.txt : du.txt"}},
        {"an install line that stops the run",
         {"extract traduko\\a.txt : a.txt", "extract traduko\\a.txt : nenie\\a.txt", "extract traduko\\b.txt : b.txt"},
         {"filedelete a.txt", "filedelete b.txt"}},
        {"an install line that writes over a folder",
         {"extract traduko\\a.txt : a.txt", "extract traduko\\a.txt : d"},
         {"filedelete a.txt"}},
        {"a cancel line that stops the run",
         {"extract traduko\\a.txt : a.txt"},
         {"filedelete a.txt", "extract traduko\\a.txt : \\"}},
        {"patches there and back",
         {"filepatch traduko\\p.txt : p.txt", "extract traduko\\a.txt : a.txt"},
         {"filedelete a.txt", "filepatch traduko\\p-r.txt : p.txt"}},
        {"a patch the cancel does not undo",
         {"filepatch traduko\\p.txt : p.txt", "filepatch traduko\\p.txt : p.txt"},
         {"filepatch traduko\\p.txt : p.txt"}},
        {"patches that stop the run",
         {"filepatch traduko\\p.txt : p.txt", "filepatch traduko\\p.txt : g.txt",
          "filepatch traduko\\p.txt : nenie.txt"},
         {"filepatch traduko\\p-r.txt : p.txt"}},
        {"a patch without its digests",
         {"extract traduko\\a.txt : a.txt", "filepatch traduko\\a.txt : a.txt"},
         {"filedelete a.txt"}},
        {"separators: doubled, forward, trailing after a file or a missing name",
         {"extract traduko\\a.txt : z.txt\\", "filedelete d//h.txt", "extract traduko\\b.txt : d\\\\h.txt",
          "filemove g.txt\\ : k.txt", "filedelete f\\i.txt\\", "extract traduko\\a.txt : g.txt\\",
          "filepatch traduko\\p.txt : p.txt\\", "filemove f/i.txt : f\\j.txt\\", "deletedir e/"},
         {"filedelete z.txt", "filedelete d\\h.txt", "filemove f\\j.txt : f\\i.txt"}},
        {"lines that do nothing",
         {"filedelte g.txt", "filedelete", "extract traduko\\a.txt : ..\\a.txt", "FileDelete g.txt",
          "filepatch traduko\\p.txt", "deletedir  "},
         {"filemove g.txt.x : g.txt"}},
    };
#ifndef _WIN32
    // A file nobody may write: what the system does with it is not modelled.
    t.push_back({"a read-only file",
                 {"extract traduko\\a.txt : a.txt", "filedelete ro.txt", "extract traduko\\b.txt : b.txt",
                  "filemove ro.txt : ro.txt.orig", "progressmessage fino"},
                 {"filedelete a.txt", "filedelete b.txt"},
                 false,
                 2});
    // The scratch copy holds one of the two, so no run stops at the name.
    t.push_back({"letter case: two entries that differ only in it", {"filedelete amb\\X.txt"}, {"filedelete g.txt"}});
#endif
    return t;
}

// The game folder lies under a TempDir, and the package is written beside it, outside the folder
// that the runs are about.
class FolderModel : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        dir.Write("game/g.txt", "ludo\r\n");
        dir.Write("game/d/h.txt", "ludo\r\n");
        dir.Write("game/Lingvo.cfg", "eo\r\n");
        dir.Write("game/p.txt", kGame);
        dir.Write("game/e/.keep", "");
        dir.Write("game/f/i.txt", "i\r\n");
#ifndef _WIN32
        // Two names that differ in letter case alone need a file system that tells them apart,
        // hence the guard.
        dir.Write("game/amb/x.txt", "x\r\n");
        dir.Write("game/amb/X.TXT", "X\r\n");
        dir.Write("game/ro.txt", "ro\r\n");
        // Write permission is taken from the owner too, so the script that deletes and moves this
        // file meets a read-only one.
        std::filesystem::permissions(dir / "game/ro.txt", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
#endif
    }

    Package Of(const Script& s) const {
        Package p = Package::Minimal("windowcaption = Ludo\r\n", Lines(s.install), Lines(s.cancel));
        p.Set("traduko\\a.txt", "tradukita\r\n");
        p.Set("traduko\\b.txt", "alia\r\n");
        // Add is used twice under one name to get two members called du.txt; the table expects the
        // last one, dua, to be what stays.
        p.Add("traduko\\du.txt", "unua\r\n");
        p.Add("traduko\\du.txt", "dua\r\n");
        p.Set("traduko\\p.txt", Patch(kGame, kPatched));
        // The digests sit under the patch's name with .md5 added. a.txt has none, and the script
        // about a patch without its digests relies on that.
        p.Set("traduko\\p.txt.md5", PatchDigests(kGame, kPatched));
        // The way back, from the patched text to the game's, for cancel scripts that undo p.txt.
        p.Set("traduko\\p-r.txt", Patch(kPatched, kGame));
        p.Set("traduko\\p-r.txt.md5", PatchDigests(kPatched, kGame));
        return p;
    }
};

// For each script the model is asked in one call about a cancel before every install line, and
// then each answer is held against a real trial from the same simulator. Differences and failures
// are counted over the whole table, so the checks at the end can tell whether it reached both.
TEST_F(FolderModel, GivesWhatRealTrialsGiveAtEveryLine) {
    int differs = 0, fails = 0;
    for (const Script& s : Table()) {
        SCOPED_TRACE(s.name);
        const std::string package = dir / "datumoj.velka";
        // Each round writes its package to the same path, so the simulator is made after the
        // write.
        Of(s).Write(package);
        // The game paths of both scripts, since a cancel can touch files that the install lines do
        // not name. Paths that IsSafeScriptPath turns down are left out, and a path may occur more
        // than once.
        std::vector<std::string> paths;
        for (const auto* script : {&s.install, &s.cancel})
            for (const std::string& l : *script)
                for (const std::string& p : ParseCommandLine(l).GamePaths())
                    if (IsSafeScriptPath(p)) paths.push_back(p);
        velka::TSimulator sim(package, dir / "game", paths, dir.Path());
        std::vector<int> at;
        // Indexes count from 0 and mean a cancel before that line, so a script of six lines gives
        // 0 to 5, and a cancel after the last line is not tried.
        for (size_t i = 0; i < s.install.size(); ++i) at.push_back(static_cast<int>(i));
        const std::vector<TModelCancel> model = sim.ModelCancels(at);
        // Answers are matched to lines by position, so the loop below needs one for each.
        ASSERT_EQ(model.size(), at.size());
        int leftToReal = 0;
        for (size_t k = 0; k < at.size(); ++k) {
            SCOPED_TRACE("a cancel before line " + std::to_string(at[k] + 1));
            // The real run is made even where the model says Unknown, so that its outcome can go
            // into the message.
            const velka::TSimOutcome real = sim.CancelBefore(at[k]);
            const TModelCancel& m = model[k];
            bool mayFallBack = false;
#ifdef _WIN32
            // On Windows the scripts with names in other letters are free to get Unknown for an
            // answer.
            mayFallBack = s.letterCase;
#endif
            if (m.Kind == TModelCancel::Unknown) {
                ++leftToReal;
                // Otherwise Unknown is allowed as often as the script says: the read-only script
                // has real = 2, so a third Unknown fails here.
                EXPECT_TRUE(mayFallBack || leftToReal <= s.real)
                    << "the model cannot tell; the real run: " << real.Error << real.Difference;
                continue;
            }
            switch (m.Kind) {
            case TModelCancel::Same: EXPECT_TRUE(real.Ok) << real.Error << real.Difference; break;
            case TModelCancel::Differs:
                ++differs;
                EXPECT_FALSE(real.Ok);
                // An empty Error sets a finished run with a wrong result apart from one that
                // stopped; the text of the difference must then match to the letter.
                EXPECT_EQ(real.Error, "");
                EXPECT_EQ(real.Difference, m.Difference);
                break;
            case TModelCancel::Fails:
                ++fails;
                EXPECT_FALSE(real.Ok);
                // The model foretells that the run stops, not with which words, so the error has
                // just to be there.
                EXPECT_NE(real.Error, "") << real.Difference;
                break;
            case TModelCancel::Unknown: break;
            }
        }
#ifndef _WIN32
        // Exact outside Windows: the check in the loop sets the upper limit, and this one also
        // catches a model that leaves fewer lines to real runs than the table says.
        EXPECT_EQ(leftToReal, s.real);
#endif
    }
    // The table reaches both kinds of fault.
    EXPECT_GT(differs, 5);
    // Without these two checks a table in which nearly all cancels come out the same would pass
    // and prove little.
    EXPECT_GT(fails, 2);
}

}  // namespace
