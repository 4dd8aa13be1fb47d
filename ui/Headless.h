// A backend without windows, for tests and for the command-line tool. Input
// comes only from what the caller does or schedules: clicks, answers to
// dialogs, timer ticks; nothing happens by the clock. Everything the program
// shows (message boxes, error boxes, questions, links opened) is recorded.
//
// Input is refused as a user would find it refused: a click on a control that
// is hidden, disabled or behind a modal form or open dialog does nothing and
// returns false. Every handler runs through Application.Dispatch, so an
// exception from it becomes a recorded error box. Application.Run and modal
// loops end when nothing is left to dispatch (a modal form then closes with
// mrCancel), so a test never hangs.
//
// Constructing one makes it the active backend on a fresh Application
// (Application.Reset); destroying it resets Application again and restores
// the backend that was active before.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/Backend.h"
#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"

struct TMessageBoxRecord {
    std::string Owner;  // name of the owner form, "" for none
    std::string Text, Caption;
    TMsgIcon Icon = TMsgIcon::None;
    TMsgButtons Buttons = TMsgButtons::Ok;
    TModalResult Result = mrNone;
};

struct TErrorBoxRecord {
    std::string Caption, Text;
};

struct TConfirmRecord {
    TConfirmation Question;
    bool Answer = false;
    // Left by Escape: queued so, or nothing was queued or hooked to answer.
    bool Escaped = false;
};

struct TFolderPickRecord {
    std::string DefaultFolder;
    std::optional<std::string> Result;
};

class THeadlessBackend : public TBackend {
public:
    THeadlessBackend();
    ~THeadlessBackend() override;
    THeadlessBackend(const THeadlessBackend&) = delete;
    THeadlessBackend& operator=(const THeadlessBackend&) = delete;

    // --- Scheduling ---
    // Runs fn during the n-th ProcessMessages call (1-based, counted since
    // construction), before anything posted.
    void OnProcessMessages(int n, std::function<void()> fn);
    // Runs fn at the next dispatch: a ProcessMessages call, or one step of a
    // modal loop or of Application.Run.
    void Post(std::function<void()> fn);
    // What the user does when the next modal form shows (one entry per
    // form shown). A modal form still open when nothing is left to do is
    // closed with mrCancel, as by its close box.
    void QueueModal(std::function<void(TForm&)> fn);
    // Answers to the next confirmations, in order: "Jes" (true) or "Ne";
    // Escape refuses; a function may look around (the dialog is open while it
    // runs) and answers. Without a queued answer the hook decides, else the
    // question counts as Escape.
    void QueueConfirm(bool yes);
    void QueueConfirmEscape();
    void QueueConfirm(std::function<bool(const TConfirmation&)> answer);
    // Results of the next folder pickers; without one a picker is cancelled.
    void QueueFolder(std::string path);
    void QueueFolderCancel();
    // Results of the next message boxes; without one a box gives its first
    // button (mrOk, or mrYes for yes/no).
    void QueueMessageBoxResult(TModalResult r);
    // Scheduled events, modal actions and answers not used yet.
    int Pending() const;

    // --- Callback mode ---
    // Called at the end of every ProcessMessages call.
    void SetProcessMessagesHook(std::function<void()> hook) { processHook_ = std::move(hook); }
    // Answers a confirmation when no answer is queued.
    void SetConfirmHook(std::function<bool(const TConfirmation&)> hook) { confirmHook_ = std::move(hook); }

    // --- User input, now ---
    bool Click(TButton& b);
    // The anchor's link click; false when refused or there is no such anchor.
    bool ClickLink(TLinkLabel& l, size_t index = 0);
    // The close box of a form; refused while another form is modal over it
    // or a dialog is open.
    bool CloseForm(TForm& f);
    // Up to n ticks, each only while the timer is active (a handler may stop
    // it); returns how many ran.
    int FireTimer(TTimer& t, int n = 1);
    // Ticks every active timer in turn until none is active or maxTicks ticks
    // have run; returns the number of ticks.
    int RunTimersUntilIdle(int maxTicks = 100000);

    // --- What happened ---
    int ProcessMessagesCount() const { return processCount_; }
    std::vector<TMessageBoxRecord> MessageBoxes;
    std::vector<TErrorBoxRecord> ErrorBoxes;
    std::vector<TConfirmRecord> Confirmations;
    std::vector<TFolderPickRecord> FolderPicks;
    std::vector<std::string> ShellOpens;
    // One line per event, in order: "ProcessMessages 3", "Click Button3",
    // "Click Button2 refused", "Confirm Konfirmu: <text> -> Jes",
    // "MessageBox Eraro!: <text>", "ErrorBox <caption>: <text>",
    // "ShowModal AboutForm", "EndModal AboutForm 2", "PickFolder <path>",
    // "PickFolder cancelled", "ShellOpen <target>", "Timer FilmetoTimer",
    // "Close MainForm", "Repaint CoverImage3", "LinkClick LinkLabel1 <link>".
    std::vector<std::string> Log;
    // How many log lines equal line.
    int CountLog(const std::string& line) const;

    // --- TBackend ---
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

private:
    bool RunPosted();
    TBackend* previous_ = nullptr;
    int processCount_ = 0;
    std::map<int, std::deque<std::function<void()>>> atCall_;
    std::deque<std::function<void()>> posted_;
    std::deque<std::function<void(TForm&)>> modal_;
    struct QueuedAnswer {
        std::function<bool(const TConfirmation&)> answer;  // empty: Escape
    };
    std::deque<QueuedAnswer> confirms_;
    std::deque<std::optional<std::string>> folders_;
    std::deque<TModalResult> boxResults_;
    std::function<void()> processHook_;
    std::function<bool(const TConfirmation&)> confirmHook_;
};
