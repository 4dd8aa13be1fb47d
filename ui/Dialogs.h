// The system's dialogs as the layer offers them: message boxes, the yes/no
// confirmation and the folder picker. Each is shown by the active backend
// (ui/Backend.h); while one is open no control accepts input.
#pragma once
#include <string>

#include "ui/Controls.h"

// Results of modal forms and message boxes (the numbers the system uses).
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

enum class TMsgIcon { None, Error, Warning, Information, Question };
enum class TMsgButtons { Ok, OkCancel, YesNo };

// A question with two answers. Only the first button consents; the second,
// Escape and the close box refuse.
struct TConfirmation {
    std::string Caption;
    std::string Text;
    std::string YesCaption;
    std::string NoCaption;
    bool YesIsDefault = false;
    TMsgIcon Icon = TMsgIcon::Question;
};

// The system's open dialog; the wizard uses it only to pick a folder.
// Execute shows it modally and, when the user confirms, puts the choice into
// FileName (a full path) and returns true; a cancel leaves FileName as it was.
class TFileOpenDialog : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TFileOpenDialog"; }

    bool PickFolders() const { return pickFolders_; }
    void SetPickFolders(bool v) { StoreProp(pickFolders_, v, Prop::Options); }
    // The folder the dialog opens at.
    const std::string& DefaultFolder() const { return defaultFolder_; }
    void SetDefaultFolder(std::string s) { StoreProp(defaultFolder_, std::move(s), Prop::Options); }
    // Empty: the system's own title.
    const std::string& Title() const { return title_; }
    void SetTitle(std::string s) { StoreProp(title_, std::move(s), Prop::Options); }
    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string s) { fileName_ = std::move(s); }

    bool Execute();

private:
    bool pickFolders_ = false;
    std::string defaultFolder_, title_, fileName_;
};
