// What the wizard tests share: pictures whose every pixel is known by a
// formula, data packages and uninstall archives written by our own archive
// writer, a registry of the test's own, and a fixture that starts the program
// on the headless backend with a package in a program folder and a game folder
// beside it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "engine/Velko.h"
#include "platform/ImageWrite.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/engine/TestPackage.h"
#include "ui/Headless.h"
#include "wizard/AboutUnit.h"
#include "wizard/MainUnit.h"
#include "wizard/Program.h"

namespace wiz {

// ---- Pictures ----

constexpr int kCoverW = 500, kCoverH = 185;
constexpr int kFrameW = 100, kFrameH = 40, kFrames = 36;

// A cover whose colour tells every pixel's place.
inline TColor32 CoverPixel(int x, int y) {
    return 0xFF000000u | static_cast<TColor32>((x * 255 / 599) & 0xFF) << 16 |
           static_cast<TColor32>((y * 255 / 284) & 0xFF) << 8 | 0x40u;
}

// Frame k of the strip: its own red and green, and three kinds of pixel:
// transparent, half covering and opaque.
inline TColor32 FramePixel(int frame, int x, int y) {
    uint32_t alpha = (x + y) % 4 == 0 ? 0x00 : (x % 10 == 5 ? 0x80 : 0xFF);
    uint32_t r = static_cast<uint32_t>(20 + frame * 6);
    uint32_t g = static_cast<uint32_t>(250 - frame * 5);
    uint32_t b = static_cast<uint32_t>((x * 2 + y) & 0xFF);
    return alpha << 24 | r << 16 | g << 8 | b;
}

inline TColor32 LogoPixel(int x, int y) {
    return 0xFF000000u | static_cast<TColor32>(x * 2) << 16 | static_cast<TColor32>(y * 4) << 8 | 0x99u;
}

inline std::string CoverBmp(int w = kCoverW, int h = kCoverH) {
    std::vector<TColor32> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y * w + x)] = CoverPixel(x, y);
    return EncodeBmp(w, h, px.data());
}

inline std::string LogoBmp() {
    std::vector<TColor32> px(128 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) px[static_cast<size_t>(y * 128 + x)] = LogoPixel(x, y);
    return EncodeBmp(128, 64, px.data());
}

inline std::string StripPng() {
    const int w = kFrameW * kFrames;
    std::vector<TColor32> px(static_cast<size_t>(w) * kFrameH);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y * w + x)] = FramePixel(x / kFrameW, x % kFrameW, y);
    return EncodePng(w, kFrameH, px.data());
}

// ---- Archives ----

// Through our writer: every member from a file of its own beside the archive.
using Archive = testpkg::Package;

using Settings = std::vector<std::pair<std::string, std::string>>;

inline std::string SettingsText(const Settings& s) {
    std::string text;
    for (const auto& [k, v] : s) text += k + " = " + v + "\r\n";
    return text;
}

inline std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// ---- Registry ----

// Values by root key, key path and value name; anything else is missing.
class FakeRegistry : public TRegistrySource {
public:
    struct Value {
        TRegValueKind kind = TRegValueKind::Text;
        std::string text;
    };
    std::map<std::tuple<uint32_t, std::string, std::string>, Value> values;

    void SetText(uint32_t root, const std::string& path, const std::string& name, const std::string& text) {
        values[{root, path, name}] = {TRegValueKind::Text, text};
    }
    void SetOther(uint32_t root, const std::string& path, const std::string& name) {
        values[{root, path, name}] = {TRegValueKind::Other, {}};
    }

    std::unique_ptr<TRegistryKey> OpenKey(uint32_t root, const std::string& path, uint32_t) override {
        for (const auto& [key, value] : values)
            if (std::get<0>(key) == root && std::get<1>(key) == path) return std::make_unique<Key>(*this, root, path);
        return nullptr;
    }

private:
    class Key : public TRegistryKey {
    public:
        Key(FakeRegistry& r, uint32_t root, std::string path) : r_(r), root_(root), path_(std::move(path)) {}
        TRegValueKind ReadValue(const std::string& name, std::string& text) override {
            auto it = r_.values.find({root_, path_, name});
            if (it == r_.values.end()) return TRegValueKind::Missing;
            text = it->second.text;
            return it->second.kind;
        }

    private:
        FakeRegistry& r_;
        uint32_t root_;
        std::string path_;
    };
};

// ---- Backend ----

