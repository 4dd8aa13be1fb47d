// The seam between the control classes and whatever shows them: real windows
// (ui/win32/) or the in-process headless backend (ui/Headless.h). One backend
// is active at a time; with none set, a quiet default stores nothing, answers
// every question with a refusal and writes error boxes to stderr.
#pragma once
#include <optional>
#include <string>

#include "ui/Controls.h"
#include "ui/Dialogs.h"

class TForm;

class TBackend {
public:
    virtual ~TBackend() = default;

    // A property of c changed; the new value is already stored.
    virtual void Changed(TComponent& c, Prop p);
    // Called from ~TComponent: only the TComponent part (Name, BackendData)
    // is still valid. BackendData is released right after.
    virtual void Destroyed(TComponent& c);
    // Draw c again now (its picture may have been changed in place).
    virtual void Repaint(TControl& c);
    // Around a form's modal loop, so other windows can be disabled.
    virtual void BeginModal(TForm& f);
    virtual void EndModal(TForm& f);

    // Dispatches every waiting message and returns when none is left.
    virtual void ProcessMessages();
    // Waits for one message and dispatches it. False when no message will
    // come any more; the caller's loop then ends.
    virtual bool HandleMessage();

    virtual TModalResult ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption,
                                        TMsgIcon icon, TMsgButtons buttons);
    virtual void ShowErrorBox(TForm* owner, const std::string& caption, const std::string& text);
    // True for consent.
    virtual bool Confirm(TForm* owner, const TConfirmation& question);
    // The chosen path (a folder when the dialog picks folders), or nothing
    // when the user cancelled.
    virtual std::optional<std::string> ShowOpenDialog(TForm* owner, const TFileOpenDialog& dialog);
    virtual void ShellOpen(TForm* owner, const std::string& target);
};

// The active backend (never null).
TBackend& backend();
// Makes b the active backend (null: the quiet default); returns the previous
// one, null when that was the default.
TBackend* SetBackend(TBackend* b);
