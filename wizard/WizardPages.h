// The wizard's pages, one row each, in the order of the page control. A row
// names the page's controls by their component names and the settings keys of
// their texts, and says when the page shows and what next and back do there.
// The main window builds its pages and navigates by this table; the tests and
// the end-to-end drivers, which only see windows, find the pages by it too.
// A new page is a row here, its controls in TMainForm, its keys in
// engine/SettingsKeys.h and their places in the layout test.
#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>

#include "engine/SettingsKeys.h"

// What a page does beyond showing its texts.
enum class TPageRole {
    Folder,  // the folder check; next removes an installation there, else goes on
    Step,    // next goes on to the next page that shows
    Run,     // the install or removal runs while it shows; next does nothing
    Finish,  // where the runs end; next closes the window once one has finished
};

// The settings keys of a page's three texts; null: the text is not set.
struct TPageTexts {
    const char* Caption = nullptr;
    const char* Subcaption = nullptr;
    const char* Text = nullptr;
};

// A label's place and size on its page, in pixels at 96 DPI.
struct TPageBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

struct TWizardPage {
    const char* Name;  // for messages and velka preview's pictures
    TPageRole Role;
    const char* Sheet;
    // The white header band and what lies on it.
    const char* Band;
    const char* Caption;
    const char* Subcaption;
    const char* Logo;
    int BandTabOrder = 0;
    const char* Cover = nullptr;  // the cover picture under everything else; null: none
    // The page's own text on the cover: a fixed-size, word-wrapped label.
    const char* Text = nullptr;
    TPageBounds TextBounds = {};
    // Set at start; during and after a removal RemovalTexts replace them, and
    // after a cancelled install CancelText replaces the text, where not null.
    TPageTexts Texts = {};
    TPageTexts RemovalTexts = {};
    const char* CancelText = nullptr;
    // The page shows only when this setting is not empty; null: always.
    const char* ShownKey = nullptr;
    // A memo that shows the readme lines, filled each time the page is entered.
    const char* ReadmeMemo = nullptr;
    // The back button shows here and leads to the page before that showed.
    bool Back = false;
};

inline constexpr TWizardPage kWizardPages[] = {
    {.Name = "folder",
     .Role = TPageRole::Folder,
     .Sheet = "TabSheet1",
     .Band = "Panel1",
     .Caption = "MainCaption",
     .Subcaption = "SubCaption",
     .Logo = "Image1",
     .BandTabOrder = 0,
     .Cover = "CoverImage",
     .Text = "Description",
     .TextBounds = {20, 95, 463, 29},
     .Texts = {keys::MainCaption, keys::Subcaption, keys::Description}},
    {.Name = "readme",
     .Role = TPageRole::Step,
     .Sheet = "TabSheet2",
     .Band = "Panel2",
     .Caption = "ReadmeCaption",
     .Subcaption = "Readmesubcaption",
     .Logo = "Image2",
     .BandTabOrder = 1,
     .Texts = {keys::ReadmeCaption, keys::ReadmeSubcaption},
     .ShownKey = keys::Readme,
     .ReadmeMemo = "ReadmeMemo",
     .Back = true},
    {.Name = "progress",
     .Role = TPageRole::Run,
     .Sheet = "TabSheet3",
     .Band = "Panel3",
     .Caption = "InstallCaption",
     .Subcaption = "InstallSubcaption",
     .Logo = "Image3",
     .BandTabOrder = 1,
     .Cover = "CoverImage2",
     .Texts = {keys::InstallCaption, keys::InstallSubcaption},
     .RemovalTexts = {keys::UninstallCaption, keys::UninstallSubcaption}},
    {.Name = "finish",
     .Role = TPageRole::Finish,
     .Sheet = "TabSheet4",
     .Band = "Panel4",
     .Caption = "FinishCaption",
     .Subcaption = "FinishSubcaption",
     .Logo = "Image4",
     .BandTabOrder = 0,
     .Cover = "CoverImage3",
     .Text = "FinishDescription",
     .TextBounds = {20, 95, 463, 106},
     .Texts = {keys::FinishCaption, keys::FinishSubcaption, keys::FinishDescription},
     .RemovalTexts = {nullptr, nullptr, keys::UninstallDescription},
     .CancelText = keys::CancelDescription},
};

inline constexpr int kPageCount = static_cast<int>(std::size(kWizardPages));

// The index of the page of that name or role (the first one); -1: none.
constexpr int PageNamed(std::string_view name) {
    for (int i = 0; i < kPageCount; ++i)
        if (name == kWizardPages[i].Name) return i;
    return -1;
}
constexpr int PageWithRole(TPageRole role) {
    for (int i = 0; i < kPageCount; ++i)
        if (kWizardPages[i].Role == role) return i;
    return -1;
}

// The pages the code and the tests name, wherever the table puts them.
inline constexpr int kFolderPage = PageWithRole(TPageRole::Folder);
inline constexpr int kReadmePage = PageNamed("readme");
inline constexpr int kProgressPage = PageWithRole(TPageRole::Run);
inline constexpr int kFinishPage = PageWithRole(TPageRole::Finish);

// The page next leads to from page `from`, or back leads to (step -1): the
// nearest that shows, given whether a setting is empty; -1: none.
template <class IsEmpty>
constexpr int NeighbourPage(int from, int step, IsEmpty settingIsEmpty) {
    for (int i = from + step; i >= 0 && i < kPageCount; i += step) {
        const char* key = kWizardPages[i].ShownKey;
        if (!key || !settingIsEmpty(key)) return i;
    }
    return -1;
}
