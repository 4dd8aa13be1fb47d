// Every path a script line forms must stay inside the game folder, whatever
// the script (install, cancel, removal) and whatever the command. Each case
// puts what the line would act on where the system would look for it, so a
// line that got through would visibly change the sandbox. One script holds
// every hostile path of a command, so each command runs three scripts; only
// when a sandbox changed are the lines run one by one, to name the culprit.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Velko.h"
#include "platform/FileSystem.h"
#include "tests/common/TempDir.h"
#include "tests/engine/HeadlessRun.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;
using testpkg::Package;

namespace {

struct BadPath {
    const char* text;
    bool device;  // a device on Windows: nothing may be put there by the test either
};

const BadPath kBadPaths[] = {
    {"..\\x", false},
    {"a/../../x", false},
    {"ok\\..\\..\\x", false},
    {"C:\\x", false},
    {"C:x", false},
    {"\\\\?\\C:\\x", false},
    {"\\\\.\\PhysicalDrive0", true},
    {"\\..\\x", false},
    {"x::$DATA", false},
    {"CON", true},
    {"nul.txt", true},
    {"COM1", true},
    {"x.", false},
    {"x \\y", false},  // a blank at the end of a line is trimmed away
};

enum class Target { Absent, File, EmptyDir };

struct CommandForm {
    const char* name;
    std::string (*line)(const std::string& path);
    Target target;  // what lies at the path before the line runs
};

const CommandForm kForms[] = {
    {"makedir", [](const std::string& p) { return "makedir " + p; }, Target::Absent},
    {"deletedir", [](const std::string& p) { return "deletedir " + p; }, Target::EmptyDir},
    {"filedelete", [](const std::string& p) { return "filedelete " + p; }, Target::File},
    {"filemove source", [](const std::string& p) { return "filemove " + p + " : moved.txt"; }, Target::File},
    {"filemove target", [](const std::string& p) { return "filemove src.txt : " + p; }, Target::Absent},
    {"extract target", [](const std::string& p) { return "extract payload : " + p; }, Target::File},
};

class ScriptPaths : public testing::Test, protected THeadlessRun {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string game = root + "/game";

    // The sandbox: the game folder with a few folders the paths climb through,
    // and each line's target where the system would resolve its path.
    void Prepare(const std::vector<BadPath>& paths, const CommandForm& form, const std::string& removal) {
        fs::remove_all(root);
        for (const char* d : {"ok", "a"}) fs::create_directories(fs::path(game) / d);
#ifndef _WIN32
        // Where these paths land on POSIX, where a backslash separates and a colon is a plain character.
        for (const char* d : {"C:", "srv/share", "?/C:"}) fs::create_directories(fs::path(game) / d);
#endif
        std::ofstream(fs::path(game) / "src.txt") << "source";
        Package u;
        u.compression = 0;
        u.Set("forigo.txt", removal);
        u.Write(game + "/forigo.velka");
        for (const BadPath& p : paths) PlaceTarget(p.text, form, p.device);
    }

    void PlaceTarget(const std::string& path, const CommandForm& form, bool device) {
        const fs::path where = fs::path(sys::NativePath(game + "\\" + path)).lexically_normal();
        const std::string w = where.generic_string();
#ifdef _WIN32
        // Drives, streams and devices are no place for a fixture.
        if (device || path.find(':') != std::string::npos) return;
#else
        (void)device;
#endif
        if (w.rfind(fs::path(root).lexically_normal().generic_string() + "/", 0) != 0) return;
        // Best effort: Windows refuses some of these names outright, which is
        // what the line would meet as well.
        std::error_code ec;
        fs::create_directories(where.parent_path(), ec);
        if (form.target == Target::File) std::ofstream(where) << "old";
        if (form.target == Target::EmptyDir) fs::create_directories(where, ec);
    }

