// Text members of the package that are odd but valid UTF-8: lines ended by a
// lone CR, NUL characters inside lines, and a line of 10 MB. Each arrives
// whole and in place; nothing is cut at a NUL or lost at a CR.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Velko.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"
#include "tests/engine/HeadlessRun.h"
#include "tests/engine/TestPackage.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

const std::string kBig = [] {
    std::string s(10 * 1024 * 1024, 'v');
    for (size_t i = 1; i < s.size(); i += 65537) s[i] = '\0';
    return s;
}();

class TextMembers : public testing::Test, protected THeadlessRun {
protected:
    TempDir dir;
    std::string game = dir / "game";

    std::unique_ptr<TVelko> Load(const std::string& install, const std::string& list) {
        testpkg::Package p = testpkg::Package::Minimal("readme = legumin.txt\rrequiredfiles = dosieroj.txt\r", install);
        p.Set("Velko\\legumin.txt", "unua\rdua\0duono\r"s + kBig + "\rlasta");
        p.Set("Velko\\dosieroj.txt", list);
        p.Write(dir / "datumoj.velka");
        return std::make_unique<TVelko>(dir / "datumoj.velka");
    }
};

TEST_F(TextMembers, ReadmeAndScriptKeepEveryLineWhole) {
    fs::create_directories(game);
    auto v = Load("makedir a\rprogressmessage x\0y\rmakedir b\rprogressmessage "s + kBig + "\rmakedir c", "");
    ASSERT_NE(v->Readme, nullptr);
    EXPECT_EQ(v->Readme->Strings, (std::vector<std::string>{"unua", "dua\0duono"s, kBig, "lasta"}));

    std::vector<std::string> labels;
    ui.SetProcessMessagesHook([&] { labels.push_back(label.Caption().substr(0, 8)); });
    EXPECT_TRUE(Install(*v, game).Finished);
    EXPECT_EQ(bar.Max(), 4);
    EXPECT_EQ(labels, (std::vector<std::string>{"", "x\0y"s, "x\0y"s, kBig.substr(0, 8), kBig.substr(0, 8)}));
    EXPECT_EQ(label.Caption(), kBig);
    for (const char* d : {"a", "b", "c"}) EXPECT_TRUE(fs::is_directory(fs::path(game) / d)) << d;
}

TEST_F(TextMembers, RequiredFilesListWithLoneCrAndAHugeLine) {
    dir.Write("game/ludo.exe", "MZ");
    dir.Write("game/datumoj/x.dat", "x"s + '\0' + "y");
    const std::string list = "ludo.exe = " + Md5Hex("MZ") + "\rdatumoj\\x.dat = " + Md5Hex("x\0y"s) + "\r";
    EXPECT_TRUE(Load("", list)->CheckInstallDir(game));
    // A name of 10 MB names no file: the check fails, it does not break.
    EXPECT_FALSE(Load("", list + kBig + " = " + Md5Hex("MZ"))->CheckInstallDir(game));
}

}  // namespace
