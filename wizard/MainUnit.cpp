#include "wizard/MainUnit.h"

#include <exception>
#include <string>
#include <vector>
#include <functional>

#include "engine/SettingsKeys.h"
#include "engine/UserTexts.h"
#include "engine/Velko.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "ui/ControlsRunView.h"
#include "wizard/AboutUnit.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr const char* kPackageName = "\\datumoj.velka";
constexpr const char* kErrorCaption = "Eraro!";
constexpr const char* kNoPackage = "Arkivo kun datumoj ne estas trovita!";
constexpr const char* kFolderRefused = "En la montrita dosierujo dosieroj de la ludo ne estis trovitaj!";
constexpr const char* kAskRemoval =
    "\xC4\x88u vi certe volas forigi la tradukon\r\nkaj revenigi la ludon al defa\xC5\xADlta stato?";
constexpr const char* kNoFolderText = "Vojo de instalo";
constexpr size_t kRefusedFilesShown = 10;
constexpr const char* kGameRestored = "La ludo estis restarigita.";
constexpr const char* kRunInterrupted =
    "La anta\xC5\xAD" "a instalado a\xC5\xAD forigo en \xC4\x89i tiu dosierujo estis interrompita.";
constexpr const char* kNext = "Plu >";
constexpr const char* kRemove = "Forigi";
constexpr const char* kFinish = "Fini!";

// The finish animation: the strip moves this far per tick and stops once past the end.
constexpr int kFilmetoStep = 15;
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
// replaced them, up to five by name.
std::string KeptFilesText(const std::vector<std::string>& kept) {
    constexpr size_t kShown = 5;
    if (kept.empty()) return {};
    std::string text = "\r\n\r\n\xC4\x88i tiuj dosieroj \xC5\x9D" "an\xC4\x9Di\xC4\x9Dis post la instalo kaj restis: ";
    for (size_t i = 0; i < kept.size() && i < kShown; ++i) text += (i ? ", " : "") + kept[i];
    if (kept.size() > kShown) text += " ... kaj " + std::to_string(kept.size() - kShown) + " pliaj";
    return text;
}

// The warning's text, then after an empty line the first files that made the
// check fail and how many more there are.
std::string FolderRefusedText(const TInstallDirReport& report) {
    std::vector<std::string> lines;
    size_t bad = 0;
    for (const TRequiredFileResult& f : report.Files) {
        if (f.State == TRequiredFileState::Match) continue;
        if (++bad > kRefusedFilesShown) continue;
        const std::string name = f.Entry.File.empty() ? "(linio sen dosiernomo)" : f.Entry.File;
        lines.push_back((f.State == TRequiredFileState::Missing ? "mankas: " : "malsamas: ") + name);
    }
    std::string text = kFolderRefused;
    if (lines.empty()) return text;
    text += "\r\n";
    for (const std::string& l : lines) text += "\r\n" + l;
    if (bad > kRefusedFilesShown) text += "\r\n... kaj " + std::to_string(bad - kRefusedFilesShown) + " pliaj";
    return text;
}

}  // namespace

const std::array<TWizardPage, kPageCount> TMainForm::Pages = {{
    {&TMainForm::TabSheet1, &TMainForm::Panel1, &TMainForm::MainCaption, &TMainForm::SubCaption, &TMainForm::Image1,
     &TMainForm::CoverImage, keys::MainCaption, keys::Subcaption, 0, &TMainForm::NextFromFolderPage, -1},
    {&TMainForm::TabSheet2, &TMainForm::Panel2, &TMainForm::ReadmeCaption, &TMainForm::Readmesubcaption,
     &TMainForm::Image2, nullptr, keys::ReadmeCaption, keys::ReadmeSubcaption, 1, &TMainForm::InstallRun, kFolderPage},
    {&TMainForm::TabSheet3, &TMainForm::Panel3, &TMainForm::InstallCaption, &TMainForm::InstallSubcaption,
     &TMainForm::Image3, &TMainForm::CoverImage2, keys::InstallCaption, keys::InstallSubcaption, 1, nullptr, -1},
    {&TMainForm::TabSheet4, &TMainForm::Panel4, &TMainForm::FinishCaption, &TMainForm::FinishSubcaption,
     &TMainForm::Image4, &TMainForm::CoverImage3, keys::FinishCaption, keys::FinishSubcaption, 0,
     &TMainForm::NextFromFinishPage, -1},
}};

