// The wizard's one main window: four pages (folder, readme, progress, finish)
// in a page control with hidden tabs and a row of buttons under them. It owns
// the installer object for the whole run and decides its pages from that
// object's flags; every handler runs unchanged on any ui backend.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ComCtrls.h"
#include "ui/ControlsRunView.h"
#include "ui/Dialogs.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "wizard/WizardPages.h"

class TVelko;
class TMainForm;

// One page of the wizard: its sheet, the white header band with caption,
// subcaption and logo, the settings keys of the captions, the cover (none on
// the readme page), what next does there and where back leads. The
// constructor, FormCreate, next and back all go by TMainForm::Pages.
struct TWizardPage {
    TTabSheet TMainForm::*Sheet;
    TPanel TMainForm::*Band;
    TLabel TMainForm::*Caption;
    TLabel TMainForm::*Subcaption;
    TImage TMainForm::*Logo;
    TImage TMainForm::*Cover;  // null: no cover
    const char* CaptionKey;
    const char* SubcaptionKey;
    int BandTabOrder;
    void (TMainForm::*Next)();  // null: next does nothing there
    int Back;                   // the page back leads to; -1: no back button
};

class TMainForm : public TForm {
public:
    // programFolder: where the data package is looked for; empty means the
    // folder of the running program (tests pass a folder of their own).
    explicit TMainForm(TComponent* owner = nullptr, std::string programFolder = {});
    ~TMainForm() override;
    const char* ClassName() const override { return "TMainForm"; }

    // The pages, by index (kFolderPage ...).
    static const std::array<TWizardPage, kPageCount> Pages;

    // The controls, in the order the window builds them. The numbered names
    // are the window resource's; which belongs to which page is in Pages.
    TButton Button2;  // next: "Plu >", "Forigi" before a removal, "Fini!" on the finish page
    TButton Button3;  // cancel ("Nuligo"): asks during an install, else closes the window
    TButton Button4;  // back ("< Reen"): from the readme page to the folder page
    TFileOpenDialog SelectGameDirDialog;
    TButton Button5;  // "?": the About box
    TPageControl PageControl1;  // the four pages, tabs hidden
    TTabSheet TabSheet1;        // folder page (kFolderPage)
    TImage CoverImage;          // folder page's cover
    TLabel Description;
    TBevel Bevel1;  // the frame around the folder path and Button1
    TPanel Panel1;  // folder page's white header band
    TLabel MainCaption;
    TImage Image1;  // folder page's logo
    TLabel SubCaption;
    TEdit GamePathEdit;
    TButton Button1;      // browse ("Observo"): the folder picker
    TTabSheet TabSheet2;  // readme page (kReadmePage)
    TMemo ReadmeMemo;
    TPanel Panel2;  // readme page's header band
    TLabel ReadmeCaption;
    TImage Image2;  // readme page's logo
    TLabel Readmesubcaption;
    TTabSheet TabSheet3;  // progress page (kProgressPage)
    TImage CoverImage2;   // progress page's cover
    TLabel ProgressLabel;
    TProgressBar InstallProgressBar;
    TPanel Panel3;  // progress page's header band
    TLabel InstallCaption;
    TImage Image3;  // progress page's logo
    TLabel InstallSubcaption;
    TTabSheet TabSheet4;  // finish page (kFinishPage)
    TImage CoverImage3;   // finish page's cover, where the strip plays
    TLabel FinishDescription;
    TPanel Panel4;  // finish page's header band
    TLabel FinishCaption;
    TImage Image4;  // finish page's logo
    TLabel FinishSubcaption;
    TTimer FilmetoTimer;  // the finish animation's 50 ms tick

    // Null until FormCreate found and loaded the package; then alive until
    // the form ends.
    std::unique_ptr<TVelko> Velko;
    // The game folder that passed its check, which the runs work in.
    std::string InstallDir;
    // What the pages are decided by. Ready: InstallDir passed its check.
    // Running: an install (with its cancel script) runs, from its start to
    // the end of its last script. Cancel: the user confirmed a cancel; never
    // cleared. Finished: a run has reached its end.
    bool Ready = false;
    bool Running = false;
    bool Cancel = false;
    bool Finished = false;
    // The folder of the program file, without a trailing delimiter.
    std::string MainPath;
    // Paces the drawing of the progress page during a run (the steady clock
    // when empty); tests stop it.
    TControlsRunView::TClock RunClock;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void FilmetoTimerTimer(TObject* Sender);

    // Checks a folder; a passing one becomes the install folder and enables
    // the next button, a failing one disables it (with a warning unless Silent).
    void PrepareInstall(const std::string& GamePath, bool Silent);

private:
    void InstallRun();
    void RemovalRun();
    // What both runs do before their script starts.
    void EnterProgressPage();
    // What both runs do once their script reached its end.
    void EnterFinishPage();
    // Next on the folder page: the readme, or straight to the run.
    void NextFromFolderPage();
    // Next on the finish page: closes the window once the run has finished.
    void NextFromFinishPage();
    void ShowPage(int index);
    // The sheet's place and its cover; the header band with caption, subcaption and logo.
    void BuildPage(int index);
    void BuildHeader(int index);
    // Runs the install (or the removal) on InstallDir shown in view, with the
    // flags changed as the run goes; an error it raises is shown in the
    // default error box, saying whether the game folder was restored, and
    // gives false. Either way view shows the run's last state first.
    bool ShowingErrors(TControlsRunView& view, bool install, std::vector<std::string>* kept = nullptr,
                       std::vector<std::string>* left = nullptr);
    std::string Setting(const char* key) const;

    std::string programFolder_;
};

// The main window while it exists, else null.
extern TMainForm* MainForm;

