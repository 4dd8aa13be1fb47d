#include <gtest/gtest.h>

#include <string>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/LongPath.h"
#include "tests/common/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string U8(const std::u16string& s) { return enc::Utf16ToUtf8(s); }

TEST(ExtendedLengthPath, FullPathsTakeThePrefixOthersStayAsGiven) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"C:\\games\\x", u"\\\\?\\C:\\games\\x"},
        {u"z:\\", u"\\\\?\\z:\\"},
        {u"\\\\server\\share\\game\\f", u"\\\\?\\UNC\\server\\share\\game\\f"},
        {u"\\\\?\\C:\\games\\x", u"\\\\?\\C:\\games\\x"},
        {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share"},
        {u"\\\\.\\CON", u"\\\\.\\CON"},
        {u"\\??\\C:\\x", u"\\??\\C:\\x"},
        // Not full paths: the caller makes them full first.
        {u"games\\x", u"games\\x"},
        {u"C:games", u"C:games"},
        {u"\\games", u"\\games"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.in));
        EXPECT_EQ(U8(sys::ExtendedLengthPath(c.in)), U8(c.out));
    }
}

#ifdef _WIN32

std::string CurrentDir() {
    wchar_t buf[4096];
    DWORD n = GetCurrentDirectoryW(4096, buf);
    std::string d = enc::Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t*>(buf), n));
    if (!d.empty() && d.back() == '\\') d.pop_back();
    return d;
}

std::string Win32Path(const std::string& utf8) {
    std::wstring w = sys::Win32FilePath(utf8);
    return enc::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

// Windows does not tidy a path that has the prefix, so slashes, dots and doubled separators must
// be resolved before it is added: C:\games\.\x\..\y becomes C:\games\y.
TEST(Win32FilePath, MadeAbsoluteNormalisedAndExtended) {
    const std::string cwd = CurrentDir();
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:\\games\\x\\f.txt", "\\\\?\\C:\\games\\x\\f.txt"},
        {"C:/games/x/f.txt", "\\\\?\\C:\\games\\x\\f.txt"},
        {"C:\\games\\.\\x\\..\\y\\f.txt", "\\\\?\\C:\\games\\y\\f.txt"},
        {"C:\\games\\\\x", "\\\\?\\C:\\games\\x"},
        {"\\\\server\\share\\game\\f", "\\\\?\\UNC\\server\\share\\game\\f"},
        {"//server/share/game/f", "\\\\?\\UNC\\server\\share\\game\\f"},
        {"f.txt", "\\\\?\\" + cwd + "\\f.txt"},
        {"sub/f.txt", "\\\\?\\" + cwd + "\\sub\\f.txt"},
        // Already exact: passed on untouched, separators and all.
        {"\\\\?\\C:\\games/x", "\\\\?\\C:\\games/x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Win32Path(c.in), c.out);
    }
    // The byte 0xFF never occurs in UTF-8, so the conversion must throw instead of passing on an
    // altered name.
    EXPECT_THROW(sys::Win32FilePath("bad\xff"), EEncodingError);
}

// Far past MAX_PATH. Wine does not enforce the limit, so this shows above all
// that every call still finds its file through the extended form.
TEST(Win32FilePath, EveryFileCallWorksPastMaxPath) {
    TempDir dir;
    std::string deep = dir.Path();
    const std::string part(60, 'd');
    // Each level adds a separator and 60 characters, so six add 366 and pass the 300 checked below
    // whatever the length of the temporary path. The levels are made one by one, parent first.
    for (int i = 0; i < 6; ++i) {
        deep += "/" + part;
        ASSERT_TRUE(sys::CreateDir(deep)) << deep;
    }
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(sys::DirectoryExists(deep));
    const std::string file = deep + "\\f.txt", moved = deep + "\\g.txt";
    {
        // The inner scope ends the stream's lifetime before the file is measured, read and moved.
        TFileStream out(file, FileMode::CreateNew);
        out.Write("abc", 3);
    }
    EXPECT_TRUE(sys::FileExists(file));
    EXPECT_EQ(sys::FileSize(file), 3);
    EXPECT_EQ(ReadFileBytes(file), "abc");
    ASSERT_TRUE(sys::MoveFileNoReplace(file, moved));
    EXPECT_FALSE(sys::FileExists(file));
    EXPECT_TRUE(sys::RemoveFile(moved));
    // A directory must be empty to be removed, so this goes from the deepest level up. Each resize
    // cuts 61 characters, one separator and one name, and after six rounds deep is the temporary
    // directory again.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(sys::RemoveDir(deep)) << deep;
        deep.resize(deep.size() - part.size() - 1);
    }
}

#endif

}  // namespace
