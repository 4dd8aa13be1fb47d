// The ui layer shown in real Win32 windows. Windows are made lazily: a form's
// whole tree of windows when the form is first shown or first owns a dialog;
// afterwards every property change reaches its window at once. Graphic
// controls are painted by their parent, double-buffered; a label is also a
// STATIC window with its text (for screen readers and for test drivers) that
// paints the parent's picture of its area. Sizes are 96-DPI values scaled to
// the DPI of the form's monitor and laid out again when that changes.
//
// Construct one first thing in wWinMain: it becomes the active backend and
// sets up COM and the common controls; its end destroys the application's
// forms (Application.Reset) while their windows can still be destroyed, then
// restores the backend that was active before. One at a time.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/Backend.h"

class TWin32Backend final : public TBackend {
public:
    TWin32Backend();
    ~TWin32Backend() override;
    TWin32Backend(const TWin32Backend&) = delete;
    TWin32Backend& operator=(const TWin32Backend&) = delete;

    void Changed(TComponent& c, Prop p) override;
    void Destroyed(TComponent& c) override;
    void Repaint(TControl& c) override;
    void BeginModal(TForm& f) override;
    void EndModal(TForm& f) override;
    void ProcessMessages() override;
    bool HandleMessage() override;
    TModalResult ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption, TMsgIcon icon,
                                TMsgButtons buttons) override;
    void ShowErrorBox(TForm* owner, const std::string& caption, const std::string& text) override;
    bool Confirm(TForm* owner, const TConfirmation& question) override;
    std::optional<std::string> ShowOpenDialog(TForm* owner, const TFileOpenDialog& dialog) override;
    void ShellOpen(TForm* owner, const std::string& target) override;

    // The window of a control or form, or null while it has none (as a
    // void*, so callers need no <windows.h>).
    void* WindowOf(const TComponent& c) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    TBackend* previous_ = nullptr;
};
