// Drives VelkoInstaller.exe through whole scenarios as a user would, under
// Wine or on Windows:
//   wizard_driver.exe CONFIG SCENARIO...
// CONFIG holds key = value lines of Windows paths (see run_e2e.sh). The exit
// status is the number of failed checks (0: all passed).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/Driver.h"
#include "ui/win32/ControlIds.h"
#include "wizard/WizardPages.h"

using namespace drv;

namespace {

// Limit for the first window after a program start: the wizard's own, or the error box that comes
// in its place. WaitFor returns as soon as its condition holds, so a generous limit costs time
// only when a check is about to fail.
constexpr int kStartMs = 30000;
// Limit for one reaction to a press or a key, and for the program to end after its last button.
// Whole runs get longer limits at their own calls.
constexpr int kStepMs = 10000;

struct TConfig {
    std::map<std::string, std::string> values;
    // A missing key and an empty value both come back as an empty text. LongScript and PatchedGame
    // build on that: an absent "patchtimeout" gives the 60 s default, an absent "longlines" gives
    // 0 lines and fails the check there.
    std::wstring Get(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::wstring() : W(it->second);
    }
};

// What one scenario needs: the configuration, the expected texts, the checks.
struct TRun {
    TConfig cfg;
    // The package's settings, read once in wmain. The expected captions and descriptions are taken
    // from here, so the scenarios follow the package they are run with instead of repeating its
    // texts.
    std::map<std::string, std::string> settings;
    // One counter for the whole run: wmain compares it before and after a scenario to log PASS or
    // FAIL, and the total becomes the exit status.
    TChecks checks;
    // Built with an empty folder because the real one stands in CONFIG; wmain puts the final
    // object here before the first scenario starts.
    TShots shots{L""};

