// The Win32 backend in its own process: windows made for the controls and kept
// in step, DPI scaling, painting of pictures under labels, the message loop
// with a close during a handler, timers, modal forms, links, and the system
// dialogs answered by a helper thread as a user would.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Errors.h"
#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/Win32Backend.h"

namespace {

// Text beyond 511 characters is cut to fit the buffer. For a window of this process the call sends
// it a message, so from the helper thread it waits until the window's own thread answers.
std::wstring TextOf(HWND w) {
    wchar_t buf[512] = {};
    GetWindowTextW(w, buf, 512);
    return buf;
}

std::wstring ClassOf(HWND w) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    return buf;
}

// The corners of the rectangle are converted as two points, from screen coordinates to the client
// area of the parent, which is where SetBounds counts from.
RECT InParent(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

::testing::AssertionResult RectIs(const RECT& r, int l, int t, int rr, int b) {
    // The last two numbers are edges, not sizes: bounds of 10, 20, 75, 25 are given here as 10,
    // 20, 85, 45.
    if (r.left == l && r.top == t && r.right == rr && r.bottom == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rect " << r.left << "," << r.top << "-" << r.right << "," << r.bottom
                                         << ", want " << l << "," << t << "-" << rr << "," << b;
}

// Dispatches messages for a while, as an idle program would.
void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Application.ProcessMessages();
        Sleep(5);
    }
}

// A user on another thread: waits for a dialog of this process with the given
// caption and does something to it. A dialog that outlives the act by three
// seconds is stuck: it is then ended with its first button, so no test hangs.
class TUser {
public:
    TUser(std::wstring caption, std::function<void(HWND)> act)
        : thread_([this, caption = std::move(caption), act = std::move(act)] {
              for (int i = 0; i < 500 && !stop_; ++i) {
                  HWND d = FindWindowW(L"#32770", caption.c_str());
                  if (d && IsWindowVisible(d)) {
                      Sleep(50);
                      act(d);
                      acted_ = true;
                      for (int j = 0; j < 150 && IsWindow(d) && IsWindowVisible(d); ++j) Sleep(20);
                      if (IsWindow(d) && IsWindowVisible(d)) {
                          stuck_ = true;
                          // A question has a Yes button and gets that pressed; a box without one
                          // gets its OK.
                          HWND first = GetDlgItem(d, IDYES) ? GetDlgItem(d, IDYES) : GetDlgItem(d, IDOK);
                          PostMessageW(first, BM_CLICK, 0, 0);
                      }
                      // One user answers one dialog; a second one with the same caption needs a
                      // new TUser.
                      return;
                  }
                  Sleep(20);
              }
          }) {}
    // The join keeps the thread from outliving the variables that the act refers to, so those must
    // be declared before the user. Setting stop_ first cuts the search short, but not the wait
    // after an act.
    ~TUser() {
        stop_ = true;
        thread_.join();
    }
    bool Acted() const { return acted_; }
    bool Stuck() const { return stuck_; }

private:
    // Declared before the thread, since members are initialised in this order and the thread uses
    // the flags as soon as it starts.
    std::atomic<bool> stop_{false}, acted_{false}, stuck_{false};
    std::thread thread_;
};

// Each test starts from a reset Application with a backend of its own. The backend is a member and
// so exists before the constructor's body runs the reset, and it outlives the forms that are local
// to a test body.
class Win32BackendTest : public ::testing::Test {
protected:
    Win32BackendTest() { Application.Reset(); }
    // Null stands for a control without a window: a form not yet shown, or a picture, which its
    // parent paints.
    HWND Hwnd(const TComponent& c) const { return static_cast<HWND>(backend.WindowOf(c)); }

    TWin32Backend backend;
};

// A small window with a button, a label over a picture and a panel.
struct TSmallForm : TForm {
    TButton Ok{this, "Ok"};
    TImage Picture{this, "Picture"};
    TLabel Caption{this, "Caption"};
    TPanel Band{this, "Band"};
    TLabel BandText{this, "BandText"};