TMainForm::TMainForm(TComponent* owner, std::string programFolder)
    : TForm(owner, "MainForm"),
      Button2(this, "Button2"),
      Button3(this, "Button3"),
      Button4(this, "Button4"),
      SelectGameDirDialog(this, "SelectGameDirDialog"),
      Button5(this, "Button5"),
      PageControl1(this, "PageControl1"),
      TabSheet1(this, "TabSheet1"),
      CoverImage(this, "CoverImage"),
      Description(this, "Description"),
      Bevel1(this, "Bevel1"),
      Panel1(this, "Panel1"),
      MainCaption(this, "MainCaption"),
      Image1(this, "Image1"),
      SubCaption(this, "SubCaption"),
      GamePathEdit(this, "GamePathEdit"),
      Button1(this, "Button1"),
      TabSheet2(this, "TabSheet2"),
      ReadmeMemo(this, "ReadmeMemo"),
      Panel2(this, "Panel2"),
      ReadmeCaption(this, "ReadmeCaption"),
      Image2(this, "Image2"),
      Readmesubcaption(this, "Readmesubcaption"),
      TabSheet3(this, "TabSheet3"),
      CoverImage2(this, "CoverImage2"),
      ProgressLabel(this, "ProgressLabel"),
      InstallProgressBar(this, "InstallProgressBar"),
      Panel3(this, "Panel3"),
      InstallCaption(this, "InstallCaption"),
      Image3(this, "Image3"),
      InstallSubcaption(this, "InstallSubcaption"),
      TabSheet4(this, "TabSheet4"),
      CoverImage3(this, "CoverImage3"),
      FinishDescription(this, "FinishDescription"),
      Panel4(this, "Panel4"),
      FinishCaption(this, "FinishCaption"),
      Image4(this, "Image4"),
      FinishSubcaption(this, "FinishSubcaption"),
      FilmetoTimer(this, "FilmetoTimer"),
      programFolder_(std::move(programFolder)) {
    // Handlers reach the window through MainForm, also from inside FormCreate.
    MainForm = this;

    SetCaption(texts::ApplicationTitle);
    SetClientSize(500, 300);
    SetBorderStyle(TFormBorderStyle::Single);
    SetPosition(TFormPosition::ScreenCenter);
    SetColor(clBtnFace);
    SetFont(kWindowFont);

    Button2.SetCaption(kNext);
    Button2.SetEnabled(false);
    Button2.SetTabOrder(0);
    Place(Button2, *this, 421, 270, 75, 25);
    Button3.SetCaption("Nuligo");
    Button3.SetTabOrder(1);
    Place(Button3, *this, 3, 270, 75, 25);
    Button4.SetCaption("< Reen");
    Button4.SetVisible(false);
    Button4.SetTabOrder(2);
    Place(Button4, *this, 345, 270, 75, 25);
    Button5.SetCaption("?");
    Button5.SetTabOrder(3);
    Place(Button5, *this, 79, 270, 25, 25);
    PageControl1.SetTabOrder(4);
    Place(PageControl1, *this, -5, -5, 510, 272);

    SelectGameDirDialog.SetPickFolders(true);

    // A page fills the page control inside its 4-pixel border, so with the
    // control 5 pixels out of sight the page starts one pixel left of the
    // client area and the covers at x 1 line up with it.
    // Every page: the cover, the page's own text and frame, then the header,
    // so that the header and the inputs lie over the cover.
    for (int i = 0; i < kPageCount; ++i) BuildPage(i);

    // Folder page.
    Description.SetAutoSize(false);
    Description.SetWordWrap(true);
    Place(Description, TabSheet1, 20, 95, 463, 29);
    Bevel1.SetShape(TBevelShape::Frame);
    Place(Bevel1, TabSheet1, 10, 130, 483, 50);
    BuildHeader(kFolderPage);
    GamePathEdit.SetReadOnly(true);
    GamePathEdit.SetEnabled(false);
    GamePathEdit.SetText(kNoFolderText);
    GamePathEdit.SetTabOrder(1);
    Place(GamePathEdit, TabSheet1, 20, 145, 382, 21);
    Button1.SetCaption("Observo");
    Button1.SetTabOrder(2);
    Place(Button1, TabSheet1, 408, 144, 75, 25);

    // Readme page.
    ReadmeMemo.SetColor(clWhite);
    ReadmeMemo.SetReadOnly(true);
    ReadmeMemo.SetScrollBars(TScrollStyle::Vertical);
    ReadmeMemo.SetWordWrap(true);
    ReadmeMemo.SetFont(kReadmeFont);
    ReadmeMemo.SetTabOrder(0);
    Place(ReadmeMemo, TabSheet2, 0, 77, 500, 186);
    BuildHeader(kReadmePage);

    // Progress page.
    ProgressLabel.SetCaption(std::string(35, ' '));
    Place(ProgressLabel, TabSheet3, 18, 128, 0, 0);
    InstallProgressBar.SetTabOrder(0);
    Place(InstallProgressBar, TabSheet3, 17, 147, 468, 17);
    BuildHeader(kProgressPage);

    // Finish page.
    FinishDescription.SetAutoSize(false);
    FinishDescription.SetWordWrap(true);
    Place(FinishDescription, TabSheet4, 20, 95, 463, 106);
    BuildHeader(kFinishPage);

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
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildPage(int index) {
    const TWizardPage& p = Pages[index];
    TTabSheet& sheet = this->*p.Sheet;
    sheet.SetTabVisible(false);
    Place(sheet, PageControl1, 4, 4, 502, 264);
    if (p.Cover) Place(this->*p.Cover, sheet, 1, 80, 500, 185);
}

// The white band at the top of every page, with its caption, subcaption and logo.
void TMainForm::BuildHeader(int index) {
    const TWizardPage& p = Pages[index];
    TPanel& band = this->*p.Band;
    band.SetColor(clWhite);
    band.SetParentBackground(false);
    band.SetBevelOuter(TBevelCut::None);
    band.SetBevelKind(TBevelKind::Soft);
    band.SetTabOrder(p.BandTabOrder);
    Place(band, this->*p.Sheet, -4, -6, 610, 87);

    TLabel& caption = this->*p.Caption;
    caption.SetFont(kCaptionFont);
    Place(caption, band, 18, 19, 0, 0);
    TImage& logo = this->*p.Logo;
    logo.SetBounds(367, 11, 128, 64);
    logo.SetParent(&band);
    TLabel& subcaption = this->*p.Subcaption;
    subcaption.SetFont(kSubcaptionFont);
    Place(subcaption, band, 20, 46, 0, 0);
}

void TMainForm::ShowPage(int index) {
    PageControl1.SetActivePageIndex(index);
    Button4.SetVisible(Pages[index].Back >= 0);
}

std::string TMainForm::Setting(const char* key) const { return Velko->Options.GetValue(key); }

void TMainForm::FormCreate(TObject*) {
    ShowPage(kFolderPage);
    MainPath = programFolder_.empty() ? sys::ProgramDir() : programFolder_;
    const std::string package = MainPath + kPackageName;

    if (!sys::FileExists(package)) {
        Application.ShowMessageBox(MainForm, kNoPackage, kErrorCaption, TMsgIcon::Error, TMsgButtons::Ok);
        Application.Terminate();
        return;
    }

    // Without the installer object no page can work: show why, then end.
    try {
        Velko = std::make_unique<TVelko>(package, MainForm);
    } catch (const std::exception& e) {
        Application.HandleException(e);
        Application.Terminate();
        return;
    }

    SetCaption(Setting(keys::WindowCaption));
    const bool logo = Setting(keys::Logo) == keys::True, cover = Setting(keys::Cover) == keys::True;
    for (const TWizardPage& p : Pages) {
        (this->*p.Caption).SetCaption(Setting(p.CaptionKey));
        (this->*p.Subcaption).SetCaption(Setting(p.SubcaptionKey));
        if (logo) (this->*p.Logo).SetPicture(Velko->Logo);
        if (cover && p.Cover) (this->*p.Cover).SetPicture(Velko->Cover);
    }
    Description.SetCaption(Setting(keys::Description));
    FinishDescription.SetCaption(Setting(keys::FinishDescription));

    std::string detected = Velko->DetectPathFromReg();
    if (!detected.empty()) {
        SelectGameDirDialog.SetDefaultFolder(detected);
        PrepareInstall(detected, true);
    }
    // Where the registry gave no passing folder, a game store may know one.
    if (!Velko->Ready) {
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
    try {
        const TRecoveryReport r = Velko->RecoverInstallDir(GamePath);
        std::string text;
        if (r.RolledBack) text = std::string(kRunInterrupted) + "\r\n" + kGameRestored;
        // A journal set aside, or what could not be put back past a link.
        for (const std::string& note : r.Notes) text += (text.empty() ? "" : "\r\n\r\n") + note;
        if (!text.empty())
            Application.ShowMessageBox(MainForm, text, kErrorCaption, TMsgIcon::Warning, TMsgButtons::Ok);
    } catch (const std::exception& e) {
        Application.HandleException(e);
        usable = false;
    }
    TInstallDirReport report;
    if (usable && Velko->CheckInstallDir(GamePath, report)) {
        GamePathEdit.SetText(GamePath);
        GamePathEdit.SetEnabled(true);
        Velko->InstallDir = GamePath;
        Button2.SetEnabled(true);
        Button2.SetCaption(Velko->Uninstall ? kRemove : kNext);
        Velko->Ready = true;
        return;
    }
    Button2.SetEnabled(false);
    Velko->Ready = false;
    if (!Silent && usable)
        Application.ShowMessageBox(MainForm, FolderRefusedText(report), kErrorCaption, TMsgIcon::Warning,
                                   TMsgButtons::Ok);
    GamePathEdit.SetText(kNoFolderText);
    GamePathEdit.SetEnabled(false);
}

void TMainForm::Button1Click(TObject*) {
    if (!Velko) return;
    if (SelectGameDirDialog.Execute()) PrepareInstall(SelectGameDirDialog.FileName(), false);
}

void TMainForm::Button2Click(TObject*) {
    if (!Velko || !Velko->Ready) return;
    const int page = PageControl1.ActivePageIndex();
    if (page < 0 || page >= kPageCount || !Pages[page].Next) return;
    (this->*Pages[page].Next)();
}

void TMainForm::NextFromFolderPage() {
    if (Velko->Uninstall) {
        if (Application.Confirm(kAskRemoval)) RemovalRun();
    } else if (!Setting(keys::Readme).empty()) {
        if (Velko->Readme)
            ReadmeMemo.SetLines(*Velko->Readme);
        else
            ReadmeMemo.SetText({});
        ShowPage(kReadmePage);
    } else {
        InstallRun();
    }
}

void TMainForm::NextFromFinishPage() {
    if (Velko->Finished) Close();
}

void TMainForm::EnterProgressPage() {
    ShowPage(kProgressPage);
    Button2.SetEnabled(false);
    Button5.Hide();
}

void TMainForm::EnterFinishPage() {
    Button2.SetCaption(kFinish);
    Button2.SetEnabled(true);
    Button3.Hide();
}

bool TMainForm::ShowingErrors(TControlsRunView& view, const std::function<void()>& run) {
    try {
        run();
        view.Flush();
        return true;
    } catch (const std::exception& e) {
        // Under the box the bar and the label show where the run stopped.
        view.Flush();
        // The run has put the folder back by now; the box says so.
        std::string text = e.what();
        if (Velko->RolledBack)
            text += std::string("\r\n\r\n") + kGameRestored;
        else if (!Velko->RestoreError.empty())
            text += "\r\n\r\n" + Velko->RestoreError;
        Application.HandleException(Exception(text));
        return false;
    }
}

void TMainForm::InstallRun() {
    EnterProgressPage();
    TControlsRunView view(InstallProgressBar, ProgressLabel, Button3, RunClock);
    if (!ShowingErrors(view, [&] { Velko->RunInstall(view); })) return;
    if (!Velko->Finished) return;
    EnterFinishPage();
    if (Velko->Cancel) FinishDescription.SetCaption(Setting(keys::CancelDescription));
    ShowPage(kFinishPage);
    if (!Velko->Cancel) FilmetoTimer.SetEnabled(true);
}

void TMainForm::RemovalRun() {
    EnterProgressPage();
    InstallCaption.SetCaption(Setting(keys::UninstallCaption));
    InstallSubcaption.SetCaption(Setting(keys::UninstallSubcaption));
    TControlsRunView view(InstallProgressBar, ProgressLabel, Button3, RunClock);
    if (!ShowingErrors(view, [&] { Velko->RunUninstall(view); })) return;
    if (!Velko->Finished) return;
    EnterFinishPage();
    FinishDescription.SetCaption(Setting(keys::UninstallDescription) + KeptFilesText(Velko->KeptFiles));
    ShowPage(kFinishPage);
}

void TMainForm::Button3Click(TObject*) {
    if (Velko && Velko->Running) {
        if (Application.Confirm(texts::AskCancel)) Velko->Cancel = true;
        return;
    }
    Close();
}

void TMainForm::Button4Click(TObject*) {
    const int page = PageControl1.ActivePageIndex();
    if (page >= 0 && page < kPageCount && Pages[page].Back >= 0) ShowPage(Pages[page].Back);
}

void TMainForm::Button5Click(TObject*) { AboutForm->ShowModal(); }

void TMainForm::FilmetoTimerTimer(TObject*) {
    if (!Velko) return;
    const TBitmap32& cover = Velko->Cover32;
    TBitmap32 frame;
    frame.SetSize(cover.Width(), cover.Height());
    frame.Draw(0, 0, cover);
    // The screen shows the picture of the tick before: repaint first, copy after.
    CoverImage3.Repaint();
    TVelkoFilmeto& strip = Velko->VelkoFilmeto;
    strip.GetFrame(frame);
    strip.Left += kFilmetoStep;
    if (strip.Left > kFilmetoLastLeft) FilmetoTimer.SetEnabled(false);
    frame.DrawTo(CoverImage3.Canvas(), 0, 0);
}