    // Gives an empty text for an absent key. PageFrom depends on it: a page whose setting is
    // absent is passed over just like one whose setting is empty.
    std::wstring S(const std::string& key) const {
        auto it = settings.find(key);
        return it == settings.end() ? std::wstring() : W(it->second);
    }
    bool Check(bool ok, const std::string& what) { return checks.Check(ok, what); }
    bool Eq(const std::wstring& a, const std::wstring& b, const std::string& what) { return checks.Equal(a, b, what); }
    bool Eq(long long a, long long b, const std::string& what) { return checks.Equal(a, b, what); }
};

// The main window's controls by component name.
struct TWizard {
    HWND main = nullptr;
    // Looks the control up anew at each use, so a TWizard holds no handle but the main window's.
    HWND operator[](const char* name) const { return Control(main, name); }
    // The page showing, by the wizard's page table; -1: none.
    int Page() const {
        // The first visible sheet in table order is the answer; -1 can come up while no sheet is
        // visible, which is why callers poll through WaitPage.
        for (int i = 0; i < kPageCount; ++i)
            if (Visible(Control(main, kWizardPages[i].Sheet))) return i;
        return -1;
    }
};

std::wstring Exe(const std::wstring& dir) { return dir + L"\\VelkoInstaller.exe"; }

// Fills wz.main; the caller keeps app, which must live as long as the scenario uses the window.
// The window is found by class and caption together because the About box has the same class, so a
// wrong caption shows up here as a window that did not come. On false the scenarios return, as
// they have nothing to press.
bool StartWizard(TRun& r, TApp& app, const std::wstring& appDir, TWizard& wz) {
    // Started from another folder: the package is looked for beside the program only.
    if (!r.Check(app.Start(Exe(appDir), r.cfg.Get("nopkg")), "program starts")) return false;
    std::wstring caption = r.S("windowcaption");
    wz.main = app.WaitTopWindow(win32ids::FormClass, &caption, kStartMs);
    return r.Check(wz.main != nullptr, "main window shows, captioned \"" + U(caption) + "\"");
}

// Takes -1 as well, the answer of TWizard::Page when no sheet is visible, so that messages can be
// put together in that state too.
std::string PageName(int page) { return page >= 0 && page < kPageCount ? kWizardPages[page].Name : "none"; }

// The message reads the page again after the wait. On a time-out it therefore tells where the
// wizard stands, not just where it was expected.
bool WaitPage(TRun& r, const TWizard& wz, int page, int timeoutMs = kStepMs) {
    bool ok = WaitFor([&] { return wz.Page() == page; }, timeoutMs);
    return r.Check(ok, "the " + PageName(page) + " page shows (now " + PageName(wz.Page()) + ")");
}

// Click posts the press and returns before the program has handled it. Whatever depends on the
// press has to be waited for afterwards; a true result says only that a user could have pressed
// the button.
bool PressButton(TRun& r, HWND b, const std::string& what) { return r.Check(Click(b), "press " + what); }

// Where next (step 1) or back (step -1) leads from a page: the nearest page
// of the table that shows with the package's settings.
int PageFrom(const TRun& r, int from, int step) {
    // The callback tells NeighbourPage which settings are empty. The driver works out the expected
    // page from the same table and settings, so a package without a readme, for instance, changes
    // the route and not the scenarios.
    return NeighbourPage(from, step, [&](const char* key) { return r.S(key).empty(); });
}
// The page whose next starts the install.
int PageBeforeRun(const TRun& r) { return PageFrom(r, kProgressPage, -1); }

// Next pressed page by page until the page shows; not through a run.
bool GoTo(TRun& r, const TWizard& wz, int page) {
    // The page is read from the window on each turn rather than counted along. When the wizard
    // already shows the target, the loop ends with no press and the result is true.
    for (int presses = 0; wz.Page() != page; ++presses) {
        const int to = PageFrom(r, wz.Page(), 1);
        // The order of the conditions matters: to >= 0 comes before kWizardPages[to] is read. A
        // neighbour beyond the target means the settings hide the target; kPageCount bounds the
        // presses; the Run role stops the walk before a press that would start an install by
        // mistake.
        if (!r.Check(to >= 0 && to <= page && presses < kPageCount && kWizardPages[to].Role != TPageRole::Run,
                     "a way on to the " + PageName(page) + " page from the " + PageName(wz.Page()) + " page"))
            return false;
        if (!PressButton(r, wz["Button2"], "next (to the " + PageName(to) + " page)") || !WaitPage(r, wz, to))
            return false;
    }
    return true;
}

// From the folder page through the pages to the press that starts the install.
bool StartInstall(TRun& r, const TWizard& wz) {
    // When no page shows between the folder page and the run, PageBeforeRun is the folder page,
    // GoTo has nothing to do and the press happens right there. True means the press was posted,
    // not that the run has begun; callers wait for the progress or finish page themselves.
    return GoTo(r, wz, PageBeforeRun(r)) && PressButton(r, wz["Button2"], "next (install)");
}

// A confirmation dialog of the program; checks its question.
HWND WaitConfirm(TRun& r, TApp& app, const std::wstring& question) {
    // Null means that no dialog came. A wrong question or button caption is counted, yet the
    // dialog is still returned, so the scenario can answer it and go on instead of leaving the
    // wizard blocked behind it.
    HWND dlg = app.WaitDialog(L"Konfirmu", kStepMs);
    if (!r.Check(dlg != nullptr, "confirmation \"Konfirmu\" shows")) return nullptr;
    r.Check(HasText(dlg, question), "it asks \"" + U(question) + "\"");
    r.Eq(Text(GetDlgItem(dlg, IDYES)), L"Jes", "its first button");
    r.Eq(Text(GetDlgItem(dlg, IDNO)), L"Ne", "its second button");
    return dlg;
}

// Hidden counts as gone, as does destroyed: a program may keep a closed window for later use.
// IsWindow comes first because the handle may have died between two looks.
bool WaitGone(HWND w, int timeoutMs = kStepMs) {
    return WaitFor([&] { return !IsWindow(w) || !IsWindowVisible(w); }, timeoutMs);
}

// The state right after the start, before any press. folder is the text the wizard should propose
// by itself; nextCaption tells what it found there: "Plu >" for a game without the translation,
// "Forigi" for one that has it. No check here stops the scenario, so one run reports every
// difference.
void ExpectStart(TRun& r, const TWizard& wz, const std::wstring& folder, const std::wstring& nextCaption) {
    r.Eq(wz.Page(), kFolderPage, "folder page first");
    r.Eq(Text(wz["MainCaption"]), r.S("maincaption"), "folder page caption");
    r.Eq(Text(wz["SubCaption"]), r.S("subcaption"), "folder page subcaption");
    r.Eq(Text(wz["Description"]), r.S("description"), "folder page description");
    r.Eq(Text(wz["GamePathEdit"]), folder, "folder box shows the registry's folder");
    r.Check(Enabled(wz["GamePathEdit"]), "folder box enabled");
    r.Eq(Text(wz["Button2"]), nextCaption, "next button caption");
    r.Check(Enabled(wz["Button2"]), "next button enabled");
    r.Check(!Visible(wz["Button4"]), "back button hidden");
    r.Check(Visible(wz["Button5"]) && Enabled(wz["Button5"]), "help button shown");
    r.Eq(Text(wz["Button3"]), L"Nuligo", "cancel button caption");
    r.Eq(Text(wz["Button1"]), L"Observo", "browse button caption");
}

// Call it once the finish page shows. description is what differs between the outcomes: the
// settings hold separate texts for an install, a removal and a cancelled install, while the
// buttons must look the same after each of them.
void ExpectFinish(TRun& r, const TWizard& wz, const std::wstring& description) {
    r.Eq(Text(wz["Button2"]), L"Fini!", "next button reads Fini!");
    r.Check(Enabled(wz["Button2"]), "Fini! enabled");
    r.Check(!Visible(wz["Button3"]), "cancel button hidden");
    r.Check(!Visible(wz["Button4"]) && !Visible(wz["Button5"]), "back and help buttons hidden");
    r.Eq(Text(wz["FinishDescription"]), description, "finish text");
    r.Eq(Text(wz["FinishCaption"]), r.S("finishcaption"), "finish caption");
}

// WaitExit gives -1 when the time runs out, so one comparison with 0 covers both a wrong exit
// status and a program that does not end.
void EndWithFini(TRun& r, TApp& app, const TWizard& wz) {
    PressButton(r, wz["Button2"], "Fini!");
    r.Eq(app.WaitExit(kStepMs), 0, "program ends with status 0");
}

// Told from a's side: "extra" is in a but not in b, "missing" is in b but not in a. The first pass
// cannot see entries that a lacks, hence the second. It stops at the first difference, and an
// empty result means the trees are equal.
std::string TreeDiff(const std::map<std::wstring, std::string>& a, const std::map<std::wstring, std::string>& b) {
    for (const auto& [path, content] : a) {
        auto it = b.find(path);
        if (it == b.end()) return "extra " + U(path);
        if (it->second != content) return "changed " + U(path);
    }
    for (const auto& [path, content] : b)
        if (!a.count(path)) return "missing " + U(path);
    return {};
}

// Compares the whole tree with the untouched copy, so a leftover file fails the check as surely as
// a changed or a lost one.
void ExpectOriginal(TRun& r, const std::wstring& game) {
    std::string diff = TreeDiff(Tree(game), Tree(r.cfg.Get("original")));
    r.Check(diff.empty(), "game folder as it was before" + (diff.empty() ? "" : ": " + diff));
}

void ExpectFile(TRun& r, const std::wstring& path, const std::wstring& sameAs, const std::string& what) {
    std::string a, b;
    // A file that cannot be read fails the check, the reference included. Without the two read
    // results, two unreadable files would compare as equal empty texts.
    bool ok = ReadFile(path, a) && ReadFile(sameAs, b) && a == b;
    r.Check(ok, what);
}

// Holds after an install and also after a refused removal, where it shows that nothing was
// touched. lingvo.cfg must have the payload's bytes while lingvo.cfg.orig has those of the game's
// own lingvo.cfg: the original is set aside, not lost. stelvojo.ini stands for the files an
// install leaves alone.
void ExpectInstalled(TRun& r, const std::wstring& game) {
    std::wstring payload = r.cfg.Get("payload"), original = r.cfg.Get("original");
    ExpectFile(r, game + L"\\datumoj\\tekstoj\\esperanto.txt", payload + L"\\datumoj\\tekstoj\\esperanto.txt",
               "dialogues installed");
    ExpectFile(r, game + L"\\datumoj\\tekstoj\\menuoj-eo.txt", payload + L"\\datumoj\\tekstoj\\menuoj-eo.txt",
               "menus installed");
    ExpectFile(r, game + L"\\datumoj\\tiparoj\\eo-literoj.txt", payload + L"\\datumoj\\tiparoj\\eo-literoj.txt",
               "font letters installed");
    ExpectFile(r, game + L"\\lingvo.cfg", payload + L"\\lingvo.cfg", "language switched");
    ExpectFile(r, game + L"\\lingvo.cfg.orig", original + L"\\lingvo.cfg", "original language file kept");
    ExpectFile(r, game + L"\\forigo.velka", r.cfg.Get("forigo"), "uninstall archive in place");
    r.Check(!Exists(game + L"\\lingvo.cfg.nova"), "no staging file left");
    ExpectFile(r, game + L"\\stelvojo.ini", original + L"\\stelvojo.ini", "game files untouched");
}

void ExpectNoMarkers(TRun& r) {
    WIN32_FIND_DATAW fd;
    // The planted DLLs write their marker beside themselves, which is the program's folder. One
    // match is enough to fail, and its name tells which DLL was loaded.
    std::wstring pattern = r.cfg.Get("app") + L"\\*.loaded";
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    std::string found;
    // With no match there is no search handle to close and found stays empty, which is the passing
    // case.
    if (h != INVALID_HANDLE_VALUE) {
        found = U(fd.cFileName);
        FindClose(h);
    }
    r.Check(found.empty(), "no DLL planted beside the program was loaded" + (found.empty() ? "" : ": " + found));
}

bool UrlLogged(const std::wstring& log, const std::string& url) {
    std::string text;
    // The empty test is needed because find gives 0 for an empty text in any content, so a url
    // absent from CONFIG would count as logged. A log that does not exist yet gives false, and the
    // callers poll again.
    return !url.empty() && ReadFile(log, text) && text.find(url) != std::string::npos;
}

// --- Scenarios ---

void NoPackage(TRun& r) {
    TApp app;
    // Started in the folder that does hold a package: only the program's own folder counts.
    if (!r.Check(app.Start(Exe(r.cfg.Get("nopkg")), r.cfg.Get("app")), "program without package starts")) return;
    // This box is the first window of the process, hence the start limit.
    HWND box = app.WaitDialog(L"Eraro!", kStartMs);
    if (!r.Check(box != nullptr, "error box \"Eraro!\" shows")) return;
    // The message is read from the box's control 0xFFFF, here and in the other message boxes.
    r.Eq(Text(GetDlgItem(box, 0xFFFF)), W("Arkivo kun datumoj ne estas trovita!"), "its text");
    // Asked once, without a wait, while the box is still open: the wizard must not have been shown
    // before the package was looked for.
    r.Check(app.TopWindow(win32ids::FormClass) == nullptr, "no wizard window behind it");
    r.shots.Take("00-no-package");
    PressButton(r, GetDlgItem(box, IDOK), "OK");
    r.Eq(app.WaitExit(kStepMs), 1, "program ends with status 1");
}

HWND Focus(HWND w) {
    // GetFocus answers for the caller's own thread only, and the wizard runs in another process.
    // GetGUIThreadInfo reads the focus of the thread that owns w; it fails unless cbSize is set.
    // Null also stands for a thread in which no window has the focus.
    GUITHREADINFO gi{};
    gi.cbSize = sizeof gi;
    return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gi) ? gi.hwndFocus : nullptr;
}