    TSmallForm() : TForm(nullptr, "SmallForm") {
        SetClientSize(200, 100);
        SetBorderStyle(TFormBorderStyle::Single);
        Ok.SetBounds(10, 20, 75, 25);
        Ok.SetCaption("Jes");
        Ok.SetParent(this);
        TBitmap red;
        // The picture is 40 by 30 in a control of 60 by 40, so it covers 100..140 by 10..40 of the
        // form and leaves a strip of the control to its right and below it. The pixel tests rely
        // on that strip.
        red.SetSize(40, 30, 0xFFFF0000u);
        Picture.SetPicture(red);
        Picture.SetBounds(100, 10, 60, 40);
        Picture.SetParent(this);
        // The size of zero is left to the label, which takes its size from its text. At 104, 14 it
        // lies over the picture.
        Caption.SetBounds(104, 14, 0, 0);
        // A blank gives the label a window with some area but no ink, so the picture can be seen
        // through it.
        Caption.SetCaption(" ");
        Caption.SetParent(this);
        Band.SetBounds(0, 60, 200, 40);
        Band.SetColor(clWhite);
        Band.SetParentBackground(false);
        Band.SetBevelOuter(TBevelCut::None);
        Band.SetParent(this);
        BandText.SetBounds(5, 5, 0, 0);
        BandText.SetCaption("Saluton");
        BandText.SetParent(&Band);
    }
};

