// The program velka preview runs beside the installer (under Wine on Linux):
//   velka-preview.exe APPDIR GAMEDIR OUTDIR SETTINGS [TIMEOUT]
// It plays an install and a removal of APPDIR\VelkoInstaller.exe into
// GAMEDIR as a user would, and captures every page, the About box and the
// questions from the screen as PNG files in OUTDIR; the finish animation as
// frames OUTDIR\frames\NNN.png, 50 ms apart, which velka joins. The exit
// status is the number of steps that did not come off, each told by a line of
// OUTDIR\failures.txt (UTF-8). SETTINGS is a copy of the package's settings,
// which decide the pages that show. A wait lasts while the installer's window
// moves and ends after TIMEOUT seconds (default 60) with nothing moving.
#include <windows.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ImageWrite.h"
#include "tests/e2e/Driver.h"
#include "ui/win32/ControlIds.h"
#include "velka/PreviewWait.h"
#include "wizard/WizardPages.h"

using namespace drv;

namespace {

constexpr int kFrames = 60;  // 3 s of the 50 ms animation

int64_t g_limitMs = int64_t(velka::kPreviewTimeoutSeconds) * 1000;
std::vector<std::string> g_failures;

void Fail(const std::string& what) { g_failures.push_back(what); }

bool Step(bool ok, const std::string& what) {
    if (!ok) Fail(what + " did not come off");
    return ok;
}

const velka::TWaitClock kClock{[] { return static_cast<int64_t>(GetTickCount64()); }, [](int ms) { Sleep(ms); }};

// What moves on the installer's window while it works: the page, the
// progress bar and the current file.
std::string Look(HWND main) {
    if (!main || !IsWindow(main)) return std::string();
    std::string seen;
    for (int i = 0; i < kPageCount; ++i) seen += Visible(Control(main, kWizardPages[i].Sheet)) ? '1' : '0';
    seen += ' ' + std::to_string(ProgressPos(Control(main, "InstallProgressBar"))) + ' ' +
            U(Text(Control(main, "ProgressLabel")));
    return seen;
}

// Waits for pred while the window `watch` (may be null) moves; a time-out is
// a failure that names `what`.
bool Await(const std::string& what, HWND watch, const std::function<bool()>& pred) {
    if (velka::WaitFollowingRun(
            pred, [watch] { return Look(watch); }, g_limitMs, kClock))
        return true;
    Fail(velka::TimeOutText(what, g_limitMs));
    return false;
}

// The window as it stands on the screen, frame included.
bool Capture(HWND w, const std::wstring& path) {
    RECT r{};
    if (!w || !GetWindowRect(w, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dib && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        if (ok) {
            std::vector<TColor32> px(static_cast<size_t>(width) * height);
            const auto* src = static_cast<const uint32_t*>(bits);
            for (size_t i = 0; i < px.size(); ++i) px[i] = src[i] | 0xFF000000u;
            const std::string png = EncodePng(width, height, px.data());
            HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            ok = f != INVALID_HANDLE_VALUE &&
                 WriteFile(f, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
        SelectObject(mem, old);
    }
    if (dib) DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

struct TPreview {
    std::wstring app, game, out;
    std::map<std::string, std::string> settings;

    // Shown and painted before the picture is taken.
    bool Shot(HWND w, const char* name) {
        SetForegroundWindow(w);
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        Sleep(400);
        return Step(Capture(w, out + L"\\" + W(name) + L".png"), std::string("the picture ") + name);
    }

    int Page(HWND main) const {
        for (int i = 0; i < kPageCount; ++i)
            if (Visible(Control(main, kWizardPages[i].Sheet))) return i;
        return -1;
    }
    int NextPage(int from) const {
        return NeighbourPage(from, 1, [&](const char* key) {
            auto it = settings.find(key);
            return it == settings.end() || it->second.empty();
        });
    }

    bool PickGame(TApp& app, HWND main) {
        if (!Step(Click(Control(main, "Button1")), "pressing Observo")) return false;
        HWND picker = nullptr;
        if (!Await("the folder picker", main, [&] { return (picker = app.DialogWithControl(1152)) != nullptr; }))
            return false;
        SetText(ControlById(picker, 1152), game);
        Click(GetDlgItem(picker, IDOK));
        Await("the folder picker to close", main, [&] { return !IsWindow(picker) || !IsWindowVisible(picker); });
        return Await("the game folder to pass the check", main, [&] { return Enabled(Control(main, "Button2")); });
    }

    // A question out of the way of the window behind it, pictured, answered.
    void Answer(TApp& app, HWND main, const char* shot, int button) {
        HWND q = nullptr;
        if (!Await("the question", main, [&] { return (q = app.Dialog(L"Konfirmu")) != nullptr; })) return;
        RECT m{}, d{};
        GetWindowRect(main, &m);
        GetWindowRect(q, &d);
        if (shot) Shot(q, shot);
        SetWindowPos(q, nullptr, m.right + 10, m.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (button == IDNO) Shot(main, "05-progress");
        Click(GetDlgItem(q, button));
        Await("the question to close", main, [&] { return !IsWindow(q) || !IsWindowVisible(q); });
    }

    HWND StartInstaller(TApp& app, const char* what) {
        if (!Step(app.Start(app_exe(), out), what)) return nullptr;
        HWND main = nullptr;
        Await("the installer's window", nullptr,
              [&] { return (main = app.TopWindow(win32ids::FormClass, nullptr)) != nullptr; });
        return main;
    }

    void About(TApp& app, HWND main) {
        Click(Control(main, "Button5"));
        const std::wstring caption = L"Pri la programo";
        HWND about = nullptr;
        if (!Await("the About box", main,
                   [&] { return (about = app.TopWindow(win32ids::FormClass, &caption)) != nullptr; }))
            return;
        Shot(about, "02-about");
        Click(Control(about, "Button1"));
        Await("the About box to close", main, [&] { return !IsWindowVisible(about); });
        Await("the installer's window after the About box", main, [&] { return Enabled(main); });
    }

    void FinishAnimation(HWND main) {
        CreateDirectoryW((out + L"\\frames").c_str(), nullptr);
        SetForegroundWindow(main);
        for (int i = 0; i < kFrames; ++i) {
            const auto due = GetTickCount() + 50;
            wchar_t name[32];
            wsprintfW(name, L"\\frames\\%03d.png", i);
            Capture(main, out + name);
            while (static_cast<int>(due - GetTickCount()) > 0) Sleep(5);
        }
    }

    void Close(TApp& app, HWND main) {
        Click(Control(main, "Button2"));
        Step(app.WaitExit(static_cast<int>(g_limitMs)) == 0, "closing with Fini!");
    }

    void Install() {
        TApp app;
        HWND main = StartInstaller(app, "starting the installer");
        if (!main) return;
        Shot(main, "01-folder");
        About(app, main);
        if (!PickGame(app, main)) return;
        Shot(main, "03-folder-chosen");
        // Every page between the folder page and the run, each pictured.
        for (int page = NextPage(kFolderPage); page > kFolderPage && page < kProgressPage; page = NextPage(page)) {
            Click(Control(main, "Button2"));
            const std::string name = std::string("04-") + kWizardPages[page].Name;
            if (!Await("the " + std::string(kWizardPages[page].Name) + " page", main,
                       [&] { return Page(main) == page; }))
                return;
            Shot(main, name.c_str());
        }
        // A cancel press queued behind the press that starts the run asks its
        // question after the first line: that holds the run on the progress page
        // for its picture, and "Ne" lets it go on. A script that disables
        // cancelling at once gives no such picture.
        Click(Control(main, "Button2"));
        Click(Control(main, "Button3"));
        bool asked = false;
        if (!Await("the finish page", main,
                   [&] { return Page(main) == kFinishPage || (asked = app.Dialog(L"Konfirmu") != nullptr); }))
            return;
        if (asked) {
            Answer(app, main, "06-question-cancel", IDNO);
            if (!Await("the finish page", main, [&] { return Page(main) == kFinishPage; })) return;
        }
        FinishAnimation(main);
        Shot(main, "07-finish");
        Close(app, main);
    }

    void Removal() {
        TApp app;
        HWND main = StartInstaller(app, "starting the installer again");
        if (!main) return;
        if (!PickGame(app, main)) return;
        Shot(main, "08-removal-folder");
        Click(Control(main, "Button2"));
        Answer(app, main, "09-question-removal", IDYES);
        if (!Await("the removal's finish page", main, [&] { return Page(main) == kFinishPage; })) return;
        Shot(main, "10-removal-finish");
        Close(app, main);
    }

    std::wstring app_exe() const { return app + L"\\VelkoInstaller.exe"; }
};

// The failures, one a line, for velka to tell.
bool WriteFailures(const std::wstring& out) {
    std::string text;
    for (const std::string& f : g_failures) text += f + "\n";
    HANDLE f = CreateFileW((out + L"\\failures.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(f);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5 && argc != 6) {
        Log("usage: velka-preview.exe APPDIR GAMEDIR OUTDIR SETTINGS [TIMEOUT]");
        return 100;
    }
    std::string settings;
    if (!ReadFile(argv[4], settings)) {
        Log("velka-preview: cannot read the settings " + U(argv[4]));
        return 100;
    }
    if (argc == 6) {
        const long seconds = wcstol(argv[5], nullptr, 10);
        if (seconds <= 0) {
            Log("velka-preview: the time-out must be a number of seconds above 0");
            return 100;
        }
        g_limitMs = int64_t(seconds) * 1000;
    }
    TPreview p{argv[1], argv[2], argv[3], ParseSettings(settings)};
    p.Install();
    p.Removal();
    if (!WriteFailures(p.out)) Log("velka-preview: cannot write " + U(p.out) + "\\failures.txt");
    return g_failures.size() > 99 ? 99 : static_cast<int>(g_failures.size());
}