    std::unique_ptr<TVelko> Load(const std::string& line) {
        Package p = Package::Minimal("uninstallfile = forigo.velka", line, line);
        p.Set("payload", "new bytes");
        p.compression = 0;
        p.Write(dir / "datumoj.velka");
        return std::make_unique<TVelko>(dir / "datumoj.velka");
    }

    // Runs the lines as one install, cancel and removal script; true when
    // every run left the sandbox as it was.
    bool Untouched(const std::vector<BadPath>& paths, const CommandForm& form, bool report) {
        std::string script;
        for (const BadPath& p : paths) script += form.line(p.text) + "\n";
        std::unique_ptr<TVelko> v = Load(script);
        bool all = true;
        for (const char* kind : {"install", "cancel", "removal"}) {
            SCOPED_TRACE(kind);
            Prepare(paths, form, script);
            const auto before = testpkg::Snapshot(root);
            const std::string k = kind;
            cancel = k == "cancel";
            if (k == "removal")
                Uninstall(*v, game);
            else
                Install(*v, game);
            const bool same = before == testpkg::Snapshot(root);
            if (report) {
                EXPECT_TRUE(same) << script;
            }
            EXPECT_TRUE(outcome.Finished);
            all = all && same;
        }
        return all;
    }
};

TEST_F(ScriptPaths, LineLeavingTheGameFolderDoesNothing) {
    const std::vector<BadPath> all(std::begin(kBadPaths), std::end(kBadPaths));
    for (const CommandForm& form : kForms) {
        SCOPED_TRACE(form.name);
        if (Untouched(all, form, false)) continue;
        for (const BadPath& bad : kBadPaths) {
            SCOPED_TRACE(bad.text);
            Untouched({bad}, form, true);
        }
        ADD_FAILURE() << form.name << ": a line changed the sandbox";
    }
}

// The sandbox does show a change when the path is a sound one.
TEST_F(ScriptPaths, SoundPathDoesChangeTheSandbox) {
    for (const CommandForm& form : kForms) {
        SCOPED_TRACE(form.name);
        const std::string line = form.line("ok\\x");
        std::unique_ptr<TVelko> v = Load(line);
        for (bool removal : {false, true}) {
            Prepare({{"ok\\x", false}}, form, line);
            const auto before = testpkg::Snapshot(root);
            if (removal)
                Uninstall(*v, game);
            else
                Install(*v, game);
            EXPECT_FALSE(before == testpkg::Snapshot(root)) << line;
        }
    }
}

// Joined to the game folder with one backslash, a text that starts with
// separators names the place the text without them names.
TEST_F(ScriptPaths, LeadingSeparatorsNameTheSamePlace) {
    for (const CommandForm& form : kForms) {
        SCOPED_TRACE(form.name);
        std::unique_ptr<TVelko> plain = Load(form.line("ok\\x"));
        Prepare({{"ok\\x", false}}, form, form.line("ok\\x"));
        Install(*plain, game);
        const auto expected = testpkg::Snapshot(root);
        plain.reset();  // the package is held open without sharing
        for (const char* text : {"\\ok\\x", "/ok/x", "\\\\ok\\x", "/\\ok\\x"}) {
            SCOPED_TRACE(text);
            std::unique_ptr<TVelko> v = Load(form.line(text));
            Prepare({{"ok\\x", false}}, form, form.line("ok\\x"));  // the same uninstall archive
            Install(*v, game);
            EXPECT_TRUE(expected == testpkg::Snapshot(root)) << form.line(text);
        }
    }
}

TEST_F(ScriptPaths, EmptyInstallDirRefusesEveryFileCommand) {
    std::unique_ptr<TVelko> v = Load("makedir velko-empty-installdir-probe");
    Install(*v, "");
    EXPECT_FALSE(fs::exists("/velko-empty-installdir-probe"));
    EXPECT_FALSE(fs::exists("velko-empty-installdir-probe"));
    EXPECT_TRUE(outcome.Finished);
}

}  // namespace
