// The names of a run, bound to the folder as it stood at the run's start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/RunNames.h"
#include "platform/ConfinedFolder.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// What a name stands for before and after the line that moves its entry
// away: the entry as the folder spelt it at the start, even once it is gone.
TEST(RunNames, ANameKeepsTheEntryItHadAtTheStart) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        const char* boundTo;  // as the folder holds it
    } cases[] = {
        {"only another letter case", {"Lingvo.cfg"}, "Lingvo.cfg"},
        {"the exact name beside another case", {"Lingvo.cfg", "lingvo.cfg"}, "lingvo.cfg"},
        {"in a folder of another case", {"Datumoj/lingvo.cfg"}, "Datumoj\\lingvo.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* e : c.entries) dir.Write(std::string("game/") + e, e);
        const std::string script =
            std::string(c.boundTo).find('\\') == std::string::npos ? "lingvo.cfg" : "datumoj/lingvo.cfg";
        sys::TConfinedFolder folder(dir / "game");
        TRunNames names;
        names.Bind(folder, {script, script + ".orig", "mankas\\x.txt", "..\\ekstere"});
        sys::TResolved r = names.Resolve(folder, "\\" + script);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.Kind, sys::TEntryKind::File);
        EXPECT_EQ(r.Relative, c.boundTo);
        // The entry moves away: the name still stands for its place, not a sibling.
        fs::rename(r.Place.Path(), dir / "moved");
        r = names.Resolve(folder, script);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.Kind, sys::TEntryKind::None);
        EXPECT_EQ(r.Relative, c.boundTo);
        // Names that were not there are found as the folder is now.
        dir.Write("game/Mankas/X.txt", "x");
        EXPECT_EQ(names.Resolve(folder, "mankas\\x.txt").Relative, "Mankas\\X.txt");
    }
}

TEST(RunNames, SeveralEntriesInOtherLettersAndNoneExactAreAnError) {
    TempDir dir;
    dir.Write("game/Lingvo.cfg", "1");
    dir.Write("game/LINGVO.CFG", "2");
    sys::TConfinedFolder folder(dir / "game");
    TRunNames names;
    try {
        names.Bind(folder, {"stelvojo.ini", "lingvo.cfg"});
        ADD_FAILURE() << "no error";
    } catch (const sys::EAmbiguousName& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("\"LINGVO.CFG\" and \"Lingvo.cfg\", which differ only in letter case"), std::string::npos)
            << m;
    }
    TRunNames exact;
    exact.Bind(folder, {"Lingvo.cfg"});
    EXPECT_EQ(exact.Resolve(folder, "Lingvo.cfg").Relative, "Lingvo.cfg");
}
#endif

}  // namespace