// Posted and not sent, so the key passes through the program's message loop as a typed one does; a
// sent message would go straight to the window procedure. The 1 is the repeat count in lParam.
void Key(HWND w, WPARAM key) { PostMessageW(w, WM_KEYDOWN, key, 1); }

// Tab walks the controls in their tab order, Escape does nothing (no button
// is the cancel button) and Enter presses the button that has the focus.
void Keyboard(TRun& r, TApp& app, const TWizard& wz) {
    // Begins and ends with Button2, so five Tabs show both the order and that it closes into a
    // ring.
    const char* order[] = {"Button2", "Button3", "Button5", "GamePathEdit", "Button1", "Button2"};
    // The window may be visible a moment before the focus is set, so even the starting point is
    // waited for.
    r.Check(WaitFor([&] { return Focus(wz.main) == wz[order[0]]; }, kStepMs), "the next button has the focus first");
    for (size_t i = 1; i < std::size(order); ++i) {
        // The key goes to the control that has the focus at that moment. The wait below is what
        // makes the next turn start from the right one.
        Key(Focus(wz.main), VK_TAB);
        r.Check(WaitFor([&] { return Focus(wz.main) == wz[order[i]]; }, kStepMs),
                std::string("Tab moves the focus to ") + order[i]);
    }
    Key(Focus(wz.main), VK_ESCAPE);
    // Nothing is expected to change, so there is no condition to wait for. The pause gives a wrong
    // reaction time to show before the check.
    Sleep(300);
    r.Check(app.Running() && Visible(wz.main) && wz.Page() == kFolderPage, "Escape does nothing");
    // The ring ended on Button2, so two Tabs lead over Button3 to Button5.
    for (int i = 0; i < 2; ++i) Key(Focus(wz.main), VK_TAB);
    r.Check(WaitFor([&] { return Focus(wz.main) == wz["Button5"]; }, kStepMs), "the focus on the help button");
    Key(Focus(wz.main), VK_RETURN);
    std::wstring caption = L"Pri la programo";
    HWND about = app.WaitTopWindow(win32ids::FormClass, &caption, kStepMs);
    if (r.Check(about != nullptr, "Enter presses the help button")) {
        // The command a click on the close box produces, so the About box is tried here by its
        // frame and later, in Install, by its button.
        PostMessageW(about, WM_SYSCOMMAND, SC_CLOSE, 0);
        r.Check(WaitGone(about), "the close box closes the About box");
        // Needed before Keyboard returns as well: Install presses the help button next, and Click
        // refuses a button whose window is disabled.
        r.Check(WaitFor([&] { return Enabled(wz.main); }, kStepMs), "main window enabled again");
    }
}

void BadPackage(TRun& r) {
    TApp app;
    if (!r.Check(app.Start(Exe(r.cfg.Get("badapp")), r.cfg.Get("nopkg")), "program with a damaged package starts"))
        return;
    HWND box = app.WaitDialog(L"Velka Instalilo", kStartMs);
    if (!r.Check(box != nullptr, "error box captioned with the application title")) return;
    std::wstring text = Text(GetDlgItem(box, 0xFFFF));
    // Only the package's file name is required; the rest of the text may vary with the damage and
    // goes to the log with the check.
    r.Check(text.find(L"datumoj.velka") != std::wstring::npos, "it names the package: \"" + U(text) + "\"");
    r.Check(app.TopWindow(win32ids::FormClass) == nullptr, "no wizard window behind it");
    r.shots.Take("00-damaged-package");
    PressButton(r, GetDlgItem(box, IDOK), "OK");
    r.Eq(app.WaitExit(kStepMs), 1, "program ends with status 1");
}

