#include "ui/Headless.h"

#include <algorithm>
#include <utility>

namespace {

// An unnamed component is logged by its class, as in "Click TButton", so CountLog cannot tell two
// unnamed buttons apart.
std::string NameOf(const TComponent& c) { return c.Name().empty() ? c.ClassName() : c.Name(); }

TModalResult FirstButton(TMsgButtons b) { return b == TMsgButtons::YesNo ? mrYes : mrOk; }

}  // namespace

THeadlessBackend::THeadlessBackend() {
    // Reset comes before the switch, so forms it ends are still reported to the backend that was
    // active until now.
    Application.Reset();
    previous_ = SetBackend(this);
}

THeadlessBackend::~THeadlessBackend() {
    // Forms the application owns end while this backend still hears of it.
    Application.Reset();
    // Restoring a plain pointer means nested backends must be destroyed in reverse order of
    // construction, and the earlier one must still exist here.
    SetBackend(previous_);
}

void THeadlessBackend::OnProcessMessages(int n, std::function<void()> fn) { atCall_[n].push_back(std::move(fn)); }

void THeadlessBackend::Post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }

void THeadlessBackend::QueueModal(std::function<void(TForm&)> fn) { modal_.push_back(std::move(fn)); }

void THeadlessBackend::QueueConfirm(bool yes) {
    confirms_.push_back({[yes](const TConfirmation&) { return yes; }});
}

void THeadlessBackend::QueueConfirmEscape() { confirms_.push_back({}); }

void THeadlessBackend::QueueConfirm(std::function<bool(const TConfirmation&)> answer) {
    // An entry with an empty function means Escape in confirms_, so an empty argument is turned
    // into one that answers no.
    if (!answer) answer = [](const TConfirmation&) { return false; };
    confirms_.push_back({std::move(answer)});
}

void THeadlessBackend::QueueFolder(std::string path) { folders_.emplace_back(std::move(path)); }

void THeadlessBackend::QueueFolderCancel() { folders_.emplace_back(std::nullopt); }

void THeadlessBackend::QueueMessageBoxResult(TModalResult r) { boxResults_.push_back(r); }

int THeadlessBackend::Pending() const {
    size_t n = posted_.size() + modal_.size() + confirms_.size() + folders_.size() + boxResults_.size();
    // The hooks are not counted, since they are never used up.
    for (const auto& [call, events] : atCall_) n += events.size();
    return static_cast<int>(n);
}

int THeadlessBackend::CountLog(const std::string& line) const {
    return static_cast<int>(std::count(Log.begin(), Log.end(), line));
}

bool THeadlessBackend::Click(TButton& b) {
    if (!b.AcceptsInput()) {
        Log.push_back("Click " + NameOf(b) + " refused");
        return false;
    }
    Log.push_back("Click " + NameOf(b));
    Application.Dispatch([&b] { b.Click(); });
    return true;
}

bool THeadlessBackend::ClickLink(TLinkLabel& l, size_t index) {
    TLinkMarkup m = l.Markup();
    if (!l.AcceptsInput() || index >= m.Links.size()) {
        Log.push_back("LinkClick " + NameOf(l) + " refused");
        return false;
    }
    // Refers into the local copy m, so the index must have passed the check above.
    const TLinkItem& item = m.Links[index];
    Log.push_back("LinkClick " + NameOf(l) + " " + (item.Href.empty() ? item.Id : item.Href));
    Application.Dispatch([&l, index] { l.ClickLink(index); });
    return true;
}

bool THeadlessBackend::CloseForm(TForm& f) {
    if (!f.AcceptsInput()) {
        Log.push_back("Close " + NameOf(f) + " refused");
        return false;
    }
    Log.push_back("Close " + NameOf(f));
    Application.Dispatch([&f] { f.Close(); });
    return true;
}

int THeadlessBackend::FireTimer(TTimer& t, int n) {
    int fired = 0;
    // A handler that stops the timer on its second tick makes FireTimer(t, 5) return 2. With n = 1
    // the count fails first and t is not read again after its tick, which RunTimersUntilIdle
    // relies on.
    while (fired < n && t.Active()) {
        Log.push_back("Timer " + NameOf(t));
        Application.Dispatch([&t] { t.Tick(); });
        ++fired;
    }
    return fired;
}

