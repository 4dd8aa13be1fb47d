#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Environment.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A tree whose links lead out of it, to a folder with files, to a file, and
// nowhere, one of them deep down: the tree goes, what they lead to stays.
TEST(RemoveTree, RemovesLinksAsThemselvesNeverWhatTheyLeadTo) {
    TempDir t;
    ASSERT_TRUE(sys::CreateDir(t / "outside"));
    t.Write("outside/kept.txt", "keep");
    ASSERT_TRUE(sys::CreateDir(t / "outside/sub"));
    t.Write("outside/sub/deep.txt", "keep");
    t.Write("lone.txt", "keep");
    for (const char* d : {"tree", "tree/a", "tree/a/b", "tree/ro"}) ASSERT_TRUE(sys::CreateDir(t / d));
    t.Write("tree/a/b/f.txt", "x");
    t.Write("tree/ro/r.txt", "x");
    SetUnixMode(t / "tree/ro/r.txt", 0444);
    struct Link {
        const char* target;
        const char* at;
    };
    for (const Link& l :
         {Link{"outside", "tree/dirlink"}, Link{"lone.txt", "tree/filelink"}, Link{"missing", "tree/dangling"},
          Link{"outside", "tree/a/b/deeplink"}, Link{"outside/sub", "tree/a/sublink"}}) {
        const std::string target = l.target == std::string("missing") ? t / "missing" : t / l.target;
        if (!MakeSymlink(target, t / l.at)) GTEST_SKIP() << "no symbolic links here";
    }
    auto outsideKept = [&] {
        EXPECT_EQ(t.Read("outside/kept.txt"), "keep");
        EXPECT_EQ(t.Read("outside/sub/deep.txt"), "keep");
        EXPECT_EQ(t.Read("lone.txt"), "keep");
    };
    if (sys::RunningUnderWine()) {
        // A Unix link cannot be removed as itself by Windows' calls there:
        // it stays, named, and the rest goes.
        for (const std::string& top : {t / "tree/dirlink", t / "tree/filelink", t / "tree"}) {
            SCOPED_TRACE(top);
            EXPECT_NE(sys::TryRemoveTree(top), "");
            outsideKept();
        }
        EXPECT_FALSE(sys::PathExists(t / "tree/ro"));
        EXPECT_THROW(sys::RemoveTree(t / "tree"), Exception);
        for (const char* at : {"tree/dirlink", "tree/filelink", "tree/dangling", "tree/a/b/deeplink", "tree/a/sublink"})
            RemoveSymlink(t / at);
    } else {
        for (const std::string& top : {t / "tree/dirlink", t / "tree/filelink"}) {
            SCOPED_TRACE(top);
            EXPECT_NO_THROW(sys::RemoveTree(top));
            EXPECT_FALSE(sys::PathExists(top));
        }
    }
    EXPECT_NO_THROW(sys::RemoveTree(t / "tree"));
    EXPECT_FALSE(sys::PathExists(t / "tree"));
    outsideKept();
    EXPECT_NO_THROW(sys::RemoveTree(t / "tree"));  // gone already: no error
}

// A deep chain (as deep as a path allows on Linux), a hard link, and a file
// given as the top.
TEST(RemoveTree, RemovesDeepChainsAndFiles) {
    TempDir t;
    std::string p = t / "chain";
    ASSERT_TRUE(sys::CreateDir(p));
#ifdef _WIN32
    const int depth = 100;  // Wine opens a name in a deep folder slowly
#else
    const int depth = 1000;
#endif
    for (int i = 0; i < depth; ++i) {
        p += "/d";
        ASSERT_TRUE(sys::CreateDir(p)) << i;
    }
    t.Write("file.txt", "x");
    // A read-only file with a name outside too: that name stays read-only.
    t.Write("shared.txt", "x");
    ASSERT_TRUE(SetUnixMode(t / "shared.txt", 0444));
    ASSERT_TRUE(sys::IsReadOnlyFile(t / "shared.txt"));
    std::filesystem::create_hard_link(t / "shared.txt", t / "chain/d/shared.txt");
    EXPECT_EQ(sys::TryRemoveTree(t / "chain"), "");
    EXPECT_TRUE(sys::IsReadOnlyFile(t / "shared.txt"));
    SetUnixMode(t / "shared.txt", 0644);
    EXPECT_FALSE(sys::PathExists(t / "chain"));
    sys::RemoveTree(t / "file.txt");
    EXPECT_FALSE(sys::PathExists(t / "file.txt"));
}

#ifdef _WIN32
// What stays is named, and the rest still goes.
TEST(RemoveTree, NamesWhatStays) {
    TempDir t;
    for (const char* d : {"tree", "tree/locked", "tree/other"}) ASSERT_TRUE(sys::CreateDir(t / d));
    t.Write("tree/locked/in.txt", "x");
    t.Write("tree/other/o.txt", "x");
    // Held open without sharing its deletion.
    const std::wstring w = std::filesystem::path(t / "tree/locked/in.txt").wstring();
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string why = sys::TryRemoveTree(t / "tree");
    EXPECT_THROW(sys::RemoveTree(t / "tree"), Exception);
    CloseHandle(h);
    EXPECT_NE(why.find("in.txt: cannot remove: "), std::string::npos) << why;
    EXPECT_FALSE(sys::PathExists(t / "tree/other"));
    EXPECT_EQ(sys::TryRemoveTree(t / "tree"), "");
}
#endif

}  // namespace