// Goes through the whole install once, with the About box and the way back from the readme on the
// way. It leaves the translation in the game folder, and Removal expects it there: its first page
// must offer "Forigi".
void Install(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("app"), wz)) return;
    std::wstring game = r.cfg.Get("game");
    ExpectStart(r, wz, game, L"Plu >");
    r.shots.Take("01-folder-page");
    Keyboard(r, app, wz);

    // The About box, modal over the main window.
    PressButton(r, wz["Button5"], "help");
    std::wstring aboutCaption = L"Pri la programo";
    HWND about = app.WaitTopWindow(win32ids::FormClass, &aboutCaption, kStepMs);
    if (r.Check(about != nullptr, "About box shows")) {
        r.Check(!Enabled(wz.main), "main window disabled under it");
        // Here a refused click is the pass: the button itself may look enabled, but its top-level
        // window is disabled and a user could not reach it.
        r.Check(!Click(wz["Button2"]), "next button out of reach meanwhile");
        r.Eq(Text(Control(about, "Label1")), L"Velka Instalilo", "About title");
        r.Eq(Text(Control(about, "Label3")), L"Versio 1.1", "About version");
        r.Check(Text(Control(about, "LinkLabel2")).find(L"Jutub-kanalo") != std::wstring::npos, "video link text");
        r.shots.Take("05-about");
        std::wstring log = r.cfg.Get("urls");
        ClickLink(Control(about, "LinkLabel4"));
        // The link is handed to another program, so its entry in the log comes some time after the
        // click. The log is read again on each poll.
        r.Check(WaitFor([&] { return UrlLogged(log, U(r.cfg.Get("website"))); }, kStepMs),
                "website link opened in the browser");
        ClickLink(Control(about, "LinkLabel1"));
        r.Check(WaitFor([&] { return UrlLogged(log, U(r.cfg.Get("mail"))); }, kStepMs), "e-mail link handed on");
        r.Check(Visible(about), "About box still open after the links");
        PressButton(r, Control(about, "Button1"), "Fermi");
        r.Check(WaitGone(about), "About box closes");
        r.Check(WaitFor([&] { return Enabled(wz.main); }, kStepMs), "main window enabled again");
    }

    // Readme, back, readme again.
    if (GoTo(r, wz, kReadmePage)) {
        std::string readme;
        ReadFile(r.cfg.Get("readme"), readme);
        // TextAsMemo brings the file into the form the memo holds, without a byte-order mark and
        // with CR LF between lines. Otherwise a readme with bare LF would differ in every line
        // end.
        r.Eq(Text(wz["ReadmeMemo"]), TextAsMemo(readme), "readme text in the memo");
        r.Eq(Text(wz["ReadmeCaption"]), r.S("readmecaption"), "readme caption");
        r.Check(Visible(wz["Button4"]), "back button shown");
        r.Eq(Text(wz["Button4"]), L"< Reen", "back button caption");
        r.shots.Take("02-readme-page");
    }
    PressButton(r, wz["Button4"], "back");
    // Where back leads is worked out from the table, as pages hidden by the settings are passed
    // over in this direction too.
    WaitPage(r, wz, PageFrom(r, kReadmePage, -1));
    r.Check(WaitFor([&] { return !Visible(wz["Button4"]); }, kStepMs), "back button hidden again");
    // Back to the readme page, so that the install is started by someone who has been back and
    // forth.
    GoTo(r, wz, kReadmePage);

    StartInstall(r, wz);
    // The progress page is not waited for: a quick run may be over between two polls, and the
    // check would then fail although all went well. The limit covers a whole run, hence 60 s in
    // place of kStepMs.
    if (WaitPage(r, wz, kFinishPage, 60000)) {
        ExpectFinish(r, wz, r.S("finishdescription"));
        HWND bar = wz["InstallProgressBar"];
        // The bar and the captions of the progress page are read after the wizard has left it; the
        // controls keep their state while their sheet is hidden.
        r.Eq(ProgressPos(bar), ProgressMax(bar), "progress bar at its end");
        r.Eq(Text(wz["InstallCaption"]), r.S("installcaption"), "progress page caption");
        r.shots.Take("04-finish-page");
        Sleep(2500);  // past the animation's 45 ticks
        r.shots.Take("04-finish-page-end");
    }
    EndWithFini(r, app, wz);
    // Files are compared after the program has ended, so nothing can still be writing to them.
    ExpectInstalled(r, game);
    ExpectNoMarkers(r);
}

