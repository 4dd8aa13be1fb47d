// A NUL inside a script path: the system would act on the text before it, so
// the line would name one file and change another. Such a line does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/ScriptCommands.h"
#include "engine/Velko.h"
#include "tests/common/TempDir.h"
#include "tests/engine/HeadlessRun.h"
#include "tests/engine/TestPackage.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

TEST(ScriptPathNul, IsRefusedWherever) {
    for (const std::string& p :
         {"x\0"s, "keep.txt\0.bak"s, "..\0x"s, "\0"s, "a\\\0\\b"s, "CON\0x"s, "d\0\\..\\..\\x"s}) {
        SCOPED_TRACE(testing::PrintToString(p));
        EXPECT_FALSE(IsSafeScriptPath(p));
    }
}

TEST(ScriptPathNul, LineWithNulChangesNothing) {
    THeadlessRun run;
    TempDir dir;
    const std::string game = dir / "game";
    fs::create_directories(game + "/d");
    dir.Write("game/keep.txt", "precious");
    dir.Write("game/src.txt", "source");
    const auto before = testpkg::Snapshot(dir.Path());

    const std::string script =
        "filedelete keep.txt\0.bak\n"
        "filemove keep.txt\0x : moved.txt\n"
        "filemove src.txt : keep.txt\0x\n"
        "extract payload : keep.txt\0x\n"
        "deletedir d\0x\n"
        "makedir new\0x\n"s;
    testpkg::Package p = testpkg::Package::Minimal("", script);
    p.Set("payload", "replaced");
    p.Write(dir / "pkg.velka");
    auto velko = std::make_unique<TVelko>(dir / "pkg.velka");
    EXPECT_TRUE(run.Install(*velko, game).Finished);
    velko.reset();
    fs::remove(dir / "pkg.velka");
    EXPECT_EQ(testpkg::Snapshot(dir.Path()), before);
}

}  // namespace
