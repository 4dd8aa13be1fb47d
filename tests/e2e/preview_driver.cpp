// The program velka preview runs beside the installer (under Wine on Linux):
//   velka-preview.exe APPDIR GAMEDIR OUTDIR SETTINGS
// It plays an install and a removal of APPDIR\VelkoInstaller.exe into
// GAMEDIR as a user would, and captures every page, the About box and the
// questions from the screen as PNG files in OUTDIR; the finish animation as
// frames OUTDIR\frames\NNN.png, 50 ms apart, which velka joins. The exit
// status is the number of steps that did not come off. SETTINGS is a copy of
// the package's settings, which decide the pages that show.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ImageWrite.h"
#include "tests/e2e/Driver.h"
#include "ui/win32/ControlIds.h"
#include "wizard/WizardPages.h"

using namespace drv;

namespace {

constexpr int kStartMs = 30000;
constexpr int kStepMs = 10000;
constexpr int kFrames = 60;  // 3 s of the 50 ms animation

int g_failures = 0;

bool Step(bool ok, const std::string& what) {
    if (!ok) {
        ++g_failures;
        Log("velka-preview: " + what + " did not come off");
    }
    return ok;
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
        WaitFor([&] { return (picker = app.DialogWithControl(1152)) != nullptr; }, kStepMs);
        if (!Step(picker != nullptr, "the folder picker")) return false;
        SetText(ControlById(picker, 1152), game);
        Click(GetDlgItem(picker, IDOK));
        WaitFor([&] { return !IsWindow(picker) || !IsWindowVisible(picker); }, kStepMs);
        return Step(WaitFor([&] { return Enabled(Control(main, "Button2")); }, kStepMs),
                    "the game folder passing the check");
    }

    // A question out of the way of the window behind it, pictured, answered.
    void Answer(TApp& app, HWND main, const char* shot, int button) {
        HWND q = app.WaitDialog(L"Konfirmu", kStepMs);
        if (!Step(q != nullptr, "the question")) return;
        RECT m{}, d{};
        GetWindowRect(main, &m);
        GetWindowRect(q, &d);
        if (shot) Shot(q, shot);
        SetWindowPos(q, nullptr, m.right + 10, m.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (button == IDNO) Shot(main, "05-progress");
        Click(GetDlgItem(q, button));
        WaitFor([&] { return !IsWindow(q) || !IsWindowVisible(q); }, kStepMs);
    }

    void Install() {
        TApp app;
        if (!Step(app.Start(app_exe(), out), "starting the installer")) return;
        HWND main = app.WaitTopWindow(win32ids::FormClass, nullptr, kStartMs);
        if (!Step(main != nullptr, "the installer's window")) return;
        Shot(main, "01-folder");

        Click(Control(main, "Button5"));
        std::wstring aboutCaption = L"Pri la programo";
        if (HWND about = app.WaitTopWindow(win32ids::FormClass, &aboutCaption, kStepMs);
            Step(about != nullptr, "the About box")) {
            Shot(about, "02-about");
            Click(Control(about, "Button1"));
            WaitFor([&] { return !IsWindowVisible(about); }, kStepMs);
            WaitFor([&] { return Enabled(main); }, kStepMs);
        }
        if (!PickGame(app, main)) return;
        Shot(main, "03-folder-chosen");
        // Every page between the folder page and the run, each pictured.
        for (int page = NextPage(kFolderPage); page > kFolderPage && page < kProgressPage; page = NextPage(page)) {
            Click(Control(main, "Button2"));
            const std::string name = std::string("04-") + kWizardPages[page].Name;
            if (!Step(WaitFor([&] { return Page(main) == page; }, kStepMs),
                      "the " + std::string(kWizardPages[page].Name) + " page"))
                return;
            Shot(main, name.c_str());
        }
        // A cancel press queued behind the press that starts the run asks its
        // question after the first line: that holds the run on the progress page
        // for its picture, and "Ne" lets it go on. A script that disables
        // cancelling at once gives no such picture.
        Click(Control(main, "Button2"));
        Click(Control(main, "Button3"));
        if (app.WaitDialog(L"Konfirmu", 3000)) Answer(app, main, "06-question-cancel", IDNO);
        if (!Step(WaitFor([&] { return Page(main) == kFinishPage; }, 60000), "the finish page")) return;
        CreateDirectoryW((out + L"\\frames").c_str(), nullptr);
        SetForegroundWindow(main);
        for (int i = 0; i < kFrames; ++i) {
            const auto due = GetTickCount() + 50;
            wchar_t name[32];
            wsprintfW(name, L"\\frames\\%03d.png", i);
            Capture(main, out + name);
            while (static_cast<int>(due - GetTickCount()) > 0) Sleep(5);
        }
        Shot(main, "07-finish");
        Click(Control(main, "Button2"));
        Step(app.WaitExit(kStepMs) == 0, "closing with Fini!");
    }

    void Removal() {
        TApp app;
        if (!Step(app.Start(app_exe(), out), "starting the installer again")) return;
        HWND main = app.WaitTopWindow(win32ids::FormClass, nullptr, kStartMs);
        if (!Step(main != nullptr, "the installer's window")) return;
        if (!PickGame(app, main)) return;
        Shot(main, "08-removal-folder");
        Click(Control(main, "Button2"));
        Answer(app, main, "09-question-removal", IDYES);
        if (!Step(WaitFor([&] { return Page(main) == kFinishPage; }, 60000), "the removal's finish page")) return;
        Shot(main, "10-removal-finish");
        Click(Control(main, "Button2"));
        Step(app.WaitExit(kStepMs) == 0, "closing with Fini!");
    }

    std::wstring app_exe() const { return app + L"\\VelkoInstaller.exe"; }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        Log("usage: velka-preview.exe APPDIR GAMEDIR OUTDIR SETTINGS");
        return 100;
    }
    std::string settings;
    if (!ReadFile(argv[4], settings)) {
        Log("velka-preview: cannot read the settings " + U(argv[4]));
        return 100;
    }
    TPreview p{argv[1], argv[2], argv[3], ParseSettings(settings)};
    p.Install();
    p.Removal();
    return g_failures > 99 ? 99 : g_failures;
}