// Needs a game folder that holds the translation, as Install leaves it. Three refusals come first
// and must change nothing; then the fourth question is answered with "Jes" and the folder must
// match the original again.
void Removal(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("app"), wz)) return;
    std::wstring game = r.cfg.Get("game");
    ExpectStart(r, wz, game, L"Forigi");
    const std::wstring question = W("Ĉu vi certe volas forigi la tradukon\r\nkaj revenigi la ludon al defaŭlta stato?");

    // "Ne", Escape and the close box all refuse.
    struct Refusal {
        const char* name;
        // Gets the open question and answers it in its own way. The answers only post, so the loop
        // waits for the dialog to go afterwards.
        std::function<void(HWND)> answer;
    };
    std::vector<Refusal> refusals = {
        {"Ne", [&](HWND d) { PressButton(r, GetDlgItem(d, IDNO), "Ne"); }},
        {"Escape", [](HWND d) { PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"close box", [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (size_t i = 0; i < refusals.size(); ++i) {
        PressButton(r, wz["Button2"], "Forigi");
        HWND dlg = WaitConfirm(r, app, question);
        if (!dlg) return;
        // The modal state and the picture are the same for the three questions, so they are taken
        // once.
        if (i == 0) {
            r.Check(!Enabled(wz.main), "main window disabled under the question");
            r.shots.Take("06-confirm-removal");
        }
        refusals[i].answer(dlg);
        r.Check(WaitGone(dlg), std::string(refusals[i].name) + " closes the question");
        r.Eq(wz.Page(), kFolderPage, std::string("after ") + refusals[i].name + " still on the folder page");
        r.Eq(Text(wz["Button2"]), L"Forigi", "next button still reads Forigi");
        // Compared after each refusal, so a removal that starts in spite of one is told under the
        // refusal that let it through.
        ExpectInstalled(r, game);
    }

    PressButton(r, wz["Button2"], "Forigi");
    HWND dlg = WaitConfirm(r, app, question);
    if (!dlg) return;
    PressButton(r, GetDlgItem(dlg, IDYES), "Jes");
    if (WaitPage(r, wz, kFinishPage, 60000)) {
        ExpectFinish(r, wz, r.S("uninstalldescription"));
        r.Eq(Text(wz["InstallCaption"]), r.S("uninstallcaption"), "progress page caption of a removal");
        r.Eq(Text(wz["InstallSubcaption"]), r.S("uninstallsubcaption"), "progress page subcaption of a removal");
        r.shots.Take("07-removal-finish");
    }
    EndWithFini(r, app, wz);
    // Stricter than the check after an install: the whole tree must match, so the archive, the
    // kept original and the added folders have to be gone.
    ExpectOriginal(r, game);
    ExpectNoMarkers(r);
}

// Picks a folder in the system's folder picker: false when it did not show.
bool PickFolder(TRun& r, TApp& app, const TWizard& wz, const std::wstring* folder, const char* shot = nullptr) {
    PressButton(r, wz["Button1"], "Observo");
    HWND picker = nullptr;
    // The picker is known by its control 1152, the one that takes the path below, and not by its
    // caption, which this code does not set or know.
    WaitFor([&] { return (picker = app.DialogWithControl(1152)) != nullptr; }, kStepMs);
    if (!r.Check(picker != nullptr, "folder picker shows")) return false;
    if (shot) r.shots.Take(shot);
    // Without a folder the picker is cancelled. That is how CancelledInstall shows that a
    // cancelled pick leaves the folder box alone.
    if (folder) {
        SetText(ControlById(picker, 1152), *folder);
        PressButton(r, GetDlgItem(picker, IDOK), "Open");
    } else {
        PressButton(r, GetDlgItem(picker, IDCANCEL), "Cancel");
    }
    // True says that the picker closed, not that the folder was accepted: a refusal shows itself
    // in a warning box or in the wizard's controls, which the caller checks.
    return r.Check(WaitGone(picker), "folder picker closes");
}

// Waits until a run has gone past the extracts (line 12 of the slow script).
bool WaitRunning(TRun& r, const TWizard& wz) {
    HWND bar = wz["InstallProgressBar"];
    // Tested with >= because the bar may pass several lines between two polls. Used with the slow
    // script, which leaves enough lines after this one to press cancel or close during the run.
    bool ok = WaitFor([&] { return ProgressPos(bar) >= 12; }, kStepMs);
    return r.Check(ok, "the run is under way (line " + std::to_string(ProgressPos(bar)) + " of " +
                           std::to_string(ProgressMax(bar)) + ")");
}

// One wizard is taken through a cancelled pick, a refused folder, an accepted one, and a run that
// is first kept and then cancelled. The install goes into game2 and not into the folder proposed
// at the start, so the picked path must be the one that counts.
void CancelledInstall(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("slowapp"), wz)) return;
    std::wstring game = r.cfg.Get("game"), game2 = r.cfg.Get("game2"), notGame = r.cfg.Get("notgame");
    ExpectStart(r, wz, game, L"Plu >");

    PickFolder(r, app, wz, nullptr, "08-folder-picker");
    r.Eq(Text(wz["GamePathEdit"]), game, "a cancelled pick changes nothing");

    if (PickFolder(r, app, wz, &notGame)) {
        HWND box = app.WaitDialog(L"Eraro!", kStepMs);
        if (r.Check(box != nullptr, "warning box for a folder without the game")) {
            // The text, then after an empty line every listed file, all missing there.
            std::string list, expected = "En la montrita dosierujo dosieroj de la ludo ne estis trovitaj!\r\n";
            ReadFile(r.cfg.Get("requiredlist"), list);
            // Builds one "mankas: " line for each entry of the list, in the list's order. With
            // "a.txt = 1\r\nb.txt = 2" the first turn has start 0 and end 9, finds " = " at 5 and
            // adds "a.txt"; the next start is 11, past the CR LF.
            for (size_t start = 0; start < list.size();) {
                size_t end = list.find_first_of("\r\n", start);
                // The last line may have no line end; it then reaches to the end of the text.
                if (end == std::string::npos) end = list.size();
                const std::string line = list.substr(start, end - start);
                // Lines without " = " name no file and add nothing.
                if (const size_t eq = line.find(" = "); eq != std::string::npos)
                    expected += "\r\nmankas: " + line.substr(0, eq);
                // Skips the whole run of CR and LF characters, so both kinds of line end work and
                // blank lines fall away.
                start = list.find_first_not_of("\r\n", end);
                if (start == std::string::npos) break;
            }
            r.Eq(Text(GetDlgItem(box, 0xFFFF)), W(expected), "its text names the missing files");
            r.shots.Take("09-folder-refused");
            PressButton(r, GetDlgItem(box, IDOK), "OK");
            r.Check(WaitGone(box), "warning box closes");
        }
        // The box text changes after the warning is dismissed, so it is waited for. The two button
        // and box states that follow are then read at once.
        r.Check(WaitFor([&] { return Text(wz["GamePathEdit"]) == L"Vojo de instalo"; }, kStepMs),
                "folder box back to \"Vojo de instalo\"");
        r.Check(!Enabled(wz["GamePathEdit"]), "folder box disabled");
        r.Check(!Enabled(wz["Button2"]), "next button disabled");
        r.Check(!Click(wz["Button2"]), "next button cannot be pressed");
    }

    PickFolder(r, app, wz, &game2);
    r.Check(WaitFor([&] { return Text(wz["GamePathEdit"]) == game2; }, kStepMs), "picked folder in the folder box");
    r.Check(Enabled(wz["Button2"]) && Text(wz["Button2"]) == L"Plu >", "next button enabled, \"Plu >\"");

    if (!StartInstall(r, wz) || !WaitPage(r, wz, kProgressPage)) return;
    HWND bar = wz["InstallProgressBar"];
    // The checks below describe a run in progress, so the run must have got past its first lines
    // before they are made.
    if (!WaitRunning(r, wz)) return;
    r.Check(!Enabled(wz["Button2"]), "next button disabled during the run");
    r.Check(!Visible(wz["Button4"]) && !Visible(wz["Button5"]), "back and help buttons hidden during the run");
    r.Eq(Text(wz["InstallCaption"]), r.S("installcaption"), "progress page caption");
    r.Check(
        !Text(wz["ProgressLabel"]).empty() && Text(wz["ProgressLabel"]).find_first_not_of(L' ') != std::wstring::npos,
        "progress message shown");
    r.shots.Take("03-progress-page");

    const std::wstring question = W("Ĉu vi vere volas nuligi la instaladon?");
    PressButton(r, wz["Button3"], "Nuligo");
    HWND dlg = WaitConfirm(r, app, question);
    if (!dlg) return;
    r.shots.Take("10-confirm-cancel");
    // The position is taken with the question already open. It must be the same 300 ms later, and
    // must grow again after "Ne": together these show that the run was held and not ended.
    int held = ProgressPos(bar);
    Sleep(300);
    r.Eq(ProgressPos(bar), held, "the run waits while the question is open");
    PressButton(r, GetDlgItem(dlg, IDNO), "Ne");
    r.Check(WaitGone(dlg), "Ne closes the question");
    r.Check(WaitFor([&] { return ProgressPos(bar) > held; }, kStepMs), "after Ne the install goes on");
    r.Eq(wz.Page(), kProgressPage, "still on the progress page");

    // The question has to come a second time: a refusal must not use up the cancel button.
    PressButton(r, wz["Button3"], "Nuligo");
    dlg = WaitConfirm(r, app, question);
    if (!dlg) return;
    PressButton(r, GetDlgItem(dlg, IDYES), "Jes");
    // Undoing the lines already run is part of this wait, so it gets the limit of a whole run.
    if (WaitPage(r, wz, kFinishPage, 60000)) {
        ExpectFinish(r, wz, r.S("canceldescription"));
        r.shots.Take("11-cancel-finish");
    }
    EndWithFini(r, app, wz);
    // game2 is held against the same untouched copy as the game folder, so a cancelled install may
    // leave nothing behind there either.
    ExpectOriginal(r, game2);
}

void CloseDuringRun(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("slowapp"), wz)) return;
    std::wstring game = r.cfg.Get("game");
    ExpectStart(r, wz, game, L"Plu >");
    if (!StartInstall(r, wz) || !WaitPage(r, wz, kProgressPage) || !WaitRunning(r, wz)) return;
    HWND bar = wz["InstallProgressBar"];
    // Closing during a run asks no question here, unlike the cancel button: the window must stay,
    // the run must finish, and then the program must end by itself.
    PostMessageW(wz.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Read right after the close was posted. The bar has to get past this value within the 500 ms
    // below, so the slow script must run at least one more line in that time.
    int at = ProgressPos(bar), total = ProgressMax(bar);
    Sleep(500);
    r.Check(app.Running() && Visible(wz.main), "the window stays while the run goes on");
    r.Check(ProgressPos(bar) > at, "the run goes on after the close");
    auto start = std::chrono::steady_clock::now();
    // The limit covers the whole rest of the slow script. No button is pressed any more, so status
    // 0 means that the program ended by itself.
    r.Eq(app.WaitExit(120000), 0, "the program ends once the run has ended");
    long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Information, not a check: the time depends on the machine.
    Log("  info  the rest of the run took " + std::to_string(ms) + " ms for " + std::to_string(total - at) + " lines");
    ExpectInstalled(r, game);
}

