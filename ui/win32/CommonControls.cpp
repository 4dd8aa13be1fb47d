#include "ui/win32/CommonControls.h"

#include "platform/DynProcs_win.h"
#include "platform/Errors.h"

namespace comctl {

namespace {

struct TFunctions {
    HMODULE module = nullptr;
    BOOL(WINAPI* init)(const INITCOMMONCONTROLSEX*) = nullptr;
    HRESULT(WINAPI* taskDialog)(const TASKDIALOGCONFIG*, int*, int*, BOOL*) = nullptr;
    BOOL(WINAPI* subclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR) = nullptr;
    BOOL(WINAPI* unsubclass)(HWND, SUBCLASSPROC, UINT_PTR) = nullptr;
    LRESULT(WINAPI* next)(HWND, UINT, WPARAM, LPARAM) = nullptr;
};

TFunctions& Fns() {
    static TFunctions f;
    return f;
}

}  // namespace

void Load() {
    TFunctions& f = Fns();
    if (f.module) return;
    // The default directories (System32 only, once restricted) and the
    // manifest's redirection to version 6 both apply to this load.
    HMODULE m = LoadLibraryExW(L"comctl32.dll", nullptr, 0);
    if (!m) throw Exception("The common controls cannot be loaded: " + SysErrorMessage(LastOSError()));
    // Task dialogs only from version 6 on; the caller falls back without them.
    if (!dyn::Resolve(m, {dyn::Proc(f.init, "InitCommonControlsEx"), dyn::Optional(f.taskDialog, "TaskDialogIndirect"),
                          dyn::Proc(f.subclass, "SetWindowSubclass"), dyn::Proc(f.unsubclass, "RemoveWindowSubclass"),
                          dyn::Proc(f.next, "DefSubclassProc")}))
        throw Exception("The common controls cannot be loaded: " + SysErrorMessage(ERROR_PROC_NOT_FOUND));
    f.module = m;
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_LINK_CLASS};
    f.init(&icc);
}

HRESULT ShowTaskDialog(const TASKDIALOGCONFIG* cfg, int* button) {
    // Before version 6 there are no task dialogs; the caller falls back.
    if (!Fns().taskDialog) return E_NOTIMPL;
    return Fns().taskDialog(cfg, button, nullptr, nullptr);
}

bool Subclass(HWND w, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data) {
    return Fns().subclass && Fns().subclass(w, proc, id, data);
}

bool Unsubclass(HWND w, SUBCLASSPROC proc, UINT_PTR id) { return Fns().unsubclass && Fns().unsubclass(w, proc, id); }

LRESULT CallNextSubclass(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    return Fns().next ? Fns().next(w, msg, wp, lp) : DefWindowProcW(w, msg, wp, lp);
}

}  // namespace comctl
