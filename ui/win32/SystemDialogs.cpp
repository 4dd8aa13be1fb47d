// The system's own dialogs: message boxes, the yes/no question as a task
// dialog, the folder picker and the shell's "open".
#include <windows.h>

#include <algorithm>

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/Win32Impl.h"

namespace {

UINT IconFlags(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Error: return MB_ICONERROR;
    case TMsgIcon::Warning: return MB_ICONWARNING;
    case TMsgIcon::Information: return MB_ICONINFORMATION;
    case TMsgIcon::Question: return MB_ICONQUESTION;
    case TMsgIcon::None: break;
    }
    return 0;
}

UINT ButtonFlags(TMsgButtons b) {
    switch (b) {
    case TMsgButtons::OkCancel: return MB_OKCANCEL;
    case TMsgButtons::YesNo: return MB_YESNO;
    case TMsgButtons::Ok: break;
    }
    return MB_OK;
}

// A box whose owner is not on the screen yet (the program's very first
// message) stands on its own and comes to the front, so it cannot be missed.
int Box(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    if (!owner) flags |= MB_TASKMODAL | MB_SETFOREGROUND;
    return MessageBoxW(owner, enc::Widen(text).c_str(), enc::Widen(caption).c_str(), flags);
}

constexpr UINT_PTR kEscapeSubclass = 2;

// Escape and the close box refuse the question. Wine's task dialog ignores
// IDCANCEL when no cancel button is listed but closes on WM_CLOSE; Windows
// itself turns WM_CLOSE into IDCANCEL, so only the first IDCANCEL is turned
// into WM_CLOSE, which breaks the circle there.
LRESULT CALLBACK EscapeClosesProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* converted = reinterpret_cast<bool*>(data);
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL && !*converted) {
        *converted = true;
        PostMessageW(w, WM_CLOSE, 0, 0);
        return 0;
    }
    if (msg == WM_NCDESTROY) comctl::Unsubclass(w, EscapeClosesProc, kEscapeSubclass);
    return comctl::CallNextSubclass(w, msg, wp, lp);
}

struct TQuestionState {
    HWND owner = nullptr;
    bool converted = false;  // see EscapeClosesProc
};

// The middle of the work area of the owner's monitor, where the system puts
// a question. Wine leaves every question after the first at the owner's
// top-left corner instead.
void CentreOnOwnersMonitor(HWND dialog, HWND owner) {
    HMONITOR m = MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    RECT r{};
    if (!GetMonitorInfoW(m, &mi) || !GetWindowRect(dialog, &r)) return;
    const RECT& a = mi.rcWork;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int x = a.left + std::max(0, static_cast<int>((a.right - a.left - w) / 2));
    const int y = a.top + std::max(0, static_cast<int>((a.bottom - a.top - h) / 2));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CALLBACK TaskCallback(HWND w, UINT msg, WPARAM, LPARAM, LONG_PTR data) {
    if (msg == TDN_CREATED) {
        auto* state = reinterpret_cast<TQuestionState*>(data);
        CentreOnOwnersMonitor(w, state->owner);
        comctl::Subclass(w, EscapeClosesProc, kEscapeSubclass, reinterpret_cast<DWORD_PTR>(&state->converted));
    }
    return S_OK;
}

}  // namespace

TModalResult TWin32Backend::ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption,
                                           TMsgIcon icon, TMsgButtons buttons) {
    return Box(impl_->OwnerWindow(owner), text, caption, IconFlags(icon) | ButtonFlags(buttons));
}

void TWin32Backend::ShowErrorBox(TForm* owner, const std::string& caption, const std::string& text) {
    Box(impl_->OwnerWindow(owner), text, caption, MB_OK | MB_ICONERROR);
}

bool TWin32Backend::Confirm(TForm* owner, const TConfirmation& q) {
    HWND parent = impl_->OwnerWindow(owner);
    std::wstring caption = enc::Widen(q.Caption), text = enc::Widen(q.Text);
    std::wstring yes = enc::Widen(q.YesCaption), no = enc::Widen(q.NoCaption);
    TASKDIALOG_BUTTON buttons[] = {{IDYES, yes.c_str()}, {IDNO, no.c_str()}};
    TQuestionState state;
    state.owner = parent;
    TASKDIALOGCONFIG cfg{};
    cfg.cbSize = sizeof cfg;
    cfg.hwndParent = parent;
    cfg.hInstance = impl_->instance;
    cfg.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    cfg.pszWindowTitle = caption.c_str();
    cfg.pszContent = text.c_str();
    cfg.cButtons = 2;
    cfg.pButtons = buttons;
    cfg.nDefaultButton = q.YesIsDefault ? IDYES : IDNO;
    cfg.pfCallback = TaskCallback;
    cfg.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
    switch (q.Icon) {
    case TMsgIcon::Question:
        cfg.dwFlags |= TDF_USE_HICON_MAIN;
        cfg.hMainIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION));
        break;
    case TMsgIcon::Error: cfg.pszMainIcon = TD_ERROR_ICON; break;
    case TMsgIcon::Warning: cfg.pszMainIcon = TD_WARNING_ICON; break;
    case TMsgIcon::Information: cfg.pszMainIcon = TD_INFORMATION_ICON; break;
    case TMsgIcon::None: break;
    }
    int pressed = 0;
    if (SUCCEEDED(comctl::ShowTaskDialog(&cfg, &pressed))) return pressed == IDYES;
    // Without task dialogs (no common controls 6) the system's own yes/no box
    // asks the same; its buttons then carry the system's words.
    UINT flags = MB_YESNO | IconFlags(q.Icon) | (q.YesIsDefault ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    return Box(parent, q.Text, q.Caption, flags) == IDYES;
}

std::optional<std::string> TWin32Backend::ShowOpenDialog(TForm* owner, const TFileOpenDialog& dialog) {
    IFileOpenDialog* raw = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&raw))))
        return std::nullopt;
    TComPtr<IFileOpenDialog> picker(raw);
    FILEOPENDIALOGOPTIONS options = 0;
    picker.get()->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    if (dialog.PickFolders()) options |= FOS_PICKFOLDERS;
    picker.get()->SetOptions(options);
    if (!dialog.Title().empty()) picker.get()->SetTitle(enc::Widen(dialog.Title()).c_str());
    if (!dialog.DefaultFolder().empty()) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingName(enc::Widen(dialog.DefaultFolder()).c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&folder)))) {
            TComPtr<IShellItem> keep(folder);
            picker.get()->SetFolder(folder);
        }
    }
    if (FAILED(picker.get()->Show(impl_->OwnerWindow(owner)))) return std::nullopt;
    IShellItem* chosen = nullptr;
    if (FAILED(picker.get()->GetResult(&chosen))) return std::nullopt;
    TComPtr<IShellItem> keep(chosen);
    PWSTR path = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::wstring result(path);
    CoTaskMemFree(path);
    // A name typed into the box that is no folder is no choice (Wine's picker
    // returns one after its own warning).
    const std::string picked = enc::Narrow(result);
    if (dialog.PickFolders() && !sys::DirectoryExists(picked)) return std::nullopt;
    return picked;
}

void TWin32Backend::ShellOpen(TForm* owner, const std::string& target) {
    ShellExecuteW(impl_->OwnerWindow(owner), nullptr, enc::Widen(target).c_str(), nullptr, nullptr, SW_SHOW);
}
