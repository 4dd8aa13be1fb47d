// The wizard's one main window: four pages (folder, readme, progress, finish)
// in a page control with hidden tabs and a row of buttons under them. It owns
// the installer object for the whole run and decides its pages from that
// object's flags; every handler runs unchanged on any ui backend.
#pragma once
#include <memory>
#include <string>

#include "ui/ComCtrls.h"
#include "ui/Dialogs.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"

class TVelko;

// Page indexes of PageControl1.
inline constexpr int kFolderPage = 0;
inline constexpr int kReadmePage = 1;
inline constexpr int kProgressPage = 2;
inline constexpr int kFinishPage = 3;

class TMainForm : public TForm {
public:
    // programFolder: where the data package is looked for; empty means the
    // folder of the running program (tests pass a folder of their own).
    explicit TMainForm(TComponent* owner = nullptr, std::string programFolder = {});
    ~TMainForm() override;
    const char* ClassName() const override { return "TMainForm"; }

    // The controls, in the order the window builds them.
    TButton Button2;  // next
    TButton Button3;  // cancel
    TButton Button4;  // back
    TFileOpenDialog SelectGameDirDialog;
    TButton Button5;  // help
    TPageControl PageControl1;
    TTabSheet TabSheet1;
    TImage CoverImage;
    TLabel Description;
    TBevel Bevel1;
    TPanel Panel1;
    TLabel MainCaption;
    TImage Image1;
    TLabel SubCaption;
    TEdit GamePathEdit;
    TButton Button1;  // browse
    TTabSheet TabSheet2;
    TMemo ReadmeMemo;
    TPanel Panel2;
    TLabel ReadmeCaption;
    TImage Image2;
    TLabel Readmesubcaption;
    TTabSheet TabSheet3;
    TImage CoverImage2;
    TLabel ProgressLabel;
    TProgressBar InstallProgressBar;
    TPanel Panel3;
    TLabel InstallCaption;
    TImage Image3;
    TLabel InstallSubcaption;
    TTabSheet TabSheet4;
    TImage CoverImage3;
    TLabel FinishDescription;
    TPanel Panel4;
    TLabel FinishCaption;
    TImage Image4;
    TLabel FinishSubcaption;
    TTimer FilmetoTimer;

    // Null until FormCreate found and loaded the package; then alive until
    // the form ends.
    std::unique_ptr<TVelko> Velko;
    // The folder of the program file, without a trailing delimiter.
    std::string MainPath;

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
    std::string Setting(const char* key) const;

    std::string programFolder_;
};

// The main window while it exists, else null.
extern TMainForm* MainForm;
