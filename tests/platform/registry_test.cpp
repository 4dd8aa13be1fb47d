/*
 * Tests how TRegistry opens keys for reading and returns their text values. The first tests run on
 * every platform against an in-memory source, which the fixture installs with SetRegistrySource
 * and which records the rights asked for. The rest use the system's own source: elsewhere than on
 * Windows it must hold nothing, and on Windows real values are written first and read back. A test
 * sets the root key, opens a path, then reads, in that order, because setting the root closes the
 * open key.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/Registry.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A registry held in memory that grants only the rights it is told to.
class FakeRegistry : public TRegistrySource {
public:
    struct Value {
        TRegValueKind kind;
        std::string text;
    };
    using Key = std::map<std::string, Value>;

    // Looked up by exact root and path, with no trimming or case folding, so a path is found only
    // if the accessor has already brought it to this form.
    std::map<std::pair<uint32_t, std::string>, Key> keys;
    uint32_t granted = 0xFFFFFFFF;  // rights beyond these are refused
    // Every access mask asked for, in order, refused ones included.
    std::vector<uint32_t> tried;

    std::unique_ptr<TRegistryKey> OpenKey(uint32_t root, const std::string& path, uint32_t access) override {
        tried.push_back(access);
        auto it = keys.find({root, path});
        // The view flags select a view and are not rights, so they are never refused. With 0x20009
        // granted, 0x20119 fails on the leftover 0x10, while 0x20109 leaves only the view flag
        // 0x100 and opens. A missing key and refused rights both give null.
        if (it == keys.end() || (access & ~granted & ~(reg::kWow64_64Key | reg::kWow64_32Key))) return nullptr;
        return std::make_unique<Open>(it->second);
    }

private:
    // Borrows the map entry: adding other keys leaves it valid, but erasing this one while it is
    // open would leave the reference dangling.
    struct Open : TRegistryKey {
        explicit Open(const Key& k) : key(k) {}
        // A missing value leaves text untouched, so the caller has to go by the returned kind.
        TRegValueKind ReadValue(const std::string& name, std::string& text) override {
            auto it = key.find(name);
            if (it == key.end()) return TRegValueKind::Missing;
            text = it->second.text;
            return it->second.kind;
        }
        const Key& key;
    };
};

class RegistrySeam : public ::testing::Test {
protected:
    void SetUp() override {
        // The value with the empty name is the key's default value. Count has a kind other than
        // text, for the data type error.
        fake.keys[{reg::kLocalMachine, "Software\\Game"}] = {{"Path", {TRegValueKind::Text, "C:\\Game"}},
                                                             {"", {TRegValueKind::Text, "default"}},
                                                             {"Count", {TRegValueKind::Other, ""}}};
        // The empty path stands for the root key itself.
        fake.keys[{reg::kLocalMachine, ""}] = {{"AtRoot", {TRegValueKind::Text, "root value"}}};
        SetRegistrySource(&fake);
    }
    // Runs before the fixture's members are destroyed, so the source is withdrawn while fake still
    // exists.
    void TearDown() override { SetRegistrySource(nullptr); }
    FakeRegistry fake;
};

// Only the view flag of the accessor's own access is carried over; the rights come from a fixed
// ladder of 0x20019, 0x20009 and 0x0001, tried until one opens. So 0xF013F gives 0x20119 first,
// its 0x100 being the 64-bit view, and the 32-bit view gives 0x20219.
TEST_F(RegistrySeam, FallsBackToWeakerReadRightsInTheAccessorsView) {
    struct Case {
        const char* what;
        uint32_t access, granted;
        bool opens;
        std::vector<uint32_t> tried;
    };
    const Case cases[] = {
        {"KEY_READ granted", 0xF013F, 0xFFFFFFFF, true, {0x20119}},
        {"only query and enumerate", 0xF013F, 0x20009, true, {0x20119, 0x20109}},
        {"only KEY_QUERY_VALUE", 0xF013F, 0x0001, true, {0x20119, 0x20109, 0x0101}},
        {"nothing granted", 0xF013F, 0, false, {0x20119, 0x20109, 0x0101}},
        {"32-bit view asked", reg::kRead | reg::kWow64_32Key, 0x0001, true, {0x20219, 0x20209, 0x0201}},
        {"no view flag", reg::kAllAccess, 0xFFFFFFFF, true, {0x20019}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.granted = c.granted;
        // The fake is shared by all cases, so the record of the previous one must go first.
        fake.tried.clear();
        TRegistry r(c.access);
        r.SetRootKey(reg::kLocalMachine);
        EXPECT_EQ(r.OpenKeyReadOnly("Software\\Game"), c.opens);
        EXPECT_EQ(r.HasCurrentKey(), c.opens);
        EXPECT_EQ(fake.tried, c.tried);
        // Reading with no key open gives an empty string, not an error.
        EXPECT_EQ(r.ReadString("Path"), c.opens ? "C:\\Game" : "");
    }
}

// Exactly one leading backslash is dropped: a lone backslash becomes the empty path and opens the
// root, while a doubled one leaves a backslash in front and finds nothing.
TEST_F(RegistrySeam, KeyPathsAndRoots) {
    struct Case {
        uint32_t root;
        const char* path;
        bool opens;
        const char* value;  // name read when open
        const char* text;
    };
    const Case cases[] = {
        {reg::kLocalMachine, "Software\\Game", true, "Path", "C:\\Game"},
        {reg::kLocalMachine, "\\Software\\Game", true, "Path", "C:\\Game"},
        {reg::kLocalMachine, "\\\\Software\\Game", false, "", ""},
        {reg::kLocalMachine, "", true, "AtRoot", "root value"},
        {reg::kLocalMachine, "\\", true, "AtRoot", "root value"},
        {reg::kCurrentUser, "Software\\Game", false, "", ""},
        {0, "Software\\Game", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TRegistry r;
        // A new accessor starts at the current user's root, so the root must be set before opening
        // anything elsewhere.
        EXPECT_EQ(r.RootKey(), reg::kCurrentUser);
        r.SetRootKey(c.root);
        EXPECT_EQ(r.OpenKeyReadOnly(c.path), c.opens);
        EXPECT_EQ(r.ReadString(c.value), c.text);
    }
}

TEST_F(RegistrySeam, ReadStringOfTextMissingAndOtherValues) {
    TRegistry r;
    r.SetRootKey(reg::kLocalMachine);
    ASSERT_TRUE(r.OpenKeyReadOnly("Software\\Game"));
    EXPECT_EQ(r.ReadString(""), "default");
    EXPECT_EQ(r.ReadString("Missing"), "");
    EXPECT_FALSE(r.ValueExists("Missing"));
    // Existence does not depend on the kind: Count exists although reading it as a string throws.
    EXPECT_TRUE(r.ValueExists("Count"));
    try {
        r.ReadString("Count");
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Count'");
    }
    // Changing the root closes the key; nothing is read from the new root by accident.
    r.SetRootKey(reg::kCurrentUser);
    EXPECT_FALSE(r.HasCurrentKey());
    // Path was readable in the key opened before, so text here would mean that key was still in
    // use.
    EXPECT_EQ(r.ReadString("Path"), "");
}

#ifndef _WIN32
// No fake is installed here. Even the empty path fails, so the roots themselves do not open. The
// loop relies on the root constants being consecutive.
TEST(RegistryPosix, TheSystemRegistryHoldsNothing) {
    for (uint32_t root = reg::kClassesRoot; root <= reg::kDynData; ++root) {
        SCOPED_TRACE(root);
        TRegistry r;
        r.SetRootKey(root);
        EXPECT_FALSE(r.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion"));
        EXPECT_FALSE(r.OpenKeyReadOnly(""));
        EXPECT_EQ(r.ReadString("ProgramFilesDir"), "");
    }
}
#else

// Values written by the system's own reg.exe, then read back through TRegistry.
// reg.exe runs directly, not through cmd, so nothing expands %variables% on the way.
int RunReg(const std::wstring& args) {
    std::wstring cmd = L"reg.exe " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line buffer, hence the modifiable local string. A
    // failed start gives -1, which callers treat like any other nonzero exit code.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Stays 1, a failure, if the exit code cannot be fetched.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

class RegistryWin32 : public ::testing::Test {
protected:
    // The process id keeps test runs going on at the same time out of each other's keys. The three
    // forms must name the same key.
    static std::wstring KeyName() { return L"Software\\VelkoTest-" + std::to_wstring(GetCurrentProcessId()); }
    static std::string KeyNameUtf8() { return "Software\\VelkoTest-" + std::to_string(GetCurrentProcessId()); }
    static std::string KeyNameWithBackslash() {
        return "\\Software\\VelkoTest-" + std::to_string(GetCurrentProcessId());
    }

    // Runs once for the whole suite, so its tests share these values and must not change them. The
    // /f switch overwrites without asking; a prompt would leave RunReg waiting.
    static void SetUpTestSuite() {
        const std::wstring k = L"\"HKCU\\" + KeyName() + L"\"";
        const std::wstring adds[] = {
            k + L" /v Path /t REG_SZ /d \"C:\\Games\\Foo\" /f",
            k + L" /v Esperanto /t REG_SZ /d \"\u0108apelo \u011dis\" /f",
            k + L" /v Expand /t REG_EXPAND_SZ /d \"%SystemRoot%\\Foo\" /f",
            k + L" /v Empty /t REG_SZ /d \"\" /f",
            k + L" /v Number /t REG_DWORD /d 7 /f",
            k + L" /v Bytes /t REG_BINARY /d 0102 /f",
            k + L" /v Lines /t REG_MULTI_SZ /d a\\0b /f",
            k + L" /ve /d \"the default\" /f",
        };
        for (const auto& a : adds) ASSERT_EQ(RunReg(L"add " + a), 0);
        // Texts after a NUL and without an ending NUL need the API: reg.exe cannot write them.
        HKEY h;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, KeyName().c_str(), 0, KEY_SET_VALUE, &h), ERROR_SUCCESS);
        const wchar_t inner[] = L"before\0after";
        // The size is in bytes and covers the inner NUL, the text after it and the ending NUL: 13
        // characters of 2 bytes, 26 in all.
        RegSetValueExW(h, L"InnerNul", 0, REG_SZ, reinterpret_cast<const BYTE*>(inner), sizeof inner);
        const wchar_t bare[] = {L'a', L'b', L'c'};
        // Three characters, 6 bytes, with no NUL stored; the reader must still return exactly abc.
        RegSetValueExW(h, L"NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), sizeof bare);
        RegCloseKey(h);
    }
    static void TearDownTestSuite() { RunReg(L"delete \"HKCU\\" + KeyName() + L"\" /f"); }
};

// Expandable text comes back with its %variables% unexpanded, and text ends at the first NUL.
// Empty and missing values both read as an empty string.
TEST_F(RegistryWin32, ReadsTextValuesAsStored) {
    TRegistry r;
    r.SetRootKey(reg::kCurrentUser);
    ASSERT_TRUE(r.OpenKeyReadOnly(KeyNameUtf8()));
    const std::pair<const char*, const char*> cases[] = {
        {"Path", "C:\\Games\\Foo"},
        {"Esperanto",
         "\xC4\x88"
         "apelo \xC4\x9D"
         "is"},
        {"Expand", "%SystemRoot%\\Foo"},
        {"Empty", ""},
        {"", "the default"},
        {"InnerNul", "before"},
        {"NoNul", "abc"},
        {"Missing", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(r.ReadString(name), text);
    }
}

TEST_F(RegistryWin32, ValuesThatAreNotTextAreTheDataTypeError) {
    TRegistry r;
    r.SetRootKey(reg::kCurrentUser);
    ASSERT_TRUE(r.OpenKeyReadOnly(KeyNameUtf8()));
    for (const char* name : {"Number", "Bytes", "Lines"}) {
        SCOPED_TRACE(name);
        try {
            r.ReadString(name);
            // ADD_FAILURE does not leave the test, so the remaining kinds are still tried.
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + name + "'");
        }
    }
}

TEST_F(RegistryWin32, KeyPathForms) {
    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {KeyNameUtf8(), true},
        {KeyNameWithBackslash(), true},
        {KeyNameUtf8() + "\\Missing", false},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TRegistry r;
        r.SetRootKey(reg::kCurrentUser);
        EXPECT_EQ(r.OpenKeyReadOnly(c.path), c.opens);
        // The empty path opens the root itself, where the suite writes no Path value.
        EXPECT_EQ(r.ReadString("Path"), c.opens && !c.path.empty() ? "C:\\Games\\Foo" : "");
    }
    TRegistry none;
    none.SetRootKey(0);
    EXPECT_FALSE(none.OpenKeyReadOnly(KeyNameUtf8()));
}

TEST_F(RegistryWin32, LocalMachineInThe64BitView) {
    const std::wstring k = L"\"HKLM\\" + KeyName() + L"\"";
    // Adding the value also serves as the probe for write access to HKLM.
    if (RunReg(L"add " + k + L" /v Path /t REG_SZ /d \"D:\\Spiel\" /f") != 0)
        GTEST_SKIP() << "HKLM is not writable here";
    TRegistry r;
    r.SetRootKey(reg::kLocalMachine);
    // EXPECT rather than ASSERT, so that a failure still reaches the delete below; the suite's own
    // clean-up covers only the key under HKCU.
    EXPECT_TRUE(r.OpenKeyReadOnly(KeyNameWithBackslash()));
    EXPECT_EQ(r.ReadString("Path"), "D:\\Spiel");
    RunReg(L"delete " + k + L" /f");
}
#endif

}  // namespace