// A run that fails half-way: the error box, then the wizard as the run left it.
void ErrorInRun(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("errapp"), wz)) return;
    std::wstring game3 = r.cfg.Get("game3");
    PickFolder(r, app, wz, &game3);
    // Both conditions in one wait: the caption or the enabled state alone could still be left from
    // the folder shown before.
    r.Check(WaitFor([&] { return Text(wz["Button2"]) == L"Plu >" && Enabled(wz["Button2"]); }, kStepMs),
            "a fresh folder picked");
    StartInstall(r, wz);
    // An error during the run is told under the application title, the same caption as for a
    // damaged package, and not under "Eraro!".
    HWND box = app.WaitDialog(L"Velka Instalilo", kStepMs);
    if (!r.Check(box != nullptr, "error box captioned with the application title")) return;
    const std::string told = U(Text(GetDlgItem(box, 0xFFFF)));
    r.Check(!told.empty(), "it tells the error: \"" + told + "\"");
    const std::string restored = "La ludo estis restarigita.";
    // Tests that the message ends with the sentence. That is 26 characters, so a message of 40 is
    // compared from position 14. The strict > asks for an error text in front of it and keeps the
    // subtraction from wrapping below zero.
    r.Check(
        told.size() > restored.size() && told.compare(told.size() - restored.size(), restored.size(), restored) == 0,
        "and that the game was restored");
    // Compared while the error box is still open: the files must be back before the program says
    // so.
    ExpectOriginal(r, game3);
    r.Check(!Enabled(wz.main), "main window disabled under it");
    r.shots.Take("14-error-in-run");
    PressButton(r, GetDlgItem(box, IDOK), "OK");
    r.Check(WaitGone(box), "error box closes");
    r.Eq(wz.Page(), kProgressPage, "still on the progress page");
    r.Check(!Enabled(wz["Button2"]), "next button disabled");
    r.Check(!Visible(wz["Button4"]) && !Visible(wz["Button5"]), "back and help buttons hidden");
    // The failed install still counts as running: the cancel button asks, and nothing follows.
    PressButton(r, wz["Button3"], "Nuligo");
    HWND dlg = WaitConfirm(r, app, W("Ĉu vi vere volas nuligi la instaladon?"));
    if (dlg) {
        PressButton(r, GetDlgItem(dlg, IDYES), "Jes");
        r.Check(WaitGone(dlg), "the question closes");
        // Nothing should follow the answer, so there is again no condition to wait for; the pause
        // gives a wrong page change time to happen.
        Sleep(300);
        r.Eq(wz.Page(), kProgressPage, "still on the progress page after Jes");
    }
    PostMessageW(wz.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    r.Eq(app.WaitExit(kStepMs), 0, "the close box ends the program");
}

void HighDpi(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("app"), wz)) return;
    SIZE s = ClientSize(wz.main);
    // 144 DPI is 1.5 times the usual 96, so 750 x 450 stands for a client area of 500 x 300. The
    // scenario needs a display set to 144 DPI and fails at any other setting.
    r.Eq(s.cx, 750, "client width at 144 DPI");
    r.Eq(s.cy, 450, "client height at 144 DPI");
    RECT b = RectInParent(wz["Button2"]);
    // Compared to the pixel, 112 wide and 38 high, because rounding while scaling shows up as an
    // edge that is one off. The message gives the rectangle found.
    r.Check(b.left == 632 && b.top == 405 && b.right == 744 && b.bottom == 443,
            "next button at 632,405-744,443 (got " + std::to_string(b.left) + "," + std::to_string(b.top) + "-" +
                std::to_string(b.right) + "," + std::to_string(b.bottom) + ")");
    r.shots.Take("12-folder-page-144dpi");
    PressButton(r, wz["Button5"], "help");
    std::wstring aboutCaption = L"Pri la programo";
    if (HWND about = app.WaitTopWindow(win32ids::FormClass, &aboutCaption, kStepMs)) {
        SIZE a = ClientSize(about);
        r.Check(a.cx == 480 && a.cy == 236, "About box 480 x 236 at 144 DPI");
        r.shots.Take("13-about-144dpi");
        PressButton(r, Control(about, "Button1"), "Fermi");
        WaitGone(about);
    }
    PostMessageW(wz.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    r.Eq(app.WaitExit(kStepMs), 0, "program ends with status 0");
}