// The headless backend, keeping what CoverImage3 held each time it was
// repainted, and what a screen would show of the progress bar and label.
class RecordingBackend : public THeadlessBackend {
public:
    struct Snapshot {
        bool hasPicture = false;
        TBitmap picture;
    };
    std::vector<Snapshot> coverRepaints;
    struct Progress {
        int position = 0;
        std::string message;
        bool operator==(const Progress&) const = default;
    };
    Progress shown;
    std::vector<Progress> shownUnderErrorBoxes;

    void Repaint(TControl& c) override {
        THeadlessBackend::Repaint(c);
        if (MainForm && &c == &MainForm->CoverImage3)
            coverRepaints.push_back({MainForm->CoverImage3.HasPicture(), MainForm->CoverImage3.Picture()});
    }
    void Changed(TComponent& c, Prop p) override {
        THeadlessBackend::Changed(c, p);
        if (!MainForm) return;
        if (&c == &MainForm->InstallProgressBar && (p == Prop::Position || p == Prop::Range))
            shown.position = MainForm->InstallProgressBar.Position();
        if (&c == &MainForm->ProgressLabel && p == Prop::Caption) shown.message = MainForm->ProgressLabel.Caption();
    }
    void ShowErrorBox(TForm* owner, const std::string& caption, const std::string& text) override {
        shownUnderErrorBoxes.push_back(shown);
        THeadlessBackend::ShowErrorBox(owner, caption, text);
    }
};

inline void PrintTo(const RecordingBackend::Progress& p, std::ostream* os) {
    *os << "bar at " << p.position << ", \"" << p.message << "\"";
}

// ---- The program in a folder ----

inline constexpr const char* kRegPath = "Software\\Stelvojo";
inline constexpr const char* kRegValue = "Instalo";
inline constexpr const char* kGameExe = "ludo.exe";
inline constexpr const char* kGameExeBytes = "the game itself";
inline constexpr const char* kUninstallFile = "forigo.velka";

// Every page text of the settings, each with a value of its own.
inline Settings PageTexts() {
    return {
        {"windowcaption", "Stelvojo: Esperanta traduko"},
        {"maincaption", "Bonvenon"},
        {"description", "Tiu ^ci programo instalas la tradukon."},
        {"subcaption", "Elektu la dosierujon de la ludo"},
        {"readmecaption", "Legu min"},
        {"readmesubcaption", "Gravaj informoj"},
        {"installcaption", "Instalado"},
        {"installsubcaption", "Bonvolu atendi"},
        {"finishcaption", "Preta"},
        {"finishsubcaption", "La traduko estas instalita"},
        {"finishdescription", "Dankon! Ludu bone."},
        {"canceldescription", "La instalado estis nuligita."},
        {"uninstallcaption", "Forigado"},
        {"uninstallsubcaption", "La ludo revenas al sia stato"},
        {"uninstalldescription", "La traduko estas forigita."},
    };
}

// Install: 8 lines; the translation goes to traduko\ and the uninstall archive
// beside the game. Cancel and removal take both away again.
inline std::vector<std::string> InstallLines() {
    return {
        "allowcancel true",
        "progressmessage Kopiado...",
        "makedir traduko",
        "extract traduko\\teksto.txt : traduko\\teksto.txt",
        "extract traduko\\menuo.txt : traduko\\menuo.txt",
        "extract forigo.velka : forigo.velka",
        "progressmessage Preskau preta",
        "extract traduko\\fino.txt : traduko\\fino.txt",
    };
}
inline std::vector<std::string> UndoLines() {
    return {
        "filedelete traduko\\teksto.txt", "filedelete traduko\\menuo.txt",
        "filedelete traduko\\fino.txt",   "deletedir traduko",
        "filedelete forigo.velka",
    };
}

inline std::string RemovalArchiveBytes(const std::string& scratch, const std::string& script) {
    Archive a;
    a.compression = 0;
    a.Set("forigo.txt", script);
    return a.Bytes(scratch);
}

class WizardTest : public ::testing::Test {
protected:
    TempDir temp;
    const std::string programDir = temp / "program";
    const std::string gameDir = temp / "game";
    FakeRegistry registry;
    std::unique_ptr<RecordingBackend> ui;

    void SetUp() override {
        std::filesystem::create_directories(programDir);
        std::filesystem::create_directories(gameDir);
        temp.Write("game/" + std::string(kGameExe), kGameExeBytes);
        SetRegistrySource(&registry);
    }
    void TearDown() override {
        // The forms, and with them the open package, end before the folders go.
        ui.reset();
        SetRegistrySource(nullptr);
    }

