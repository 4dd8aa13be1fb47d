// Looking around folders the installer does not own: a store's libraries and
// manifests, and telling two names of one folder apart from two folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FolderList.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

TEST(FolderList, ListsEveryEntrySortedAndNothingForAMissingFolder) {
    TempDir dir;
    dir.Write("lib/b.acf", "");
    dir.Write("lib/A.acf", "");
    std::ofstream(fs::u8path(dir / "lib/\xC4\x89"
                                   "e.item"))
        .put('x');
    fs::create_directories(fs::u8path(dir / "lib/common"));
    EXPECT_EQ(sys::ListFolder(dir / "lib"), (std::vector<std::string>{"A.acf", "b.acf", "common",
                                                                      "\xC4\x89"
                                                                      "e.item"}));
    EXPECT_TRUE(sys::ListFolder(dir / "none").empty());
    EXPECT_TRUE(sys::ListFolder(dir / "lib/b.acf").empty());
}

TEST(FolderList, OneFolderByEveryNameHasOneResolvedPath) {
    TempDir dir;
    fs::create_directories(fs::u8path(dir / "Steam/steamapps"));
    const std::string plain = sys::ResolvedFolderPath(dir / "Steam");
    ASSERT_FALSE(plain.empty());
    std::vector<std::string> names = {dir / "Steam/", dir / "Steam/steamapps/..", dir.Path() + "\\Steam"};
#ifndef _WIN32
    names.pop_back();  // a backslash is a character of the name there
    fs::create_directory_symlink(fs::u8path(dir / "Steam"), fs::u8path(dir / "steam-link"));
    names.push_back(dir / "steam-link");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sys::ResolvedFolderPath(name), plain);
    }
    EXPECT_EQ(sys::ResolvedFolderPath(dir / "none"), "");
}