// An install script of nothing but progress messages, each line its own
// text: the wizard keeps up with it, and what it shows at the end is what the
// last line left. Logs the time from the press of the install button to the
// finish page ("info  long script: N lines in M ms"), which the benchmark reads.
void LongScript(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("longapp"), wz)) return;
    const std::wstring game4 = r.cfg.Get("game4");
    const std::string count = U(r.cfg.Get("longlines"));
    // An absent count becomes 0 and is turned down by the next check. More than one line is needed
    // for the half-way look and the bar's range: lines / 2 must be above 0, and so must lines - 1.
    const int lines = count.empty() ? 0 : std::stoi(count);
    if (!r.Check(lines > 1, "a long script of " + count + " lines")) return;
    if (!PickFolder(r, app, wz, &game4)) return;
    r.Check(WaitFor([&] { return Text(wz["GamePathEdit"]) == game4 && Enabled(wz["Button2"]); }, kStepMs),
            "a fresh folder picked");
    HWND bar = wz["InstallProgressBar"];
    HWND label = wz["ProgressLabel"];
    if (!StartInstall(r, wz)) return;
    // Starts once the press has been posted, so the pages walked through before it are not part of
    // the time.
    const auto start = std::chrono::steady_clock::now();
    // Generous: before the wizard kept up, a line took up to 20 ms under load.
    const int timeoutMs = 30000 + lines * 50;
    // Half-way, if the run is not over before a look comes.
    bool midway = WaitFor(
        [&] { return wz.Page() == kFinishPage || (wz.Page() == kProgressPage && ProgressPos(bar) >= lines / 2); },
        timeoutMs);
    // The benchmark takes no pictures: they would load the machine while it times.
    const bool shots = r.cfg.Get("longshots") != L"0";
    // The run may have ended before the first look or since the wait returned. Then there is no
    // middle to look at, and that is not a failure.
    if (midway && wz.Page() == kProgressPage) {
        const std::wstring shown = Text(label);
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with "Linio ".
        r.Check(shown.rfind(L"Linio ", 0) == 0, "mid-run the label shows a line's message: \"" + U(shown) + "\"");
        if (shots) r.shots.Take("16-long-script-midway");
    }
    if (!WaitPage(r, wz, kFinishPage, timeoutMs)) return;
    // Includes the half-way picture when one is taken, which is why the benchmark sets "longshots"
    // to 0.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    Log("  info  long script: " + std::to_string(lines) + " lines in " + std::to_string(ms) + " ms");
    // The bar counts from 0: a script of 1000 lines has the range 999, and its last line leaves
    // the bar at 999 while the label reads "Linio 1000 el 1000".
    r.Eq(ProgressMax(bar), lines - 1, "the bar's range is the script's");
    r.Eq(ProgressPos(bar), lines - 1, "the bar shows the last line");
    const std::wstring last = W("Linio " + std::to_string(lines) + " el " + std::to_string(lines));
    r.Eq(Text(label), last, "the label shows the last line's message");
    ExpectFinish(r, wz, r.S("finishdescription"));
    if (shots) r.shots.Take("17-long-script-finish");
    EndWithFini(r, app, wz);
}

// A package that names its Steam app id: at start the wizard proposes the game
// that only the Linux side's second Steam library holds.
// A game updated after the install (run_e2e.sh installed into game5 with
// velka, then changed a listed game file and a translated one): the folder
// fails the file check, yet the wizard offers the removal, which leaves the
// updated files and the original it cannot put back, names them, and leaves
// nothing else of its own behind.
void UpdatedGame(TRun& r) {
    TApp app;
    TWizard wz;
    if (!StartWizard(r, app, r.cfg.Get("app"), wz)) return;
    const std::wstring game = r.cfg.Get("game5"), update = r.cfg.Get("update");
    if (!PickFolder(r, app, wz, &game)) return;
    // "Forigi" must be offered although the listed files no longer match: an installed translation
    // counts for more than the file check.
    r.Check(WaitFor([&] { return Text(wz["GamePathEdit"]) == game && Text(wz["Button2"]) == L"Forigi"; }, kStepMs),
            "the updated folder is offered for removal");
    // The absence of a box can be seen only by waiting for one, so a pass takes the full 500 ms.
    r.Check(app.WaitDialog(L"Eraro!", 500) == nullptr, "no warning about the game's files");
    r.shots.Take("16-updated-game-folder");
    PressButton(r, wz["Button2"], "Forigi");
    HWND dlg =
        WaitConfirm(r, app, W("Ĉu vi certe volas forigi la tradukon\r\nkaj revenigi la ludon al defaŭlta stato?"));
    if (!dlg) return;
    PressButton(r, GetDlgItem(dlg, IDYES), "Jes");
    if (WaitPage(r, wz, kFinishPage, 60000)) {
        const std::wstring text = Text(wz["FinishDescription"]);
        // Only the beginning is compared, as the names of the files left behind follow the usual
        // removal text.
        r.Check(text.rfind(r.S("uninstalldescription"), 0) == 0, "finish text of a removal");
        r.Check(text.find(L"restis: lingvo.cfg") != std::wstring::npos, "the updated translated file is named");
        r.Check(text.find(L"aliajn: lingvo.cfg.orig") != std::wstring::npos, "the original kept beside it is named");
        r.shots.Take("17-updated-game-removed");
    }
    EndWithFini(r, app, wz);
    // Compared with the update's files and not with the original ones: a removal must not
    // overwrite what the update brought.
    ExpectFile(r, game + L"\\stelvojo.ini", update + L"\\stelvojo.ini", "updated game file left");
    ExpectFile(r, game + L"\\lingvo.cfg", update + L"\\lingvo.cfg", "updated translated file left");
    const std::wstring original = r.cfg.Get("original");
    ExpectFile(r, game + L"\\lingvo.cfg.orig", original + L"\\lingvo.cfg", "the named original left as it was");
    ExpectFile(r, game + L"\\datumoj\\mapo.dat", original + L"\\datumoj\\mapo.dat", "other game files as before");
    // Traces of the install and of its removal. The last entry is the folder itself, so a removal
    // that deletes the letters file but leaves its empty folder fails.
    for (const wchar_t* gone : {L"forigo.velka", L"forigo.velka.md5", L".velko-journal", L"lingvo.cfg.nova",
                                L"datumoj\\tekstoj\\esperanto.txt", L"datumoj\\tiparoj"})
        r.Check(!Exists(game + L"\\" + gone), "nothing left of the translation: " + U(gone));
}

// Whether two files hold the same bytes, read in pieces: a game file may be
// larger than a 32-bit process can hold.
bool SameFile(const std::wstring& a, const std::wstring& b) {
    HANDLE fa = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE fb = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that does not open makes the result false and the loop is not entered.
    bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
    // Pieces of 1 MiB, so the memory needed does not grow with the file.
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        DWORD na = 0, nb = 0;
        // The leading :: picks the Windows function; drv::ReadFile, visible through the using
        // directive, would load the whole file. Unequal counts mean that one file is shorter, and
        // && keeps the bytes from being compared in that case.
        same = ::ReadFile(fa, ba.data(), DWORD(ba.size()), &na, nullptr) &&
               ::ReadFile(fb, bb.data(), DWORD(bb.size()), &nb, nullptr) && na == nb &&
               std::equal(ba.begin(), ba.begin() + na, bb.begin());
        // At the end of both files the reads succeed with 0 bytes, so same is still true here. A
        // file of 1.5 MiB takes a full piece, a half piece and this empty one.
        if (na == 0) break;
    }
    // Closed one by one, since one file may have opened and the other not.
    if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
    if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
    return same;
}