// Works in rounds, one tick per active timer. With two timers and maxTicks 3, the first round
// ticks both and the second only the first. A timer created during a round waits for the next.
int THeadlessBackend::RunTimersUntilIdle(int maxTicks) {
    int fired = 0;
    for (bool any = true; any && fired < maxTicks;) {
        any = false;
        // A handler may create or destroy timers: go by a copy, and skip the ones gone.
        std::vector<TTimer*> round = TTimer::All();
        for (TTimer* t : round) {
            if (fired >= maxTicks) break;
            const auto& alive = TTimer::All();
            // The pointer is looked up before it is used, because an earlier tick in this round
            // may have destroyed the timer.
            if (std::find(alive.begin(), alive.end(), t) == alive.end() || !t->Active()) continue;
            fired += FireTimer(*t, 1);
            any = true;
        }
    }
    return fired;
}

void THeadlessBackend::Repaint(TControl& c) { Log.push_back("Repaint " + NameOf(c)); }

void THeadlessBackend::BeginModal(TForm& f) { Log.push_back("ShowModal " + NameOf(f)); }

void THeadlessBackend::EndModal(TForm& f) {
    Log.push_back("EndModal " + NameOf(f) + " " + std::to_string(f.ModalResult()));
}

bool THeadlessBackend::RunPosted() {
    if (posted_.empty()) return false;
    // Taken off the queue before it runs, so a nested ProcessMessages inside fn cannot start it
    // again.
    std::function<void()> fn = std::move(posted_.front());
    posted_.pop_front();
    Application.Dispatch(fn);
    return true;
}

void THeadlessBackend::ProcessMessages() {
    int n = ++processCount_;
    Log.push_back("ProcessMessages " + std::to_string(n));
    // Events may schedule more for this same call; they run too.
    for (auto it = atCall_.find(n); it != atCall_.end() && !it->second.empty(); it = atCall_.find(n)) {
        std::function<void()> fn = std::move(it->second.front());
        it->second.pop_front();
        Application.Dispatch(fn);
    }
    atCall_.erase(n);
    while (RunPosted()) {}
    if (processHook_) {
        std::function<void()> hook = processHook_;
        Application.Dispatch(hook);
    }
}

// A queued action for the modal form goes before posted functions; with no modal form the actions
// stay queued. False means that nothing was left to run.
bool THeadlessBackend::HandleMessage() {
    TForm* modal = Application.ModalForm();
    if (modal && !modal_.empty()) {
        std::function<void(TForm&)> fn = std::move(modal_.front());
        modal_.pop_front();
        Application.Dispatch([&] { fn(*modal); });
        return true;
    }
    return RunPosted();
}

TModalResult THeadlessBackend::ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption,
                                              TMsgIcon icon, TMsgButtons buttons) {
    TModalResult r = FirstButton(buttons);
    if (!boxResults_.empty()) {
        r = boxResults_.front();
        boxResults_.pop_front();
    }
    MessageBoxes.push_back({owner ? NameOf(*owner) : "", text, caption, icon, buttons, r});
    Log.push_back("MessageBox " + caption + ": " + text);
    return r;
}

void THeadlessBackend::ShowErrorBox(TForm*, const std::string& caption, const std::string& text) {
    ErrorBoxes.push_back({caption, text});
    Log.push_back("ErrorBox " + caption + ": " + text);
}

bool THeadlessBackend::Confirm(TForm*, const TConfirmation& question) {
    TConfirmRecord r;
    r.Question = question;
    // Stays true unless a queued function or the hook answers; a queued Escape is used up without
    // asking the hook.
    r.Escaped = true;
    if (!confirms_.empty()) {
        QueuedAnswer queued = std::move(confirms_.front());
        confirms_.pop_front();
        if (queued.answer) {
            r.Answer = queued.answer(question);
            r.Escaped = false;
        }
    } else if (confirmHook_) {
        std::function<bool(const TConfirmation&)> hook = confirmHook_;
        r.Answer = hook(question);
        r.Escaped = false;
    }
    std::string answer = r.Answer ? question.YesCaption : (r.Escaped ? "Escape" : question.NoCaption);
    Log.push_back("Confirm " + question.Caption + ": " + question.Text + " -> " + answer);
    // Recorded only after the answer is known, so a question asked from within the answering
    // function is recorded before this one.
    Confirmations.push_back(std::move(r));
    return Confirmations.back().Answer;
}

std::optional<std::string> THeadlessBackend::ShowOpenDialog(TForm*, const TFileOpenDialog& dialog) {
    // Left empty, this means cancelled, whether nothing was queued or a cancel was.
    std::optional<std::string> result;
    if (!folders_.empty()) {
        result = std::move(folders_.front());
        folders_.pop_front();
    }
    FolderPicks.push_back({dialog.DefaultFolder(), result});
    Log.push_back(result ? "PickFolder " + *result : std::string("PickFolder cancelled"));
    return result;
}

void THeadlessBackend::ShellOpen(TForm*, const std::string& target) {
    ShellOpens.push_back(target);
    Log.push_back("ShellOpen " + target);
}
