#include "wizard/MainUnit.h"

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Journal.h"
#include "engine/ScriptRun.h"
#include "engine/SettingsKeys.h"
#include "engine/UserTexts.h"
#include "engine/Velko.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "ui/ControlsRunView.h"
#include "wizard/AboutUnit.h"
#include "wizard/WizardTexts.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr const char* kPackageName = "\\datumoj.velka";
constexpr size_t kRefusedFilesShown = 10;

// The finish animation: the strip moves this far per tick and stops once past the end.
constexpr int kFilmetoStep = 15;
// Compared with Left after the step: a strip at 570 moves to 585, which is past 580, and the timer
// stops.
constexpr int kFilmetoLastLeft = 580;

const TFont kWindowFont{"Tahoma", 11, false, charsetDefault};
const TFont kCaptionFont{"Tahoma", 19, true, charsetDefault};
const TFont kSubcaptionFont{"Tahoma", 15, false, charsetDefault};
const TFont kReadmeFont{"Tahoma", 11, false, charsetRussian};

void Place(TControl& c, TWinControl& parent, int left, int top, int width, int height) {
    c.SetBounds(left, top, width, height);
    c.SetParent(&parent);
}

// After a removal's own text: the files it left because a game update had
// replaced them, then the originals it could not put back over them, up to
// five of each by name.
std::string NamesText(const std::string& lead, const std::vector<std::string>& names) {
    constexpr size_t kShown = 5;
    if (names.empty()) return {};
    std::string text = "\r\n\r\n" + lead;
    for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kShown) text += " " + texts::AndMore(names.size() - kShown);
    return text;
}

std::string KeptFilesText(const std::vector<std::string>& kept, const std::vector<std::string>& left) {
    return NamesText(texts::KeptFiles, kept) + NamesText(texts::LeftOriginals, left);
}

// The warning's text, then after an empty line the first files that made the
// check fail and how many more there are.
std::string FolderRefusedText(const TInstallDirReport& report) {
    std::vector<std::string> lines;
    size_t bad = 0;
    for (const TRequiredFileResult& f : report.Files) {
        if (f.State == TRequiredFileState::Match) continue;
        if (++bad > kRefusedFilesShown) continue;
        const std::string name = f.Entry.File.empty() ? texts::LineWithoutFile : f.Entry.File;
        lines.push_back((f.State == TRequiredFileState::Missing ? texts::FileMissing : texts::FileDiffers) + name);
    }
    std::string text = texts::FolderRefused;
    if (lines.empty()) return text;
    text += "\r\n";
    for (const std::string& l : lines) text += "\r\n" + l;
    if (bad > kRefusedFilesShown) text += "\r\n" + texts::AndMore(bad - kRefusedFilesShown);
    return text;
}

}  // namespace