// A package whose script patches a game file (filepatch): after the install
// the file holds the translation's bytes, after the removal the game's own.
// Logs each run's time from the press that starts it to the finish page
// ("info  patch install: N ms", "info  patch removal: N ms"), which the patch
// benchmark reads.
void PatchedGame(TRun& r) {
    const std::wstring game = r.cfg.Get("patchgame"), file = game + L"\\" + r.cfg.Get("patchtarget");
    const std::string wait = U(r.cfg.Get("patchtimeout"));
    // A limit of its own for the run, in milliseconds, because patching a large file may take
    // longer than the usual 60 s.
    const int timeoutMs = wait.empty() ? 60000 : std::stoi(wait);
    // The removal works on what the install of the first turn left, so the order is fixed. A
    // return in the first turn skips the second, which would have nothing to remove.
    for (const bool removal : {false, true}) {
        const std::string run = removal ? "removal" : "install";
        // A new process for each turn: the wizard has to recognise the installed translation from
        // the folder and not from its memory.
        TApp app;
        TWizard wz;
        if (!StartWizard(r, app, r.cfg.Get("patchapp"), wz) || !PickFolder(r, app, wz, &game)) return;
        const std::wstring next = removal ? L"Forigi" : L"Plu >";
        if (!r.Check(WaitFor([&] { return Text(wz["GamePathEdit"]) == game && Text(wz["Button2"]) == next; }, kStepMs),
                     "the folder is offered for the " + run))
            return;
        if (removal) {
            PressButton(r, wz["Button2"], "Forigi");
            HWND dlg = WaitConfirm(
                r, app, W("Ĉu vi certe volas forigi la tradukon\r\nkaj revenigi la ludon al defaŭlta stato?"));
            if (!dlg || !PressButton(r, GetDlgItem(dlg, IDYES), "Jes")) return;
        } else if (!StartInstall(r, wz)) {
            return;
        }
        // For a removal the clock starts after "Jes", so the time for the question to come up and
        // be checked is not counted.
        const auto start = std::chrono::steady_clock::now();
        if (!WaitPage(r, wz, kFinishPage, timeoutMs)) return;
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        Log("  info  patch " + run + ": " + std::to_string(ms) + " ms");
        ExpectFinish(r, wz, r.S(removal ? "uninstalldescription" : "finishdescription"));
        EndWithFini(r, app, wz);
        r.Check(SameFile(file, r.cfg.Get(removal ? "unpatched" : "patched")),
                removal ? "the game's own file back after the removal" : "the patched file after the install");
        // With removal false the archive must exist, with removal true it must not; != says both.
        r.Check(Exists(game + L"\\forigo.velka") != removal,
                "the uninstall archive " + std::string(removal ? "gone" : "in place"));
    }
}

void StoreFolder(TRun& r) {
    const std::wstring home = r.cfg.Get("linuxhome");
    // A child process takes its environment from the driver when it is created, so HOME has to be
    // set before the start. It points the wizard to the home folder whose Steam libraries it is to
    // search.
    SetEnvironmentVariableW(L"HOME", home.c_str());
    TApp app;
    TWizard wz;
    const bool started = StartWizard(r, app, r.cfg.Get("storeapp"), wz);
    // The running wizard keeps its own copy, so the variable can go at once. Done before the
    // result is looked at, so a failed start does not leave it set for the scenarios that follow.
    SetEnvironmentVariableW(L"HOME", nullptr);
    if (!started) return;
    // Nothing has been picked yet, so the folder in the box must come from the wizard's own
    // search.
    ExpectStart(r, wz, r.cfg.Get("storegame"), L"Plu >");
    r.shots.Take("15-folder-from-steam");
    PostMessageW(wz.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    r.Eq(app.WaitExit(kStepMs), 0, "program ends with status 0");
}

// Scenario names as given on the command line. They run in the order of the arguments, not of this
// table, and some need what an earlier one left. A new scenario also has to be added to the usage
// text in wmain, which is written out separately.
const std::map<std::string, void (*)(TRun&)> kScenarios = {
    {"nopackage", NoPackage},     {"badpackage", BadPackage},   {"install", Install},     {"removal", Removal},
    {"cancel", CancelledInstall}, {"closerun", CloseDuringRun}, {"errorrun", ErrorInRun}, {"store", StoreFolder},
    {"hidpi", HighDpi},           {"longscript", LongScript},   {"update", UpdatedGame},  {"patch", PatchedGame},
};

}  // namespace

// CONFIG is read first because it names the settings file and the picture folder; then the named
// scenarios run one after another on the same TRun.
int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        Log("usage: wizard_driver.exe CONFIG SCENARIO...   scenarios: nopackage badpackage install removal cancel "
            "closerun errorrun store longscript update patch hidpi");
        // 100 stands for a run that could not be carried out. The count of failed checks is capped
        // at 99, so the two cannot be mixed up.
        return 100;
    }
    TRun r;
    std::string text;
    if (!ReadFile(argv[1], text)) {
        Log("wizard_driver: cannot read " + U(argv[1]));
        return 100;
    }
    r.cfg.values = ParseSettings(text);
    std::string settings;
    if (!ReadFile(r.cfg.Get("settings"), settings)) {
        Log("wizard_driver: cannot read the settings " + U(r.cfg.Get("settings")));
        return 100;
    }
    r.settings = ParseSettings(settings);
    r.shots = TShots(r.cfg.Get("shots"));
    for (int i = 2; i < argc; ++i) {
        std::string name = U(argv[i]);
        auto it = kScenarios.find(name);
        if (it == kScenarios.end()) {
            Log("wizard_driver: no scenario " + name);
            // Names are looked up as they come, so the scenarios before an unknown one have
            // already run and their results are in the log.
            return 100;
        }
        Log("scenario " + name);
        // The counter runs on over the scenarios, so a scenario has passed when it added nothing
        // to it.
        int before = r.checks.Failures();
        it->second(r);
        Log(std::string(r.checks.Failures() == before ? "PASS  " : "FAIL  ") + name);
    }
    Log(std::to_string(r.checks.Failures()) + " failed checks");
    // 250 failed checks still end with 99; the line logged above has the true number.
    return std::min(r.checks.Failures(), 99);
}
