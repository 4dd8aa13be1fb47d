/*
 * Tests the backend that stands in for a screen and a user. Scripted input is queued or scheduled
 * first, then a click, a dispatch or Application.Run starts the action, and the scripted steps run
 * nested inside that call on the same thread. The tests then check the handlers' effects against
 * what the backend recorded: its log, its lists of dialogs and its count of pending work. Queueing
 * has to come before the triggering call, because a dialog or modal form is answered at once, and
 * with nothing queued and no hook a question or folder dialog counts as cancelled.
 */
#include "ui/Headless.h"
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace {

// A form with a run button whose handler walks "lines" as a script runner
// does (one ProcessMessages after each) and a cancel button that asks first.
struct RunnerForm : TForm {
    TButton Run{this, "Run"};
    TButton Cancel{this, "Cancel"};
    TProgressBar Bar{this, "Bar"};
    TLabel Message{this, "Message"};
    bool CancelRequested = false;
    // Filled before the dispatch of each line, so a line during which Cancel is confirmed is still
    // in the list.
    std::vector<int> LinesRun;

    explicit RunnerForm(int lines = 5) : TForm(nullptr, "Main") {
        // The parent is set apart from the owner passed to the constructors; whether a simulated
        // click is accepted depends on the chain of parents.
        for (TControl* c : std::initializer_list<TControl*>{&Run, &Cancel, &Bar, &Message}) c->SetParent(this);
        // Takes lines by value, since the constructor's parameter is gone by the time the button
        // is clicked.
        Run.OnClick = [this, lines](TObject*) {
            Bar.SetRange(0, lines - 1);
            Bar.SetPosition(0);
            for (int i = 0; i < lines; ++i) {
                if (CancelRequested) return;
                LinesRun.push_back(i);
                Bar.SetPosition(i);
                Application.ProcessMessages();
            }
        };
        Cancel.OnClick = [this](TObject*) {
            // Runs nested inside the run handler's ProcessMessages call and just sets a flag, so
            // the loop ends itself at its next check. Any answer but Yes leaves the run going.
            if (Application.Confirm("Ĉu vi vere volas nuligi la instaladon?")) CancelRequested = true;
        };
    }
};

// GoogleTest builds a new fixture for each test, so queues, log and counters start empty. The
// backend is a member and therefore outlives the forms and controls local to a test body.
class HeadlessTest : public testing::Test {
protected:
    THeadlessBackend headless;
};

TEST_F(HeadlessTest, ScheduledEventRunsDuringItsProcessMessagesCall) {
    RunnerForm form(5);
    form.Show();
    std::vector<int> positionsSeen;
    // An observer is put on each of the five expected calls. Call 3 gets a second event below,
    // which shows that several events can share one call number.
    for (int n = 1; n <= 5; ++n) headless.OnProcessMessages(n, [&] { positionsSeen.push_back(form.Bar.Position()); });
    headless.OnProcessMessages(3, [&] { headless.Click(form.Cancel); });
    // Must be queued before the click on Run, as the question comes up inside that click. Without
    // it the answer would be Escape and all five lines would run.
    headless.QueueConfirm(true);

    ASSERT_TRUE(headless.Click(form.Run));
    // Cancel was pressed while line 2 was being dispatched: lines 0..2 ran.
    EXPECT_EQ(form.LinesRun, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(positionsSeen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(headless.ProcessMessagesCount(), 3);
    EXPECT_EQ(headless.Pending(), 2);  // calls 4 and 5 never came
    ASSERT_EQ(headless.Confirmations.size(), 1u);
    const TConfirmation& q = headless.Confirmations[0].Question;
    EXPECT_EQ(q.Caption, "Konfirmu");
    EXPECT_EQ(q.Text, "Ĉu vi vere volas nuligi la instaladon?");
    EXPECT_EQ(q.YesCaption, "Jes");
    EXPECT_EQ(q.NoCaption, "Ne");
    EXPECT_FALSE(q.YesIsDefault);
    EXPECT_EQ(q.Icon, TMsgIcon::Question);
}

// Entries are written when an action starts, so nested ones follow their cause: the Cancel click
// comes after "ProcessMessages 1", which triggered it. The answer Ne leaves the flag unset, hence
// the second dispatch.
TEST_F(HeadlessTest, LogShowsTheOrderOfEvents) {
    RunnerForm form(2);
    form.Show();
    headless.OnProcessMessages(1, [&] { headless.Click(form.Cancel); });
    headless.QueueConfirm(false);
    headless.Click(form.Run);
    EXPECT_EQ(headless.Log, (std::vector<std::string>{"Click Run", "ProcessMessages 1", "Click Cancel",
                                                      "Confirm Konfirmu: Ĉu vi vere volas nuligi la instaladon? -> Ne",
                                                      "ProcessMessages 2"}));
}

TEST_F(HeadlessTest, ConfirmAnswers) {
    struct Case {
        const char* what;
        // Prepares the backend with an answer, a hook or nothing at all before the question is
        // asked.
        std::function<void(THeadlessBackend&)> queue;
        bool consent;
        // Tells a dismissed question from an explicit No: both return false to the caller, but the
        // record and the log keep them apart.
        bool escaped;
        const char* logged;
    };
    std::vector<Case> cases = {
        {"Jes", [](THeadlessBackend& h) { h.QueueConfirm(true); }, true, false, "Jes"},
        {"Ne", [](THeadlessBackend& h) { h.QueueConfirm(false); }, false, false, "Ne"},
        {"Escape", [](THeadlessBackend& h) { h.QueueConfirmEscape(); }, false, true, "Escape"},
        {"nothing queued", [](THeadlessBackend&) {}, false, true, "Escape"},
        {"hook", [](THeadlessBackend& h) { h.SetConfirmHook([](const TConfirmation&) { return true; }); }, true, false,
         "Jes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // While it lives this backend takes the place of the fixture's, so Application.Confirm
        // reaches it. A new one for each case keeps a hook or answer from leaking into the next
        // and makes the expected count of one hold.
        THeadlessBackend h;
        c.queue(h);
        EXPECT_EQ(Application.Confirm("Ĉu?"), c.consent);
        ASSERT_EQ(h.Confirmations.size(), 1u);
        EXPECT_EQ(h.Confirmations[0].Answer, c.consent);
        EXPECT_EQ(h.Confirmations[0].Escaped, c.escaped);
        EXPECT_EQ(h.Log.back(), std::string("Confirm Konfirmu: Ĉu? -> ") + c.logged);
        EXPECT_EQ(h.Pending(), 0);
    }
}

// The queued No is used up by the first question; the second finds the queue empty and falls
// through to the hook, so the hook runs once.
TEST_F(HeadlessTest, QueuedAnswerComesBeforeTheHook) {
    int hookCalls = 0;
    headless.SetConfirmHook([&](const TConfirmation&) {
        ++hookCalls;
        return true;
    });
    headless.QueueConfirm(false);
    EXPECT_FALSE(Application.Confirm("1"));
    EXPECT_TRUE(Application.Confirm("2"));
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(HeadlessTest, RefusedClicksRunNoHandler) {
    struct Case {
        const char* what;
        // Puts one obstacle in the way, on the button itself, on its parent panel or on the form
        // above, to show that the whole parent chain is checked.
        std::function<void(TForm&, TPanel&, TButton&)> arrange;
    };
    std::vector<Case> cases = {
        {"disabled", [](TForm&, TPanel&, TButton& b) { b.SetEnabled(false); }},
        {"hidden", [](TForm&, TPanel&, TButton& b) { b.Hide(); }},
        {"parent disabled", [](TForm&, TPanel& p, TButton&) { p.SetEnabled(false); }},
        {"parent hidden", [](TForm&, TPanel& p, TButton&) { p.Hide(); }},
        {"form not shown", [](TForm& f, TPanel&, TButton&) { f.Hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form(nullptr, "F");
        form.Show();
        TPanel panel;
        panel.SetParent(&form);
        TButton b(nullptr, "B");
        b.SetParent(&panel);
        int clicks = 0;
        b.OnClick = [&](TObject* sender) {
            EXPECT_EQ(sender, &b);
            ++clicks;
        };
        // Proves the button can be clicked before the obstacle is set, so the later refusal can be
        // due to nothing else.
        ASSERT_TRUE(headless.Click(b));
        ASSERT_EQ(clicks, 1);
        c.arrange(form, panel, b);
        EXPECT_FALSE(headless.Click(b));
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(headless.Log.back(), "Click B refused");
        // Calling the button's own Click skips the backend's check of what a user could reach, so
        // the handler runs in spite of the obstacle.
        b.Click();  // code may still click it
        EXPECT_EQ(clicks, 2);
    }
}

// Pages added to the control leave the second one inactive, so its button is refused until index 1
// is made active, although nothing was hidden or disabled by hand.
TEST_F(HeadlessTest, ButtonOnAnInactivePageCannotBeClicked) {
    TForm form;
    form.Show();
    TPageControl pc;
    pc.SetParent(&form);
    TTabSheet s0, s1;
    s0.SetParent(&pc);
    s1.SetParent(&pc);
    TButton onS1;
    onS1.SetParent(&s1);
    EXPECT_FALSE(headless.Click(onS1));
    pc.SetActivePageIndex(1);
    EXPECT_TRUE(headless.Click(onS1));
}

// The main form with a help button that shows a second form modally.
struct TwoForms {
    TForm main{nullptr, "MainForm"};
    TButton help{&main, "Help"};
    TButton next{&main, "Next"};
    TForm about{nullptr, "AboutForm"};
    TButton close{&about, "Fermi"};
    int nextClicks = 0;
    // Starts at a value that is not mrCancel, so a test can tell that ShowModal really returned
    // and assigned its result.
    TModalResult result = -1;
    TwoForms() {
        help.SetParent(&main);
        next.SetParent(&main);
        close.SetParent(&about);
        // ShowModal blocks here until the form is closed; the assignment happens after the queued
        // modal script has run.
        help.OnClick = [this](TObject*) { result = about.ShowModal(); };
        next.OnClick = [this](TObject*) { ++nextClicks; };
        close.OnClick = [this](TObject*) { about.Close(); };
        // Needed because these forms are not made through CreateForm, which would have named the
        // first one the main form.
        Application.SetMainForm(&main);
        main.Show();
    }
};

TEST_F(HeadlessTest, ModalFormBlocksTheMainFormUntilClosed) {
    TwoForms w;
    bool sawAbout = false;
    // The script runs while ShowModal is waiting. Input to the main form is refused in that time,
    // and the click on the form's own button closes it, which ends the wait with mrCancel.
    headless.QueueModal([&](TForm& f) {
        sawAbout = &f == &w.about;
        EXPECT_TRUE(w.about.Visible());
        EXPECT_FALSE(headless.Click(w.next));
        EXPECT_FALSE(headless.CloseForm(w.main));
        EXPECT_TRUE(headless.Click(w.close));
    });
    ASSERT_TRUE(headless.Click(w.help));
    EXPECT_TRUE(sawAbout);
    EXPECT_EQ(w.result, mrCancel);
    EXPECT_FALSE(w.about.Visible());
    EXPECT_EQ(w.nextClicks, 0);
    EXPECT_FALSE(Application.Terminated());
    EXPECT_EQ(headless.CountLog("ShowModal AboutForm"), 1);
    EXPECT_EQ(headless.CountLog("EndModal AboutForm 2"), 1);
    // Afterwards the main form takes input again, and the box shows again.
    EXPECT_TRUE(headless.Click(w.next));
    EXPECT_EQ(w.nextClicks, 1);
    headless.QueueModal([&](TForm& f) { headless.CloseForm(f); });
    headless.Click(w.help);
    EXPECT_EQ(headless.CountLog("ShowModal AboutForm"), 2);
    // The last entry is the end of the modal state, so the close that caused it stands one before.
    EXPECT_EQ(headless.Log[headless.Log.size() - 2], "Close AboutForm");
}

// No modal script is queued, so ShowModal would have nothing to wait for; it closes the form and
// returns mrCancel instead of hanging the test.
TEST_F(HeadlessTest, ModalFormWithNothingLeftToDoClosesAsByItsCloseBox) {
    TwoForms w;
    headless.Click(w.help);
    EXPECT_EQ(w.result, mrCancel);
    EXPECT_FALSE(w.about.Modal());
    EXPECT_EQ(Application.ModalForm(), nullptr);
}

TEST_F(HeadlessTest, OpenDialogBlocksEveryForm) {
    TwoForms w;
    bool nextAccepted = true;
    // This form of QueueConfirm takes a function that runs while the question is open, which lets
    // the test try a click at that moment. No modal form is involved: the dialog alone blocks
    // input.
    headless.QueueConfirm([&](const TConfirmation&) {
        nextAccepted = headless.Click(w.next);
        return true;
    });
    EXPECT_TRUE(Application.Confirm("?"));
    EXPECT_FALSE(nextAccepted);
    EXPECT_TRUE(headless.Click(w.next));
}

TEST_F(HeadlessTest, HandlerErrorsBecomeErrorBoxesCaptionedWithTheTitle) {
    Application.SetTitle("Velka Instalilo");
    TForm form;
    form.Show();
    TButton b(nullptr, "B");
    b.SetParent(&form);
    b.OnClick = [](TObject*) { throw EFCreateError("Cannot create file \"x\". Access is denied"); };
    // True means the click was accepted, not that the handler succeeded; its exception ends up in
    // an error box and does not reach the caller.
    EXPECT_TRUE(headless.Click(b));
    ASSERT_EQ(headless.ErrorBoxes.size(), 1u);
    EXPECT_EQ(headless.ErrorBoxes[0].Caption, "Velka Instalilo");
    EXPECT_EQ(headless.ErrorBoxes[0].Text, "Cannot create file \"x\". Access is denied");
    // The same inside a dispatch: the caller's run goes on.
    int after = 0;
    // Posted first but handled second: events scheduled for this call run before posted ones, so
    // the range error is box 1 and this one box 2. The first failure does not keep the second from
    // running.
    headless.Post([] { throw std::runtime_error("posted"); });
    headless.OnProcessMessages(1, [] { throw ERangeError("TProgressBar property out of range"); });
    Application.ProcessMessages();
    ++after;
    EXPECT_EQ(after, 1);
    ASSERT_EQ(headless.ErrorBoxes.size(), 3u);
    EXPECT_EQ(headless.ErrorBoxes[1].Text, "TProgressBar property out of range");
    EXPECT_EQ(headless.ErrorBoxes[2].Text, "posted");
}

TEST_F(HeadlessTest, OnCreateErrorIsShownAndTheFormStillExists) {
    struct Failing : TForm {
        Failing() : TForm(nullptr, "MainForm") {
            // Set in the constructor and fired by CreateForm once the form is built, which is why
            // an error here can be shown without losing the form.
            OnCreate = [](TObject*) { throw EFOpenError("Cannot open file \"datumoj.velka\". x"); };
        }
    };
    Application.SetTitle("Velka Instalilo");
    Failing& f = Application.CreateForm<Failing>();
    EXPECT_EQ(Application.MainForm(), &f);
    ASSERT_EQ(headless.ErrorBoxes.size(), 1u);
    EXPECT_EQ(headless.ErrorBoxes[0].Text, "Cannot open file \"datumoj.velka\". x");
    TForm& second = Application.CreateForm<TForm>();
    // The first form created stays the main form, even though its OnCreate failed; later ones do
    // not replace it.
    EXPECT_EQ(Application.MainForm(), &f);
    EXPECT_NE(&second, &f);
}

TEST_F(HeadlessTest, MessageBoxesAreRecordedAndAnswered) {
    TForm owner(nullptr, "MainForm");
    // With no result queued, a box with just an OK button answers mrOk; the queued mrNo below
    // applies to the next box.
    EXPECT_EQ(Application.ShowMessageBox(&owner, "Arkivo kun datumoj ne estas trovita!", "Eraro!", TMsgIcon::Error),
              mrOk);
    headless.QueueMessageBoxResult(mrNo);
    EXPECT_EQ(Application.ShowMessageBox(nullptr, "?", "Q", TMsgIcon::Question, TMsgButtons::YesNo), mrNo);
    ASSERT_EQ(headless.MessageBoxes.size(), 2u);
    const TMessageBoxRecord& r = headless.MessageBoxes[0];
    EXPECT_EQ(r.Owner, "MainForm");
    EXPECT_EQ(r.Caption, "Eraro!");
    EXPECT_EQ(r.Text, "Arkivo kun datumoj ne estas trovita!");
    EXPECT_EQ(r.Icon, TMsgIcon::Error);
    EXPECT_EQ(r.Buttons, TMsgButtons::Ok);
    EXPECT_EQ(headless.MessageBoxes[1].Result, mrNo);
}

TEST_F(HeadlessTest, FolderPickerReturnsQueuedFolderOrCancels) {
    TFileOpenDialog dlg(nullptr, "SelectGameDirDialog");
    dlg.SetPickFolders(true);
    dlg.SetDefaultFolder("C:\\Ludoj\\X");
    headless.QueueFolder("C:\\Ludoj\\Y");
    // A queued cancel and an empty queue both make Execute return false. Neither touches FileName,
    // which keeps the folder from the last accepted pick.
    headless.QueueFolderCancel();
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), "C:\\Ludoj\\Y");
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), "C:\\Ludoj\\Y");
    EXPECT_FALSE(dlg.Execute());  // nothing queued
    ASSERT_EQ(headless.FolderPicks.size(), 3u);
    EXPECT_EQ(headless.FolderPicks[0].DefaultFolder, "C:\\Ludoj\\X");
    EXPECT_FALSE(headless.FolderPicks[1].Result.has_value());
}

TEST_F(HeadlessTest, TimersTickOnlyWhenAskedAndWhileActive) {
    TTimer timer(nullptr, "FilmetoTimer");
    timer.SetEnabled(false);
    timer.SetInterval(50);
    int left = -88, ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        left += 15;
        // After n ticks left is -88 + 15n. At 44 ticks it is 572 and the timer goes on; at 45 it
        // is 587, past 580, and the handler turns its own timer off.
        if (left > 580) timer.SetEnabled(false);
    };
    Application.ProcessMessages();
    EXPECT_EQ(headless.FireTimer(timer, 3), 0);  // disabled
    timer.SetEnabled(true);
    EXPECT_EQ(ticks, 0);  // no clock runs it
    EXPECT_EQ(headless.FireTimer(timer, 2), 2);
    // Two of the 45 ticks were fired just above, so 43 remain until the handler disables the timer
    // and the loop finds nothing active.
    EXPECT_EQ(headless.RunTimersUntilIdle(), 43);
    EXPECT_EQ(ticks, 45);
    EXPECT_EQ(left, 587);
    EXPECT_EQ(headless.CountLog("Timer FilmetoTimer"), 45);
    EXPECT_EQ(headless.FireTimer(timer, 1), 0);
    timer.SetEnabled(true);
    timer.SetInterval(0);
    // An interval of 0 keeps the timer from ticking even while it is enabled.
    EXPECT_EQ(headless.FireTimer(timer, 1), 0);
}

TEST_F(HeadlessTest, RunTimersStopsAtTheLimit) {
    TTimer a(nullptr, "A"), b(nullptr, "B");
    int ta = 0, tb = 0;
    a.OnTimer = [&](TObject*) { ++ta; };
    b.OnTimer = [&](TObject*) { ++tb; };
    // Neither handler turns its timer off, so the limit is what ends the loop. The timers take
    // turns starting with A: seven ticks give four to A and three to B.
    EXPECT_EQ(headless.RunTimersUntilIdle(7), 7);
    EXPECT_EQ(ta, 4);
    EXPECT_EQ(tb, 3);
}

TEST_F(HeadlessTest, RunDispatchesUntilTheMainFormCloses) {
    TForm& main = Application.CreateForm<TForm>(nullptr, "MainForm");
    bool closed = false;
    main.OnClose = [&](TObject*, TCloseAction&) { closed = true; };
    int later = 0;
    // Run shows the main form before it handles the first posted event. Posted events go in order,
    // so the close in the second leaves the third unhandled and still pending.
    headless.Post([&] { EXPECT_TRUE(main.Visible()); });
    headless.Post([&] { headless.CloseForm(main); });
    headless.Post([&] { ++later; });
    Application.Run();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(later, 0);
    EXPECT_EQ(headless.Pending(), 1);
}

TEST_F(HeadlessTest, CloseDuringARunEndsOnlyAfterTheRun) {
    RunnerForm& form = Application.CreateForm<RunnerForm>(4);
    headless.OnProcessMessages(2, [&] { headless.CloseForm(form); });
    headless.Post([&] { headless.Click(form.Run); });
    Application.Run();
    EXPECT_EQ(form.LinesRun, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(Application.Terminated());
}

TEST_F(HeadlessTest, OnCloseCanRefuse) {
    TForm& main = Application.CreateForm<TForm>();
    main.Show();
    main.OnClose = [](TObject*, TCloseAction& a) { a = TCloseAction::None; };
    // True says the close request was delivered; the handler then turned it down with None, so the
    // application is not terminated.
    EXPECT_TRUE(headless.CloseForm(main));
    EXPECT_FALSE(Application.Terminated());
    TForm other;
    other.Show();
    // Closing a form that is not the main form hides it and leaves the application running.
    other.Close();
    EXPECT_FALSE(other.Visible());
    EXPECT_FALSE(Application.Terminated());
}

TEST_F(HeadlessTest, CallbackHookRunsOnEveryProcessMessages) {
    RunnerForm form(6);
    form.Show();
    std::vector<int> seen;
    headless.SetProcessMessagesHook([&] {
        seen.push_back(form.Bar.Position());
        if (form.Bar.Position() == 3) headless.Click(form.Cancel);  // as Ctrl+C would
    });
    headless.SetConfirmHook([](const TConfirmation& q) { return q.Text.find("nuligi") != std::string::npos; });
    headless.Click(form.Run);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(form.CancelRequested);
}

TEST_F(HeadlessTest, LinkClickPassesTheHref) {
    TForm about(nullptr, "AboutForm");
    about.Show();
    TLinkLabel link(nullptr, "LinkLabel1");
    link.SetParent(&about);
    link.SetCaption("<a href=\"mailto:iu@example.org\">iu@example.org</a>");
    link.OnLinkClick = [&](TObject* sender, const std::string& target, TSysLinkType type) {
        EXPECT_EQ(sender, &link);
        EXPECT_EQ(type, TSysLinkType::URL);
        Application.ShellOpen(&about, target);
    };
    EXPECT_TRUE(headless.ClickLink(link));
    // The index counts links within the caption from 0. This caption has one, so index 1 finds
    // none and no handler runs.
    EXPECT_FALSE(headless.ClickLink(link, 1));
    EXPECT_EQ(headless.ShellOpens, std::vector<std::string>{"mailto:iu@example.org"});
    link.SetEnabled(false);
    EXPECT_FALSE(headless.ClickLink(link));
    EXPECT_EQ(headless.ShellOpens.size(), 1u);
}

// Uses no fixture, so that no other headless backend is in place. With the current backend set to
// null first, the last check can show that the outer one put back exactly what it found.
TEST(HeadlessLifetime, ResetsApplicationAndRestoresThePreviousBackend) {
    TBackend* before = SetBackend(nullptr);
    {
        THeadlessBackend outer;
        Application.SetTitle("x");
        Application.Terminate();
        {
            THeadlessBackend inner;
            EXPECT_EQ(&backend(), &inner);
            // Creating a backend resets Application, so the title and the termination set under
            // the outer one are gone.
            EXPECT_FALSE(Application.Terminated());
            EXPECT_EQ(Application.Title(), "");
        }
        EXPECT_EQ(&backend(), &outer);
    }
    EXPECT_EQ(SetBackend(before), nullptr);
}

}  // namespace