    // Texts, logo, cover, readme, required files, the uninstall archive and
    // the registry look-up (which finds nothing until the test sets it).
    Settings FullSettings() const {
        Settings s = PageTexts();
        s.insert(s.end(), {{"logo", "true"},
                           {"cover", "true"},
                           {"readme", "legumin.txt"},
                           {"requiredfiles", "dosieroj.txt"},
                           {"uninstallfile", kUninstallFile},
                           {"detectpathfromreg", "true"},
                           {"regrootkey", "HKEY_LOCAL_MACHINE"},
                           {"regkeypath", kRegPath},
                           {"regvalue", kRegValue}});
        return s;
    }

    Archive Package(const Settings& settings) const {
        Archive p;
        p.Set("Velko\\agordoj.txt", SettingsText(settings));
        p.Set("Velko\\logotipo.bmp", LogoBmp());
        p.Set("Velko\\kovrilo.bmp", CoverBmp());
        p.Set("Velko\\filmeto.png", StripPng());
        p.Set("Velko\\legumin.txt", Lines({"Unua linio", "", "Tria linio: ĉĝ"}));
        p.Set("Velko\\dosieroj.txt", Lines({std::string(kGameExe) + " = " + Md5Hex(kGameExeBytes)}));
        p.Set("Velko\\skripto.txt", Lines(InstallLines()));
        p.Set("Velko\\nuligo.txt", Lines(UndoLines()));
        p.Set("traduko\\teksto.txt", "Saluton, mondo!");
        p.Set("traduko\\menuo.txt", "Nova ludo\r\nEliri\r\n");
        p.Set("traduko\\fino.txt", "Fino.");
        p.Set(kUninstallFile, RemovalArchiveBytes(temp / "forigo.scratch", Lines(UndoLines())));
        return p;
    }
    Archive Package() const { return Package(FullSettings()); }

    // The registry names the game folder (or any other folder).
    void RegistryNames(const std::string& folder) { registry.SetText(reg::kLocalMachine, kRegPath, kRegValue, folder); }
    // The game folder already holds an installation.
    void PutInstallation() {
        temp.Write("game/traduko/teksto.txt", "Saluton, mondo!");
        temp.Write("game/" + std::string(kUninstallFile),
                   RemovalArchiveBytes(temp / "forigo.scratch", Lines(UndoLines())));
    }

    // The program start, up to the message loop, then the main window shown as
    // the loop would show it.
    void Start(const Archive& package) {
        package.Write(programDir + "/datumoj.velka");
        StartWithoutPackage();
    }
    void StartWithoutPackage() {
        ui = std::make_unique<RecordingBackend>();
        CreateProgramForms(programDir);
        // A clock that stands still: after its first drawing a run draws
        // nothing more on its own until its last line.
        if (MainForm) MainForm->RunClock = [] { return std::chrono::steady_clock::time_point{}; };
        if (!Application.Terminated() && MainForm) MainForm->Show();
    }

    TMainForm& F() { return *MainForm; }
    TVelko& V() { return *MainForm->Velko; }

    // A folder confirmed in the picker.
    void Browse(const std::string& folder) {
        ui->QueueFolder(folder);
        ASSERT_TRUE(ui->Click(F().Button1));
    }

    // Next, pressed as often as the way to the page takes (a run on the way
    // runs to its end); a failure when next no longer leads anywhere.
    // passed: called after each press with the page it led to.
    void GoTo(int page, const std::function<void(int)>& passed = {}) {
        for (int presses = 0; F().PageControl1.ActivePageIndex() != page; ++presses) {
            ASSERT_LT(presses, kPageCount) << "page " << kWizardPages[page].Name << " not reached";
            const int from = F().PageControl1.ActivePageIndex();
            ASSERT_TRUE(ui->Click(F().Button2)) << "next on page " << kWizardPages[from].Name;
            if (passed) passed(F().PageControl1.ActivePageIndex());
            if (F().PageControl1.ActivePageIndex() == from) break;
        }
        ASSERT_EQ(F().PageControl1.ActivePageIndex(), page) << "page " << kWizardPages[page].Name << " not reached";
    }
    // Next pressed until the press that starts the install: the page before
    // the run, then the run.
    void GoToRun() {
        GoToPageBeforeRun();
        ASSERT_TRUE(ui->Click(F().Button2)) << "next into the run";
    }
    void GoToPageBeforeRun() {
        const int before =
            NeighbourPage(kProgressPage, -1, [this](const char* key) { return V().Options.GetValue(key).empty(); });
        ASSERT_GE(before, 0);
        GoTo(before);
    }

    std::map<std::string, std::string> GameFiles() const { return SnapshotTree(gameDir); }

    // The screen shows the progress bar and label as they are.
    RecordingBackend::Progress ProgressNow() {
        return {F().InstallProgressBar.Position(), F().ProgressLabel.Caption()};
    }
};

}  // namespace wiz