TMainForm::TMainForm(TComponent* owner, std::string programFolder)
    : TForm(owner, "MainForm"), programFolder_(std::move(programFolder)) {
    // Handlers reach the window through MainForm, also from inside FormCreate.
    MainForm = this;

    SetCaption(texts::ApplicationTitle);
    SetClientSize(500, 300);
    SetBorderStyle(TFormBorderStyle::Single);
    SetPosition(TFormPosition::ScreenCenter);
    SetColor(clBtnFace);
    SetFont(kWindowFont);

    Button2.SetCaption(texts::Next);
    Button2.SetEnabled(false);
    Button2.SetTabOrder(0);
    Place(Button2, *this, 421, 270, 75, 25);
    Button3.SetCaption(texts::Cancel);
    Button3.SetTabOrder(1);
    Place(Button3, *this, 3, 270, 75, 25);
    Button4.SetCaption(texts::Back);
    Button4.SetVisible(false);
    Button4.SetTabOrder(2);
    Place(Button4, *this, 345, 270, 75, 25);
    Button5.SetCaption(texts::Help);
    Button5.SetTabOrder(3);
    Place(Button5, *this, 79, 270, 25, 25);
    PageControl1.SetTabOrder(4);
    Place(PageControl1, *this, -5, -5, 510, 272);

    SelectGameDirDialog.SetPickFolders(true);

    // A page fills the page control inside its 4-pixel border, so with the
    // control 5 pixels out of sight the page starts one pixel left of the
    // client area and the covers at x 1 line up with it.
    // Every page: the cover and the page's text, the page's own controls
    // under the header, the header, then the inputs that lie over it all.
    for (int i = 0; i < kPageCount; ++i) BuildPage(i);

    Bevel1.SetShape(TBevelShape::Frame);
    Place(Bevel1, TabSheet1, 10, 130, 483, 50);

    ReadmeMemo.SetColor(clWhite);
    ReadmeMemo.SetReadOnly(true);
    ReadmeMemo.SetScrollBars(TScrollStyle::Vertical);
    ReadmeMemo.SetWordWrap(true);
    ReadmeMemo.SetFont(kReadmeFont);
    ReadmeMemo.SetTabOrder(0);
    Place(ReadmeMemo, TabSheet2, 0, 77, 500, 186);

    ProgressLabel.SetCaption(std::string(35, ' '));
    Place(ProgressLabel, TabSheet3, 18, 128, 0, 0);
    InstallProgressBar.SetTabOrder(0);
    Place(InstallProgressBar, TabSheet3, 17, 147, 468, 17);

    for (int i = 0; i < kPageCount; ++i) BuildHeader(i);

    GamePathEdit.SetReadOnly(true);
    GamePathEdit.SetEnabled(false);
    GamePathEdit.SetText(texts::NoFolder);
    GamePathEdit.SetTabOrder(1);
    Place(GamePathEdit, TabSheet1, 20, 145, 382, 21);
    Button1.SetCaption(texts::Browse);
    Button1.SetTabOrder(2);
    Place(Button1, TabSheet1, 408, 144, 75, 25);

    FilmetoTimer.SetEnabled(false);
    FilmetoTimer.SetInterval(50);

    OnCreate = [this](TObject* s) { FormCreate(s); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    Button3.OnClick = [this](TObject* s) { Button3Click(s); };
    Button4.OnClick = [this](TObject* s) { Button4Click(s); };
    Button5.OnClick = [this](TObject* s) { Button5Click(s); };
    FilmetoTimer.OnTimer = [this](TObject* s) { FilmetoTimerTimer(s); };
}

TMainForm::~TMainForm() {
    // Clears the global only if it still points to this window.
    if (MainForm == this) MainForm = nullptr;
}

template <class T>
T& TMainForm::Part(const char* name) const {
    auto* part = dynamic_cast<T*>(FindComponent(name));
    if (!part) throw std::logic_error(std::string("the page table names no such control: ") + name);
    return *part;
}

void TMainForm::BuildPage(int index) {
    const TWizardPage& p = kWizardPages[index];
    TTabSheet& sheet = Part<TTabSheet>(p.Sheet);
    sheet.SetTabVisible(false);
    Place(sheet, PageControl1, 4, 4, 502, 264);
    if (p.Cover) Place(Part<TImage>(p.Cover), sheet, 1, 80, 500, 185);
    if (p.Text) {
        TLabel& text = Part<TLabel>(p.Text);
        text.SetAutoSize(false);
        text.SetWordWrap(true);
        const TPageBounds& b = p.TextBounds;
        Place(text, sheet, b.Left, b.Top, b.Width, b.Height);
    }
}

// The white band at the top of every page, with its caption, subcaption and logo.
void TMainForm::BuildHeader(int index) {
    const TWizardPage& p = kWizardPages[index];
    TPanel& band = Part<TPanel>(p.Band);
    band.SetColor(clWhite);
    band.SetParentBackground(false);
    band.SetBevelOuter(TBevelCut::None);
    band.SetBevelKind(TBevelKind::Soft);
    band.SetTabOrder(p.BandTabOrder);
    Place(band, Part<TTabSheet>(p.Sheet), -4, -6, 610, 87);

    TLabel& caption = Part<TLabel>(p.Caption);
    caption.SetFont(kCaptionFont);
    Place(caption, band, 18, 19, 0, 0);
    TImage& logo = Part<TImage>(p.Logo);
    logo.SetBounds(367, 11, 128, 64);
    logo.SetParent(&band);
    TLabel& subcaption = Part<TLabel>(p.Subcaption);
    subcaption.SetFont(kSubcaptionFont);
    Place(subcaption, band, 20, 46, 0, 0);
}

void TMainForm::ShowPage(int index) {
    PageControl1.SetActivePageIndex(index);
    Button4.SetVisible(kWizardPages[index].Back);
}

void TMainForm::EnterPage(int index) {
    if (const char* memo = kWizardPages[index].ReadmeMemo) {
        if (Velko->Readme)
            Part<TMemo>(memo).SetLines(*Velko->Readme);
        else
            Part<TMemo>(memo).SetText({});
    }
    ShowPage(index);
}

void TMainForm::GoOn(int step) {
    const int to =
        NeighbourPage(PageControl1.ActivePageIndex(), step, [this](const char* key) { return Setting(key).empty(); });
    if (to < 0) return;
    if (kWizardPages[to].Role == TPageRole::Run)
        InstallRun();
    else
        EnterPage(to);
}

void TMainForm::SetTexts(int index, const TPageTexts& keys, const std::string& suffix) {
    const TWizardPage& p = kWizardPages[index];
    if (keys.Caption) Part<TLabel>(p.Caption).SetCaption(Setting(keys.Caption));
    if (keys.Subcaption) Part<TLabel>(p.Subcaption).SetCaption(Setting(keys.Subcaption));
    if (keys.Text && p.Text) Part<TLabel>(p.Text).SetCaption(Setting(keys.Text) + suffix);
}

// Reads from the open package, so it may be called only after FormCreate has created Velko.
std::string TMainForm::Setting(const char* key) const { return Velko->Options.GetValue(key); }

void TMainForm::FormCreate(TObject*) {
    ShowPage(0);
    MainPath = programFolder_.empty() ? sys::ProgramDir() : programFolder_;
    const std::string package = MainPath + kPackageName;

    if (!sys::FileExists(package)) {
        Application.ShowMessageBox(MainForm, texts::NoPackage, texts::ErrorCaption, TMsgIcon::Error, TMsgButtons::Ok);
        Application.Terminate();
        return;
    }

    // Without the installer object no page can work: show why, then end.
    try {
        Velko = std::make_unique<TVelko>(package);
    } catch (const std::exception& e) {
        Application.HandleException(e);
        Application.Terminate();
        return;
    }

    SetCaption(Setting(keys::WindowCaption));
    const bool logo = Setting(keys::Logo) == keys::True, cover = Setting(keys::Cover) == keys::True;
    for (int i = 0; i < kPageCount; ++i) {
        const TWizardPage& p = kWizardPages[i];
        SetTexts(i, p.Texts);
        if (logo) Part<TImage>(p.Logo).SetPicture(Velko->Logo);
        if (cover && p.Cover) Part<TImage>(p.Cover).SetPicture(Velko->Cover);
    }

    std::string detected = Velko->DetectPathFromReg();
    if (!detected.empty()) {
        SelectGameDirDialog.SetDefaultFolder(detected);
        PrepareInstall(detected, true);
    }
    // Where the registry gave no passing folder, a game store may know one.
    if (!Ready) {
        const std::string found = Velko->FindStoreGameDir(detected);
        if (!found.empty()) {
            SelectGameDirDialog.SetDefaultFolder(found);
            PrepareInstall(found, true);
        }
    }
    // With nothing to go on to, Enter must not land on "Nuligo" and close the window.
    if (!Button2.Enabled()) SetActiveControl(&Button1);
}

void TMainForm::PrepareInstall(const std::string& GamePath, bool Silent) {
    // What an interrupted run left is undone first, so the check sees the game as it was.
    bool usable = true;
    // One open for the recovery and the check: the folder put back is the folder checked.
    sys::TConfinedFolder folder(GamePath);
    try {
        const TRecoveryReport r = RecoverGameFolder(folder);
        std::string text;
        if (r.RolledBack) text = std::string(texts::RunInterrupted) + "\r\n" + texts::GameRestored;
        // A journal set aside, or what could not be put back past a link.
        for (const std::string& note : r.Notes) text += (text.empty() ? "" : "\r\n\r\n") + note;
        if (!text.empty())
            Application.ShowMessageBox(MainForm, text, texts::ErrorCaption, TMsgIcon::Warning, TMsgButtons::Ok);
    } catch (const std::exception& e) {
        Application.HandleException(e);
        usable = false;
    }
    TInstallDirReport report;
    if (usable && Velko->CheckInstallDir(folder, report)) {
        GamePathEdit.SetText(GamePath);
        GamePathEdit.SetEnabled(true);
        InstallDir = GamePath;
        Button2.SetEnabled(true);
        Button2.SetCaption(Velko->Uninstall ? texts::Remove : texts::Next);
        Ready = true;
        return;
    }
    Button2.SetEnabled(false);
    Ready = false;
    if (!Silent && usable)
        Application.ShowMessageBox(MainForm, FolderRefusedText(report), texts::ErrorCaption, TMsgIcon::Warning,
                                   TMsgButtons::Ok);
    GamePathEdit.SetText(texts::NoFolder);
    GamePathEdit.SetEnabled(false);
}

void TMainForm::Button1Click(TObject*) {
    if (!Velko) return;
    // Cancelling the dialog leaves a folder accepted before in force.
    if (SelectGameDirDialog.Execute()) PrepareInstall(SelectGameDirDialog.FileName(), false);
}

void TMainForm::Button2Click(TObject*) {
    if (!Velko || !Ready) return;
    const int page = PageControl1.ActivePageIndex();
    if (page < 0 || page >= kPageCount) return;
    switch (kWizardPages[page].Role) {
    case TPageRole::Folder:
        if (!Velko->Uninstall)
            GoOn(1);
        else if (Application.Confirm(texts::AskRemoval))
            RemovalRun();
        return;
    case TPageRole::Step: GoOn(1); return;
    case TPageRole::Run: return;
    case TPageRole::Finish:
        if (Finished) Close();
        return;
    }
}

void TMainForm::EnterProgressPage() {
    EnterPage(kProgressPage);
    Button2.SetEnabled(false);
    Button5.Hide();
}

void TMainForm::EnterFinishPage() {
    Button2.SetCaption(texts::Finish);
    Button2.SetEnabled(true);
    Button3.Hide();
}

bool TMainForm::ShowingErrors(TControlsRunView& view, bool install, std::vector<std::string>* kept,
                              std::vector<std::string>* left) {
    view.CancelFrom(&Cancel);
    TScriptRun run(*Velko, InstallDir, view);
    if (install) Running = true;
    try {
        if (install)
            run.Install();
        else
            run.Uninstall();
        view.Flush();
    } catch (const std::exception& e) {
        // An install that failed after its last line is no longer running.
        if (run.Outcome().Finished) {
            Running = false;
            Finished = true;
        }
        // Under the box the bar and the label show where the run stopped.
        view.Flush();
        // The run has put the folder back by now; the box says so.
        std::string text = e.what();
        if (run.Outcome().RolledBack)
            text += std::string("\r\n\r\n") + texts::GameRestored;
        else if (!run.Outcome().RestoreError.empty())
            text += "\r\n\r\n" + run.Outcome().RestoreError;
        Application.HandleException(Exception(text));
        return false;
    }
    Running = false;
    Finished = true;
    if (kept) *kept = run.Outcome().KeptFiles;
    if (left) *left = run.Outcome().LeftOriginals;
    return true;
}

void TMainForm::InstallRun() {
    EnterProgressPage();
    TControlsRunView view(InstallProgressBar, ProgressLabel, Button3, RunClock);
    if (!ShowingErrors(view, true)) return;
    if (!Finished) return;
    EnterFinishPage();
    if (Cancel) SetTexts(kFinishPage, {.Text = kWizardPages[kFinishPage].CancelText});
    EnterPage(kFinishPage);
    if (!Cancel) FilmetoTimer.SetEnabled(true);
}

void TMainForm::RemovalRun() {
    EnterProgressPage();
    SetTexts(kProgressPage, kWizardPages[kProgressPage].RemovalTexts);
    TControlsRunView view(InstallProgressBar, ProgressLabel, Button3, RunClock);
    std::vector<std::string> kept, left;
    if (!ShowingErrors(view, false, &kept, &left)) return;
    if (!Finished) return;
    EnterFinishPage();
    SetTexts(kFinishPage, kWizardPages[kFinishPage].RemovalTexts, KeptFilesText(kept, left));
    EnterPage(kFinishPage);
}

void TMainForm::Button3Click(TObject*) {
    if (Velko && Running) {
        if (Application.Confirm(texts::AskCancel)) Cancel = true;
        return;
    }
    Close();
}

void TMainForm::Button4Click(TObject*) {
    const int page = PageControl1.ActivePageIndex();
    if (page >= 0 && page < kPageCount && kWizardPages[page].Back) GoOn(-1);
}

void TMainForm::Button5Click(TObject*) { AboutForm->ShowModal(); }

// One step of the finish animation, called every 50 ms while the timer runs.
void TMainForm::FilmetoTimerTimer(TObject*) {
    if (!Velko) return;
    const TBitmap32& cover = Velko->Cover32;
    TBitmap32 frame;
    frame.SetSize(cover.Width(), cover.Height());
    // Each tick starts from a fresh copy of the cover, so nothing of the strip's earlier position
    // remains in the frame.
    frame.Draw(0, 0, cover);
    // The screen shows the picture of the tick before: repaint first, copy after.
    CoverImage3.Repaint();
    TVelkoFilmeto& strip = Velko->VelkoFilmeto;
    strip.GetFrame(frame);
    // Moved after GetFrame, so the first tick uses the strip's starting position.
    strip.Left += kFilmetoStep;
    // Stopping the timer does not end this tick: its frame is still drawn below.
    if (strip.Left > kFilmetoLastLeft) FilmetoTimer.SetEnabled(false);
    frame.DrawTo(CoverImage3.Canvas(), 0, 0);
}