TEST_F(Win32BackendTest, WindowsAreMadeWhenTheFormShowsAndFollowEveryChange) {
    TSmallForm f;
    EXPECT_EQ(Hwnd(f), nullptr) << "no window before the form is shown";
    f.Show();
    // The handles are taken once and used by the steps below, so a change that made a new button
    // or form window instead of altering this one would fail them.
    HWND form = Hwnd(f), ok = Hwnd(f.Ok), caption = Hwnd(f.Caption);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ClassOf(form), win32ids::FormClass);
    EXPECT_EQ(GetParent(ok), form);
    EXPECT_EQ(GetDlgCtrlID(ok), win32ids::ControlIdForName("Ok"));
    EXPECT_EQ(_wcsicmp(ClassOf(ok).c_str(), L"Button"), 0);
    EXPECT_TRUE(RectIs(InParent(ok), 10, 20, 85, 45));
    EXPECT_EQ(_wcsicmp(ClassOf(caption).c_str(), L"Static"), 0) << "a label is a window with its text";
    EXPECT_EQ(Hwnd(f.Picture), nullptr) << "a picture is painted by its parent";
    EXPECT_EQ(GetParent(Hwnd(f.BandText)), Hwnd(f.Band));
    RECT client;
    GetClientRect(form, &client);
    EXPECT_TRUE(RectIs(client, 0, 0, 200, 100));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shows;
    };
    const Step steps[] = {
        {"caption", [&] { f.Ok.SetCaption("Ne"); }, [&] { return TextOf(ok) == L"Ne"; }},
        {"text beyond ASCII", [&] { f.BandText.SetCaption("\xC4\x88u ja\xC5\xAD?"); },
         [&] { return TextOf(Hwnd(f.BandText)) == L"\u0108u ja\u016D?"; }},
        {"disabled", [&] { f.Ok.SetEnabled(false); }, [&] { return !IsWindowEnabled(ok); }},
        {"enabled", [&] { f.Ok.SetEnabled(true); }, [&] { return IsWindowEnabled(ok) != 0; }},
        {"hidden", [&] { f.Ok.Hide(); }, [&] { return !IsWindowVisible(ok); }},
        {"shown", [&] { f.Ok.Show(); }, [&] { return IsWindowVisible(ok) != 0; }},
        {"moved", [&] { f.Ok.SetBounds(20, 30, 50, 20); }, [&] { return (bool)RectIs(InParent(ok), 20, 30, 70, 50); }},
        {"form caption", [&] { f.SetCaption("Titolo"); }, [&] { return TextOf(form) == L"Titolo"; }},
        {"label grows with its text", [&] { f.BandText.SetCaption("Saluton, mondo, longe"); },
         [&] {
             RECT r = InParent(Hwnd(f.BandText));
             return r.right - r.left > 60;
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_TRUE(s.shows());
    }
    f.Hide();
    EXPECT_FALSE(IsWindowVisible(form));
}

TEST_F(Win32BackendTest, OnlyTheActivePageShows) {
    TForm f;
    f.SetClientSize(100, 100);
    TPageControl pc(&f, "Pages");
    pc.SetBounds(0, 0, 100, 100);
    pc.SetParent(&f);
    TTabSheet a(&f, "A"), b(&f, "B"), c(&f, "C");
    for (TTabSheet* s : {&a, &b, &c}) {
        s->SetTabVisible(false);
        s->SetBounds(0, 0, 100, 100);
        s->SetParent(&pc);
    }
    f.Show();
    for (int active : {0, 2, 1}) {
        SCOPED_TRACE(active);
        pc.SetActivePageIndex(active);
        TTabSheet* sheets[] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(IsWindowVisible(Hwnd(*sheets[i])) != 0, i == active) << "page " << i;
    }
}

TEST_F(Win32BackendTest, ADpiChangeLaysOutAgainAndRebuildsFonts) {
    TSmallForm f;
    f.Show();
    HWND form = Hwnd(f);
    RECT suggested;
    GetWindowRect(form, &suggested);
    // The window becomes 400 by 300, while scaling the client area of 200 by 100 by 1.5 would give
    // 300 by 150 and a frame, so the test can tell that the suggestion itself was used.
    suggested.right = suggested.left + 400;
    suggested.bottom = suggested.top + 300;
    // Windows announces a new DPI with this message; 144 against 96 is a factor of 1.5. It is
    // sent, not posted, so it has been handled on return.
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT window;
    GetWindowRect(form, &window);
    EXPECT_TRUE(RectIs(window, suggested.left, suggested.top, suggested.right, suggested.bottom))
        << "the suggested rectangle is taken";
    // Edges scale, so 10..85 becomes 15..128 (127.5 rounded away from zero).
    EXPECT_TRUE(RectIs(InParent(Hwnd(f.Ok)), 15, 30, 128, 68));
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(Hwnd(f.Ok), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    GetObjectW(font, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -17) << "11 px at 96 DPI is 16.5 px at 144";
    EXPECT_TRUE(RectIs(InParent(Hwnd(f.Band)), 0, 90, 300, 150));
}

// Reads a pixel of what the window shows.
COLORREF PixelOf(HWND w, int x, int y) {
    // Painting is forced at once, children included, so the pixel read next shows the present
    // state and does not wait for the message loop.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
}

TEST_F(Win32BackendTest, PicturesShowUnderLabelsAndAreCutAtTheControl) {
    TSmallForm f;
    f.Show();
    Pump(100);
    HWND form = Hwnd(f);
    const COLORREF red = RGB(255, 0, 0), face = GetSysColor(COLOR_BTNFACE);
    struct Probe {
        const char* what;
        HWND w;
        int x, y;
        COLORREF want;
    };
    // The picture's last pixel is 100 + 39, 10 + 29. The point 150, 45 is past the picture but
    // still inside the control, which ends at 160, 50. Point 1, 1 of the label is 105, 15 of the
    // form, over the picture.
    const Probe probes[] = {
        {"picture", form, 101, 11, red},
        {"picture, last pixel", form, 139, 39, red},
        {"beyond the picture, inside the control", form, 150, 45, face},
        {"under the label's window: the picture", Hwnd(f.Caption), 1, 1, red},
        {"panel colour under its label", Hwnd(f.BandText), 0, 0, RGB(255, 255, 255)},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(PixelOf(p.w, p.x, p.y), p.want);
    }

    TBitmap32 half;
    half.SetSize(10, 10, 0x80FF0000u);
    f.Picture.SetAlphaPicture(half);
    COLORREF blended = PixelOf(form, 102, 12);
    // Red is 128 from the picture plus 127/255 of the face colour: with a face of 240 that is 128
    // + 120 = 248. The earlier opaque red must be gone, or the sum would be 255.
    EXPECT_EQ(GetRValue(blended), 0xFF * 128 / 255 + (GetRValue(face) * 127 + 127) / 255);
    EXPECT_NEAR(GetGValue(blended), GetGValue(face) * 127 / 255, 1) << "half of the face colour shows through";
}

TEST_F(Win32BackendTest, CloseDuringAHandlerEndsTheLoopOnlyAfterTheHandler) {
    auto& f = Application.CreateForm<TSmallForm>();
    bool aliveInside = false, terminatedInside = false;
    f.Ok.OnClick = [&](TObject*) {
        // The close is posted and then dispatched by the ProcessMessages calls below, about 100 ms
        // of them, while the click handler is still on the stack.
        PostMessageW(Hwnd(f), WM_CLOSE, 0, 0);
        for (int i = 0; i < 20; ++i) {
            Application.ProcessMessages();
            Sleep(5);
        }
        aliveInside = IsWindow(Hwnd(f)) && IsWindowVisible(Hwnd(f));
        terminatedInside = Application.Terminated();
    };
    f.Show();
    // Posted, since the loop does not run yet and Run is to dispatch it; a sent click would run
    // the handler before Run.
    PostMessageW(Hwnd(f.Ok), BM_CLICK, 0, 0);
    Application.Run();
    EXPECT_TRUE(terminatedInside) << "the close box tells the application to end";
    EXPECT_TRUE(aliveInside) << "but the window stays while the handler runs";
    // Reset destroys the form behind f, so the handle is kept in a variable of its own for the
    // last check.
    HWND w = Hwnd(f);
    EXPECT_TRUE(IsWindow(w)) << "and until the form itself ends";
    Application.Reset();
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Win32BackendTest, AClickOnADisabledButtonDoesNothing) {
    TSmallForm f;
    int clicks = 0;
    f.Ok.OnClick = [&](TObject*) { ++clicks; };
    f.Show();
    // The enabled round shows that the click does arrive, so the zero of the disabled round comes
    // from the button's state.
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        f.Ok.SetEnabled(enabled);
        clicks = 0;
        // BM_CLICK reaches disabled buttons under Wine; a user could not click there.
        SendMessageW(Hwnd(f.Ok), BM_CLICK, 0, 0);
        Pump(20);
        EXPECT_EQ(clicks, enabled ? 1 : 0);
    }
}

TEST_F(Win32BackendTest, AnExceptionInAHandlerBecomesTheErrorBox) {
    auto& f = Application.CreateForm<TSmallForm>();
    Application.SetTitle("Velka Instalilo");
    f.Ok.OnClick = [](TObject*) { throw EFOpenError("Cannot open file \"x\". Not found"); };
    f.Show();
    std::wstring shown;
    TUser user(L"Velka Instalilo", [&](HWND box) {
        // Read before the answer is posted, as the box and its text are gone afterwards.
        shown = TextOf(GetDlgItem(box, 0xFFFF));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    SendMessageW(Hwnd(f.Ok), BM_CLICK, 0, 0);
    Pump(50);
    EXPECT_TRUE(user.Acted());
    EXPECT_FALSE(user.Stuck());
    EXPECT_EQ(shown, L"Cannot open file \"x\". Not found");
}

TEST_F(Win32BackendTest, ATimerTicksWhileEnabledAndNeverAfter) {
    TTimer t(nullptr, "T");
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    t.SetInterval(50);
    t.SetEnabled(true);
    Pump(600);
    EXPECT_GE(ticks, 3) << "about 12 ticks in 600 ms";
    t.SetEnabled(false);
    int before = ticks;
    Pump(200);
    EXPECT_EQ(ticks, before);
}

TEST_F(Win32BackendTest, AModalFormDisablesTheOthersUntilItCloses) {
    auto& main = Application.CreateForm<TSmallForm>();
    main.Show();
    TForm dialog(nullptr, "Dialog");
    dialog.SetClientSize(100, 50);
    TTimer closer(nullptr, "Closer");
    bool mainDisabled = false;
    // ShowModal does not return while the dialog is open, so the look at the main window and the
    // close have to come from a timer that its loop serves. The timer turns itself off first, so
    // it does this once.
    closer.OnTimer = [&](TObject*) {
        closer.SetEnabled(false);
        mainDisabled = !IsWindowEnabled(Hwnd(main));
        dialog.Close();
    };
    // Nothing enables the timer by hand; it runs from its creation on.
    closer.SetInterval(50);
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(IsWindowEnabled(Hwnd(main)));
    EXPECT_FALSE(IsWindowVisible(Hwnd(dialog)));
}

TEST_F(Win32BackendTest, ALinkClickHandsOnItsTarget) {
    TForm f;
    f.SetClientSize(200, 50);
    TLinkLabel link(&f, "Link");
    link.SetBounds(5, 5, 100, 17);
    link.SetCaption("<a href=\"https://example.org/x\">ekzemplo</a>");
    link.SetParent(&f);
    std::string got;
    link.OnLinkClick = [&](TObject*, const std::string& l, TSysLinkType) { got = l; };
    f.Show();
    Pump(50);
    HWND w = Hwnd(link);
    ASSERT_NE(w, nullptr);
    // A click is a press and a release at the same point, given in the label's own client
    // coordinates: 4, 6 lies on the text of the link.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 6));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(4, 6));
    Pump(50);
    EXPECT_EQ(got, "https://example.org/x");
}

struct ConfirmCase {
    const char* answer;
    std::function<void(HWND)> act;
    bool consent;
};

class Win32ConfirmTest : public Win32BackendTest, public ::testing::WithParamInterface<int> {};

TEST_P(Win32ConfirmTest, OnlyJesConsents) {
    static const ConfirmCase cases[] = {
        {"Jes", [](HWND d) { PostMessageW(GetDlgItem(d, IDYES), BM_CLICK, 0, 0); }, true},
        {"Ne", [](HWND d) { PostMessageW(GetDlgItem(d, IDNO), BM_CLICK, 0, 0); }, false},
        {"Escape", [](HWND d) { PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); }, false},
        {"close box", [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
    };
    const ConfirmCase& c = cases[GetParam()];
    SCOPED_TRACE(c.answer);
    auto& f = Application.CreateForm<TSmallForm>();
    f.Show();
    // Declared before the user, whose thread writes them. The captions are read before the answer,
    // which closes the box.
    std::wstring yes, no;
    TUser user(L"Konfirmu", [&](HWND d) {
        yes = TextOf(GetDlgItem(d, IDYES));
        no = TextOf(GetDlgItem(d, IDNO));
        c.act(d);
    });
    EXPECT_EQ(Application.Confirm("\xC4\x88u vi certe volas?"), c.consent);
    EXPECT_TRUE(user.Acted());
    EXPECT_FALSE(user.Stuck()) << c.answer << " left the question open";
    EXPECT_EQ(yes, L"Jes");
    EXPECT_EQ(no, L"Ne");
}

// The range excludes 4, so it gives 0 to 3, one for each case in the table; a new case needs a
// higher end or it is not run.
INSTANTIATE_TEST_SUITE_P(Answers, Win32ConfirmTest, ::testing::Range(0, 4));

// Every question of a run, not only the first, opens in the middle of the
// work area of the main window's monitor.
TEST_F(Win32BackendTest, EveryQuestionOpensCentredOnTheOwnersMonitor) {
    auto& f = Application.CreateForm<TSmallForm>();
    f.Show();
    SetWindowPos(Hwnd(f), nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless the structure states its size first.
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(Hwnd(f), MONITOR_DEFAULTTONEAREST), &mi));
    const RECT& a = mi.rcWork;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        RECT r{};
        TUser user(L"Konfirmu", [&](HWND d) {
            GetWindowRect(d, &r);
            PostMessageW(GetDlgItem(d, IDNO), BM_CLICK, 0, 0);
        });
        EXPECT_FALSE(Application.Confirm("\xC4\x88u?"));
        ASSERT_TRUE(user.Acted());
        const int w = r.right - r.left, h = r.bottom - r.top;
        EXPECT_GT(w, 0);
        // A box 400 wide in a work area from 0 to 1920 belongs at (1920 - 400) / 2 = 760; one
        // pixel is allowed for rounding.
        EXPECT_NEAR(r.left, a.left + (a.right - a.left - w) / 2, 1);
        EXPECT_NEAR(r.top, a.top + (a.bottom - a.top - h) / 2, 1);
    }
}

// A form with three buttons in the tab order First, Second, Third.
struct TThreeButtons : TForm {
    TButton First{this, "First"}, Second{this, "Second"}, Third{this, "Third"};
    TThreeButtons() : TForm(nullptr, "ThreeButtons") {
        SetClientSize(300, 60);
        int i = 0;
        for (TButton* b : {&First, &Second, &Third}) {
            // Left edges 10, 100 and 190. The caption is the name, which lets the focus test tell
            // the buttons apart by window text.
            b->SetBounds(10 + 90 * i, 10, 80, 25);
            b->SetCaption(b->Name());
            b->SetTabOrder(i++);
            b->SetParent(this);
        }
    }
};

TEST_F(Win32BackendTest, TheFocusStartsOnTheActiveControlWhileItCanTakeIt) {
    const struct {
        const char* name;
        bool firstEnabled, thirdEnabled, chooseThird;
        const char* focused;
    } cases[] = {
        {"the first in the tab order", true, true, false, "First"},
        {"the first that can take it", false, true, false, "Second"},
        {"the chosen one", true, true, true, "Third"},
        {"the chosen one, disabled", false, false, true, "Second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application.Reset();
        auto& f = Application.CreateForm<TThreeButtons>();
        f.First.SetEnabled(c.firstEnabled);
        f.Third.SetEnabled(c.thirdEnabled);
        if (c.chooseThird) f.SetActiveControl(&f.Third);
        f.Show();
        Pump(50);
        // GetFocus sees just the calling thread's focus, and this thread owns the form. With no
        // focus the text would be empty and the check would fail. The names are ASCII, so widening
        // them byte by byte is enough.
        EXPECT_EQ(TextOf(GetFocus()), std::wstring(c.focused, c.focused + std::strlen(c.focused)));
    }
}

// Types a folder that does not exist into the picker and confirms it, then
// confirms any other box (Wine's warning that it does not exist).
BOOL CALLBACK AnswerPicker(HWND w, LPARAM lp) {
    // The flag outlives a single enumeration, so the name is typed once though the windows are
    // gone through again and again.
    auto* typed = reinterpret_cast<bool*>(lp);
    if (!IsWindowVisible(w) || ClassOf(w) != L"#32770") return TRUE;
    if (HWND name = GetDlgItem(w, 1152)) {
        if (!*typed) {
            SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\no\\such\\folder"));
            // The text was sent, so it is in place before the button is pressed; the press is
            // posted, so the helper does not wait while the picker opens its warning.
            PostMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
            *typed = true;
        }
    } else if (HWND ok = GetDlgItem(w, IDOK)) {
        PostMessageW(ok, BM_CLICK, 0, 0);
    }
    return TRUE;
}

TEST_F(Win32BackendTest, APickedNameThatIsNoFolderCountsAsCancelled) {
    auto& f = Application.CreateForm<TSmallForm>();
    f.Show();
    TFileOpenDialog picker(nullptr, "Picker");
    picker.SetPickFolders(true);
    picker.SetFileName("before");
    std::atomic<bool> stop{false};
    // Wine warns that the name does not exist, then returns it all the same.
    std::thread user([&] {
        bool typed = false;
        // Up to 25 seconds of rounds 50 ms apart, since the warning appears after the picker has
        // been answered and needs a later round.
        for (int i = 0; i < 500 && !stop; ++i) {
            EnumThreadWindows(GetWindowThreadProcessId(Hwnd(f), nullptr), AnswerPicker,
                              reinterpret_cast<LPARAM>(&typed));
            Sleep(50);
        }
    });
    bool chosen = picker.Execute();
    stop = true;
    // The helper refers to stop and f, so it has to end before they do.
    user.join();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(picker.FileName(), "before");
}

}  // namespace
