// The wizard's one main window: the pages of kWizardPages (folder, readme,
// progress, finish) in a page control with hidden tabs and a row of buttons
// under them. It owns
// the installer object for the whole run and decides its pages from that
// object's flags; every handler runs unchanged on any ui backend.
#pragma once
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

class TMainForm : public TForm {
public:
    // programFolder: where the data package is looked for; empty means the
    // folder of the running program (tests pass a folder of their own).
    explicit TMainForm(TComponent* owner = nullptr, std::string programFolder = {});
    ~TMainForm() override;
    const char* ClassName() const override { return "TMainForm"; }

    // The controls, in the order the window builds them. The numbered names
    // are the window resource's; which belongs to which page is in kWizardPages.
    TButton Button2{this, "Button2"};  // next: "Plu >", "Forigi" before a removal, "Fini!" on the finish page
    TButton Button3{this, "Button3"};  // cancel ("Nuligo"): asks during an install, else closes the window
    TButton Button4{this, "Button4"};  // back ("< Reen"): on the readme page, to the folder page
    TFileOpenDialog SelectGameDirDialog{this, "SelectGameDirDialog"};
    TButton Button5{this, "Button5"};                 // "?": the About box
    TPageControl PageControl1{this, "PageControl1"};  // the pages, tabs hidden
    TTabSheet TabSheet1{this, "TabSheet1"};           // folder page
    TImage CoverImage{this, "CoverImage"};            // folder page's cover
    TLabel Description{this, "Description"};
    TBevel Bevel1{this, "Bevel1"};  // the frame around the folder path and Button1
    TPanel Panel1{this, "Panel1"};  // folder page's white header band
    TLabel MainCaption{this, "MainCaption"};
    TImage Image1{this, "Image1"};  // folder page's logo
    TLabel SubCaption{this, "SubCaption"};
    TEdit GamePathEdit{this, "GamePathEdit"};
    TButton Button1{this, "Button1"};        // browse ("Observo"): the folder picker
    TTabSheet TabSheet2{this, "TabSheet2"};  // readme page
    TMemo ReadmeMemo{this, "ReadmeMemo"};
    TPanel Panel2{this, "Panel2"};  // readme page's header band
    TLabel ReadmeCaption{this, "ReadmeCaption"};
    TImage Image2{this, "Image2"};  // readme page's logo
    TLabel Readmesubcaption{this, "Readmesubcaption"};
    TTabSheet TabSheet3{this, "TabSheet3"};   // progress page
    TImage CoverImage2{this, "CoverImage2"};  // progress page's cover
    TLabel ProgressLabel{this, "ProgressLabel"};
    TProgressBar InstallProgressBar{this, "InstallProgressBar"};
    TPanel Panel3{this, "Panel3"};  // progress page's header band
    TLabel InstallCaption{this, "InstallCaption"};
    TImage Image3{this, "Image3"};  // progress page's logo
    TLabel InstallSubcaption{this, "InstallSubcaption"};
    TTabSheet TabSheet4{this, "TabSheet4"};   // finish page
    TImage CoverImage3{this, "CoverImage3"};  // finish page's cover, where the strip plays
    TLabel FinishDescription{this, "FinishDescription"};
    TPanel Panel4{this, "Panel4"};  // finish page's header band
    TLabel FinishCaption{this, "FinishCaption"};
    TImage Image4{this, "Image4"};  // finish page's logo
    TLabel FinishSubcaption{this, "FinishSubcaption"};
    TTimer FilmetoTimer{this, "FilmetoTimer"};  // the finish animation's 50 ms tick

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
    // The page's part of that name, of that kind (the page table names them).
    template <class T>
    T& Part(const char* name) const;
    // The next (step 1) or previous (step -1) page that shows, entered.
    void GoOn(int step);
    // Shows a page; a readme page gets its lines first.
    void EnterPage(int index);
    void ShowPage(int index);
    // Puts the texts that the keys give into the page's labels; a key that is
    // null leaves its label as it is. suffix follows the page's own text.
    void SetTexts(int index, const TPageTexts& keys, const std::string& suffix = {});
    // The sheet's place, its cover and text; the header band with caption, subcaption and logo.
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
