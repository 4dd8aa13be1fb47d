// Forms and the application object. TForm is a top-level window with a modal
// loop; TApplication (the one global `Application`) owns the created forms,
// runs the message loop and every dialog through the active backend, and
// turns an exception that leaves an event handler into the default error box.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Dialogs.h"

enum class TCloseAction { None, Hide };
enum class TFormBorderStyle { Sizeable, Single };
enum class TFormPosition { Designed, ScreenCenter };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// Forms start hidden. Close() on a modal form ends its modal loop with
// mrCancel; on the main form it terminates the application (the form stays
// as it is); on any other form it hides it. OnClose may veto with None.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner = nullptr, std::string name = {});
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    void SetClientSize(int width, int height);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle v) { StoreProp(borderStyle_, v, Prop::FormStyle); }
    TFormPosition Position() const { return position_; }
    void SetPosition(TFormPosition v) { StoreProp(position_, v, Prop::FormStyle); }

    // The control that takes the keyboard focus when the form shows or gets it
    // back and no control of its own holds it; without one (or while it cannot
    // take the focus) the first in the tab order does. A control of this form.
    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* c) { StoreProp(activeControl_, c, Prop::ActiveControl); }

    void Close();
    // Shows the form and dispatches messages until ModalResult is set (by
    // SetModalResult or Close) or the application terminates (mrCancel); then
    // hides it. Throws Exception for a form that is already modal.
    TModalResult ShowModal();
    bool Modal() const { return modal_; }
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult r) { modalResult_ = r; }

    // Run by TApplication::CreateForm once the form is built.
    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

private:
    // False when OnClose vetoed.
    bool DoClose();
    int clientWidth_ = 0, clientHeight_ = 0;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::Sizeable;
    TFormPosition position_ = TFormPosition::Designed;
    bool modal_ = false;
    TModalResult modalResult_ = mrNone;
    TWinControl* activeControl_ = nullptr;
};

// The form a control lies on, or null.
TForm* GetParentForm(const TControl& c);

class TApplication {
public:
    TApplication() = default;
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Captions the default error box.
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    // The main form gets a taskbar button of its own.
    bool MainFormOnTaskBar = false;

    void Initialize() {}
    // Creates a form that the application owns until Reset or its own end. The
    // first form created becomes the main form. OnCreate runs before this
    // returns; an exception from it goes to HandleException.
    template <class F, class... Args>
    F& CreateForm(Args&&... args) {
        auto form = std::make_unique<F>(std::forward<Args>(args)...);
        F& ref = *form;
        forms_.push_back(std::move(form));
        if (!mainForm_) mainForm_ = &ref;
        RunCreate(ref);
        return ref;
    }
    TForm* MainForm() const { return mainForm_; }
    void SetMainForm(TForm* f) { mainForm_ = f; }

    // Shows the main form and dispatches messages until Terminate. Returns at
    // once when there is no main form or Terminate came first.
    void Run();
    // Dispatches every waiting message; returns when none is left.
    void ProcessMessages();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Runs an event handler as the message loop would: an exception that
    // leaves it is shown by HandleException instead of passing on.
    void Dispatch(const std::function<void()>& handler);
    // The default error box: caption Title, text e.what(), error icon.
    void HandleException(const std::exception& e);

    TModalResult ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption, TMsgIcon icon,
                                TMsgButtons buttons = TMsgButtons::Ok);
    // Caption "Konfirmu", buttons "Jes" and "Ne", "Ne" the default, question
    // icon. True only for "Jes".
    bool Confirm(const std::string& text);
    bool Confirm(const TConfirmation& question);
    // Hands a link target to the system's shell (browser, mail program).
    void ShellOpen(TForm* owner, const std::string& target);

    // The innermost modal form, or null.
    TForm* ModalForm() const { return modalForms_.empty() ? nullptr : modalForms_.back(); }
    // Whether a system dialog (message box, confirmation, folder picker) is open.
    bool DialogOpen() const { return dialogDepth_ > 0; }
    // The form that owns new dialogs: the innermost modal form, else the main form.
    TForm* ActiveForm() const { return ModalForm() ? ModalForm() : mainForm_; }

    // Back to the state of a fresh start: owned forms destroyed (newest first),
    // no main form, not terminated, empty title.
    void Reset();

private:
    friend class TForm;
    friend class TDialogScope;
    void RunCreate(TForm& f);
    void FormGone(TForm* f);

    std::string title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<TForm*> modalForms_;
    int dialogDepth_ = 0;
};

extern TApplication Application;
