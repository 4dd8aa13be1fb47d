#include "ui/Forms.h"

#include <algorithm>

#include "platform/Errors.h"
#include "ui/Backend.h"

TApplication Application;

// Marks a system dialog as open, so no control accepts input meanwhile.
class TDialogScope {
public:
    // A count, not a flag, because dialogs can nest: an error box over a message box takes it from
    // 1 to 2, and closing it leaves 1, so input stays blocked.
    TDialogScope() { ++Application.dialogDepth_; }
    ~TDialogScope() { --Application.dialogDepth_; }
    TDialogScope(const TDialogScope&) = delete;
    TDialogScope& operator=(const TDialogScope&) = delete;
};

TForm::TForm(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) { visible_ = false; }

TForm::~TForm() { Application.FormGone(this); }

void TForm::SetClientSize(int width, int height) {
    if (width == clientWidth_ && height == clientHeight_) return;
    clientWidth_ = width;
    clientHeight_ = height;
    Notify(Prop::ClientSize);
}

bool TForm::DoClose() {
    TCloseAction action = TCloseAction::Hide;
    if (OnClose) OnClose(this, action);
    return action != TCloseAction::None;
}

void TForm::Close() {
    // Only the result is set here. ShowModal's loop sees it and asks OnClose itself, so the
    // handler is not asked twice for one close.
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    if (!DoClose()) return;
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

TModalResult TForm::ShowModal() {
    if (modal_) throw Exception("Cannot make a visible window modal");
    modal_ = true;
    // A result left from an earlier showing would end the loop at once.
    modalResult_ = mrNone;
    Application.modalForms_.push_back(this);
    Show();
    backend().BeginModal(*this);
    for (;;) {
        // Termination overrides a result already set: a pending mrOk becomes mrCancel.
        if (Application.Terminated()) modalResult_ = mrCancel;
        if (modalResult_ != mrNone) {
            // The end of the loop is a close, which OnClose may refuse.
            if (DoClose() || Application.Terminated()) break;
            // After a veto the result must go back to mrNone, or every pass would ask OnClose
            // again without handling a message.
            modalResult_ = mrNone;
        }
        // This exit does not ask OnClose, and it keeps a result that was set during the last call.
        if (!backend().HandleMessage()) {
            // Nothing can come any more: end as the close box would.
            if (modalResult_ == mrNone) modalResult_ = mrCancel;
            break;
        }
    }
    backend().EndModal(*this);
    Hide();
    auto& stack = Application.modalForms_;
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    modal_ = false;
    return modalResult_;
}

TForm* GetParentForm(const TControl& c) {
    // Starts at the control itself, so a form yields itself.
    for (const TControl* p = &c; p; p = p->Parent())
        if (auto* f = dynamic_cast<const TForm*>(p)) return const_cast<TForm*>(f);
    return nullptr;
}

// Beside the application it asks, so that the controls need no forms.
bool TControl::AcceptsInput() const {
    if (!Showing() || !EnabledWithParents()) return false;
    if (Application.DialogOpen()) return false;
    if (TForm* modal = Application.ModalForm()) return GetParentForm(*this) == modal;
    return true;
}

TApplication::~TApplication() {
    // Backends may be gone by now; the forms' ends need none.
    SetBackend(nullptr);
    // Must run before the members are destroyed: modalForms_ is declared after forms_ and would go
    // first, yet each form's destructor reaches it through FormGone.
    Reset();
}

void TApplication::RunCreate(TForm& f) {
    // An exception from OnCreate stops at Dispatch, so CreateForm still returns the form, which it
    // already owns.
    if (f.OnCreate) Dispatch([&] { f.OnCreate(&f); });
}

void TApplication::FormGone(TForm* f) {
    // With the pointer cleared, the next form created becomes the main form.
    if (mainForm_ == f) mainForm_ = nullptr;
    modalForms_.erase(std::remove(modalForms_.begin(), modalForms_.end(), f), modalForms_.end());
}

void TApplication::Run() {
    // Terminate called from an OnCreate handler ends up here, and the main form is then not shown
    // by Run.
    if (!mainForm_ || terminated_) return;
    mainForm_->Show();
    while (!terminated_)
        if (!backend().HandleMessage()) break;
}

void TApplication::ProcessMessages() { backend().ProcessMessages(); }

void TApplication::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

void TApplication::HandleException(const std::exception& e) {
    TDialogScope dialog;
    backend().ShowErrorBox(ActiveForm(), title_, e.what());
}

TModalResult TApplication::ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption,
                                          TMsgIcon icon, TMsgButtons buttons) {
    TDialogScope dialog;
    return backend().ShowMessageBox(owner, text, caption, icon, buttons);
}

bool TApplication::Confirm(const std::string& text) {
    TConfirmation q;
    q.Caption = "Konfirmu";
    q.Text = text;
    q.YesCaption = "Jes";
    q.NoCaption = "Ne";
    q.YesIsDefault = false;
    q.Icon = TMsgIcon::Question;
    return Confirm(q);
}

bool TApplication::Confirm(const TConfirmation& question) {
    TDialogScope dialog;
    return backend().Confirm(ActiveForm(), question);
}

void TApplication::ShellOpen(TForm* owner, const std::string& target) { backend().ShellOpen(owner, target); }

void TApplication::Reset() {
    // Newest first, as they were made; each end unhooks itself.
    while (!forms_.empty()) {
        // The form leaves the list before it is destroyed, so its destructor runs while forms_
        // holds only the older forms.
        std::unique_ptr<TForm> f = std::move(forms_.back());
        forms_.pop_back();
        f.reset();
    }
    mainForm_ = nullptr;
    terminated_ = false;
    title_.clear();
    MainFormOnTaskBar = false;
    modalForms_.clear();
    dialogDepth_ = 0;
}

bool TFileOpenDialog::Execute() {
    std::optional<std::string> chosen;
    {
        // The inner block ends the scope as soon as the dialog returns, before the choice is
        // stored.
        TDialogScope dialog;
        chosen = backend().ShowOpenDialog(Application.ActiveForm(), *this);
    }
    if (!chosen) return false;
    fileName_ = std::move(*chosen);
    return true;
}
