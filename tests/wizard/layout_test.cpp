// The windows as they are built: every control's kind, parent, place, size,
// caption, state, tab order and font, before any package is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/wizard/WizardFixture.h"
#include "ui/Headless.h"
#include "wizard/AboutUnit.h"
#include "wizard/MainUnit.h"
#include "wizard/WizardTexts.h"

namespace {

// Compares the newly built main and about windows with tables of expected values. CheckControls
// takes a table of rows, finds each control by its name in the form and compares its properties,
// while a separate test goes the other way and looks for main window controls that have no row.
// Other tests compare the build order, the child order and the wizard's page table with the
// components the window really holds. The fixture builds a headless backend and then both forms
// for each test, so no test sees changes made by another.
struct ControlRow {
    const char* name;
    const char* kind;
    const char* parent;
    // Places count from the parent's corner and may be negative. PageControl1 starts at -5 and is
    // 510 wide, so it ends at 505 and overlaps both sides of the 500 wide window; its bottom is at
    // 267, just above the buttons at 270.
    int left, top, width, height;
    const char* caption;  // null: not checked (texts from the settings)
    // These are the control's own flags, not whether it can be seen now: controls on pages that
    // are not active are expected to be visible too.
    bool visible, enabled;
    int tabOrder;  // -1: a control without a window of its own
};

// Sizes of 0 x 0 are the labels that size themselves to their text.
const ControlRow kMainControls[] = {
    {"Button2", "TButton", "MainForm", 421, 270, 75, 25, "Plu >", true, false, 0},
    {"Button3", "TButton", "MainForm", 3, 270, 75, 25, "Nuligo", true, true, 1},
    {"Button4", "TButton", "MainForm", 345, 270, 75, 25, "< Reen", false, true, 2},
    {"Button5", "TButton", "MainForm", 79, 270, 25, 25, "?", true, true, 3},
    {"PageControl1", "TPageControl", "MainForm", -5, -5, 510, 272, "", true, true, 4},
    {"TabSheet1", "TTabSheet", "PageControl1", 4, 4, 502, 264, "", true, true, 0},
    {"CoverImage", "TImage", "TabSheet1", 1, 80, 500, 185, "", true, true, -1},
    {"Description", "TLabel", "TabSheet1", 20, 95, 463, 29, nullptr, true, true, -1},
    {"Bevel1", "TBevel", "TabSheet1", 10, 130, 483, 50, "", true, true, -1},
    {"Panel1", "TPanel", "TabSheet1", -4, -6, 610, 87, "", true, true, 0},
    {"MainCaption", "TLabel", "Panel1", 18, 19, 0, 0, nullptr, true, true, -1},
    {"Image1", "TImage", "Panel1", 367, 11, 128, 64, "", true, true, -1},
    {"SubCaption", "TLabel", "Panel1", 20, 46, 0, 0, nullptr, true, true, -1},
    {"GamePathEdit", "TEdit", "TabSheet1", 20, 145, 382, 21, "Vojo de instalo", true, false, 1},
    {"Button1", "TButton", "TabSheet1", 408, 144, 75, 25, "Observo", true, true, 2},
    {"TabSheet2", "TTabSheet", "PageControl1", 4, 4, 502, 264, "", true, true, 0},
    {"ReadmeMemo", "TMemo", "TabSheet2", 0, 77, 500, 186, "", true, true, 0},
    {"Panel2", "TPanel", "TabSheet2", -4, -6, 610, 87, "", true, true, 1},
    {"ReadmeCaption", "TLabel", "Panel2", 18, 19, 0, 0, nullptr, true, true, -1},
    {"Image2", "TImage", "Panel2", 367, 11, 128, 64, "", true, true, -1},
    {"Readmesubcaption", "TLabel", "Panel2", 20, 46, 0, 0, nullptr, true, true, -1},
    {"TabSheet3", "TTabSheet", "PageControl1", 4, 4, 502, 264, "", true, true, 0},
    {"CoverImage2", "TImage", "TabSheet3", 1, 80, 500, 185, "", true, true, -1},
    {"ProgressLabel", "TLabel", "TabSheet3", 18, 128, 0, 0, "                                   ", true, true, -1},
    {"InstallProgressBar", "TProgressBar", "TabSheet3", 17, 147, 468, 17, "", true, true, 0},
    {"Panel3", "TPanel", "TabSheet3", -4, -6, 610, 87, "", true, true, 1},
    {"InstallCaption", "TLabel", "Panel3", 18, 19, 0, 0, nullptr, true, true, -1},
    {"Image3", "TImage", "Panel3", 367, 11, 128, 64, "", true, true, -1},
    {"InstallSubcaption", "TLabel", "Panel3", 20, 46, 0, 0, nullptr, true, true, -1},
    {"TabSheet4", "TTabSheet", "PageControl1", 4, 4, 502, 264, "", true, true, 0},
    {"CoverImage3", "TImage", "TabSheet4", 1, 80, 500, 185, "", true, true, -1},
    {"FinishDescription", "TLabel", "TabSheet4", 20, 95, 463, 106, nullptr, true, true, -1},
    {"Panel4", "TPanel", "TabSheet4", -4, -6, 610, 87, "", true, true, 0},
    {"FinishCaption", "TLabel", "Panel4", 18, 19, 0, 0, nullptr, true, true, -1},
    {"Image4", "TImage", "Panel4", 367, 11, 128, 64, "", true, true, -1},
    {"FinishSubcaption", "TLabel", "Panel4", 20, 46, 0, 0, nullptr, true, true, -1},
};

// Tab order here follows the order of building and not the place on screen: LinkLabel4 is the
// topmost link, at 60, but comes last with tab order 4. The link labels have no caption to
// compare, since AboutBoxLinks checks their text through the markup.
const ControlRow kAboutControls[] = {
    {"Velkero", "TImage", "AboutForm", 13, 13, 128, 128, "", true, true, -1},
    {"Label1", "TLabel", "AboutForm", 171, 13, 0, 0, "Velka Instalilo", true, true, -1},
    {"Label2", "TLabel", "AboutForm", 172, 27, 0, 0, "Nobla Tinkro", true, true, -1},
    {"Label3", "TLabel", "AboutForm", 172, 41, 0, 0, "Versio 1.1", true, true, -1},
    {"LinkLabel1", "TLinkLabel", "AboutForm", 171, 74, 90, 17, nullptr, true, true, 0},
    {"LinkLabel2", "TLinkLabel", "AboutForm", 171, 102, 66, 17, nullptr, true, true, 1},
    {"LinkLabel3", "TLinkLabel", "AboutForm", 172, 88, 82, 17, nullptr, true, true, 2},
    {"Button1", "TButton", "AboutForm", 237, 124, 75, 25, "Fermi", true, true, 3},
    {"LinkLabel4", "TLinkLabel", "AboutForm", 171, 60, 81, 17, nullptr, true, true, 4},
};

// A failed ASSERT leaves only this function, so the rows after a missing control go unchecked
// while the calling test carries on with its own expectations.
void CheckControls(const TForm& form, const ControlRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ControlRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // The cast gives null both for an unknown name and for a component that is not a control,
        // such as a timer, so one check covers both.
        auto* c = dynamic_cast<TControl*>(form.FindComponent(row.name));
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->ClassName(), row.kind);
        ASSERT_NE(c->Parent(), nullptr);
        EXPECT_EQ(c->Parent()->Name(), row.parent);
        EXPECT_EQ(c->Left(), row.left);
        EXPECT_EQ(c->Top(), row.top);
        EXPECT_EQ(c->Width(), row.width);
        EXPECT_EQ(c->Height(), row.height);
        // Only a null caption skips the comparison; an empty string in the row demands an empty
        // caption.
        if (row.caption) {
            EXPECT_EQ(c->Caption(), row.caption);
        }
        EXPECT_EQ(c->Visible(), row.visible);
        EXPECT_EQ(c->Enabled(), row.enabled);
        // Controls without a window have no place in the tab order, so their -1 is a mark for this
        // check and is never compared.
        if (row.tabOrder >= 0) {
            EXPECT_EQ(c->TabOrder(), row.tabOrder);
        }
        // Only labels size themselves; everything else keeps its given size.
        if (auto* label = dynamic_cast<TLabel*>(c)) {
            // A width of 0 in the row doubles as the mark for a self-sizing label: MainCaption
            // with 0 must size itself, Description with 463 must not.
            EXPECT_EQ(label->AutoSize(), row.width == 0);
        }
    }
}

// Lists direct children only, in the parent's own order, so the first name is the control painted
// lowest. Children of a nested panel do not appear.
std::vector<std::string> ChildNames(const TWinControl& parent) {
    std::vector<std::string> names;
    for (const TControl* c : parent.Controls()) names.push_back(c->Name());
    return names;
}

class LayoutTest : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse, so the backend is there
    // before either form is built and outlives both. Moving it below the forms would break that.
    THeadlessBackend ui;
    TMainForm main;
    TAboutForm about;
};

TEST_F(LayoutTest, MainWindowControls) { CheckControls(main, kMainControls, std::size(kMainControls)); }

TEST_F(LayoutTest, MainWindowItself) {
    EXPECT_EQ(main.Name(), "MainForm");
    EXPECT_EQ(main.Caption(), "Velka Instalilo");
    EXPECT_EQ(main.ClientWidth(), 500);
    EXPECT_EQ(main.ClientHeight(), 300);
    EXPECT_EQ(main.BorderStyle(), TFormBorderStyle::Single);
    EXPECT_EQ(main.Position(), TFormPosition::ScreenCenter);
    EXPECT_EQ(main.Color(), clBtnFace);
    EXPECT_EQ(main.Font(), (TFont{"Tahoma", 11, false, charsetDefault}));
    // Building the form must not show it.
    EXPECT_FALSE(main.Visible());
    // The fixture never assigns this global pointer, so it has to be set by building the form.
    EXPECT_EQ(MainForm, &main);
}

// The order in which controls are built is the order they are painted in.
TEST_F(LayoutTest, BuildAndPaintOrder) {
    // The form's component list is flat: it holds controls of every nesting depth and also the
    // folder dialog and the timer, which have no parent or place and therefore no row in the
    // table.
    std::vector<std::string> declared;
    for (const TComponent* c : main.Components()) declared.push_back(c->Name());
    const std::vector<std::string> expected = {"Button2",
                                               "Button3",
                                               "Button4",
                                               "SelectGameDirDialog",
                                               "Button5",
                                               "PageControl1",
                                               "TabSheet1",
                                               "CoverImage",
                                               "Description",
                                               "Bevel1",
                                               "Panel1",
                                               "MainCaption",
                                               "Image1",
                                               "SubCaption",
                                               "GamePathEdit",
                                               "Button1",
                                               "TabSheet2",
                                               "ReadmeMemo",
                                               "Panel2",
                                               "ReadmeCaption",
                                               "Image2",
                                               "Readmesubcaption",
                                               "TabSheet3",
                                               "CoverImage2",
                                               "ProgressLabel",
                                               "InstallProgressBar",
                                               "Panel3",
                                               "InstallCaption",
                                               "Image3",
                                               "InstallSubcaption",
                                               "TabSheet4",
                                               "CoverImage3",
                                               "FinishDescription",
                                               "Panel4",
                                               "FinishCaption",
                                               "Image4",
                                               "FinishSubcaption",
                                               "FilmetoTimer"};
    EXPECT_EQ(declared, expected);

    // The child lists are checked as well because the flat list does not tell who the parent is.
    // MainCaption comes after Panel1 there, but it belongs to the panel and must be absent from
    // the sheet's children.
    EXPECT_EQ(ChildNames(main.TabSheet1),
              (std::vector<std::string>{"CoverImage", "Description", "Bevel1", "Panel1", "GamePathEdit", "Button1"}));
    EXPECT_EQ(ChildNames(main.Panel1), (std::vector<std::string>{"MainCaption", "Image1", "SubCaption"}));
    EXPECT_EQ(ChildNames(main.TabSheet3),
              (std::vector<std::string>{"CoverImage2", "ProgressLabel", "InstallProgressBar", "Panel3"}));
}

// Covers the direction CheckControls cannot: a control added to the window without a row would
// pass there unnoticed, and fails here by name.
TEST_F(LayoutTest, EveryControlHasItsRow) {
    std::vector<std::string> rows;
    for (const ControlRow& r : kMainControls) rows.push_back(r.name);
    for (const TComponent* c : main.Components()) {
        // The dialog and the timer are components but not controls, so they need no row.
        if (!dynamic_cast<const TControl*>(c)) continue;
        EXPECT_NE(std::find(rows.begin(), rows.end(), c->Name()), rows.end()) << c->Name() << " has no layout row";
    }
}

TEST_F(LayoutTest, PagesAreSwitchedOnlyByCode) {
    // Stops the test when the counts differ, since the loop uses the same index for the page
    // control and for the page table.
    ASSERT_EQ(main.PageControl1.PageCount(), kPageCount);
    for (int i = 0; i < kPageCount; ++i) {
        SCOPED_TRACE(kWizardPages[i].Name);
        TTabSheet* page = main.PageControl1.Pages(i);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Name(), kWizardPages[i].Sheet);
        // With the tabs hidden the user has nothing to click on to change the page.
        EXPECT_FALSE(page->TabVisible());
    }
    EXPECT_EQ(main.PageControl1.ActivePageIndex(), kFolderPage);
    // The page control's order: folder, readme, progress, finish.
    const char* sheets[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
    // The constants are compared with sheet names, so renumbering them without moving the sheets
    // fails here.
    const int named[] = {kFolderPage, kReadmePage, kProgressPage, kFinishPage};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(main.PageControl1.Pages(named[i])->Name(), sheets[i]);
    EXPECT_LT(kFolderPage, kReadmePage);
    EXPECT_LT(kReadmePage, kProgressPage);
    EXPECT_LT(kProgressPage, kFinishPage);
}

// Gives null for a null name, for a name the form does not know and for a component of another
// kind. Callers can thus treat every mismatch as one null; for parts a page may lack, they test
// the name first.
template <class T>
const T* PartOf(const TForm& form, const char* name) {
    return name ? dynamic_cast<const T*>(form.FindComponent(name)) : nullptr;
}

// The page table names each page's parts as the window has built them, of
// the kinds it takes them for.
TEST_F(LayoutTest, PageTableDescribesEveryPage) {
    ASSERT_EQ(main.PageControl1.PageCount(), kPageCount);
    const TFont caption{"Tahoma", 19, true, charsetDefault};
    const TFont subcaption{"Tahoma", 15, false, charsetDefault};
    // Counted over the whole table, as the number of pages with a given role can only be judged
    // after the loop.
    int runPages = 0, finishPages = 0;
    for (int i = 0; i < kPageCount; ++i) {
        const TWizardPage& p = kWizardPages[i];
        SCOPED_TRACE(p.Name);
        // Looking a page up by its name must lead back to its own index, which also rules out two
        // pages with the same name.
        EXPECT_EQ(PageNamed(p.Name), i);
        const TTabSheet* sheet = PartOf<TTabSheet>(main, p.Sheet);
        ASSERT_NE(sheet, nullptr);
        // Compares addresses, so the sheet named in the table has to be the very object at that
        // index and not just one of the same kind.
        EXPECT_EQ(main.PageControl1.Pages(i), sheet);
        const TPanel* band = PartOf<TPanel>(main, p.Band);
        ASSERT_NE(band, nullptr);
        // The band has to lie directly on its own page's sheet; a table row that named another
        // page's panel would fail here.
        EXPECT_EQ(band->Parent(), sheet);
        EXPECT_EQ(band->TabOrder(), p.BandTabOrder);
        EXPECT_EQ(band->Color(), clWhite);
        EXPECT_FALSE(band->ParentBackground());
        EXPECT_EQ(band->BevelOuter(), TBevelCut::None);
        EXPECT_EQ(band->BevelKind(), TBevelKind::Soft);
        EXPECT_EQ(band->Caption(), "");
        const TLabel* c = PartOf<TLabel>(main, p.Caption);
        const TLabel* sc = PartOf<TLabel>(main, p.Subcaption);
        const TImage* logo = PartOf<TImage>(main, p.Logo);
        // All three are used through their pointers below, so the test stops if even one is
        // missing or of another kind.
        ASSERT_TRUE(c && sc && logo);
        // The casts give the three parts one common type, without which the braced list could not
        // be looped over.
        for (const TControl* part :
             {static_cast<const TControl*>(c), static_cast<const TControl*>(sc), static_cast<const TControl*>(logo)})
            EXPECT_EQ(part->Parent(), band) << part->Name();
        EXPECT_EQ(c->Font(), caption);
        EXPECT_EQ(sc->Font(), subcaption);
        // No logo is loaded at this point, because no package has been read.
        EXPECT_FALSE(logo->HasPicture());
        EXPECT_NE(p.Texts.Caption, nullptr);
        EXPECT_NE(p.Texts.Subcaption, nullptr);
        if (p.Cover) {
            const TImage* cover = PartOf<TImage>(main, p.Cover);
            ASSERT_NE(cover, nullptr);
            EXPECT_EQ(cover->Parent(), sheet);
            // The first child is painted first, so a cover anywhere else in the list would hide
            // the controls built before it.
            EXPECT_EQ(ChildNames(*sheet).front(), cover->Name());  // under everything else
        }
        // A page has both a text label and a text for it, or neither; one without the other would
        // leave a label unfilled or a text with nowhere to go.
        EXPECT_EQ(p.Text != nullptr, p.Texts.Text != nullptr);
        if (p.Text) {
            const TLabel* text = PartOf<TLabel>(main, p.Text);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->Parent(), sheet);
            // A fixed size together with word wrap keeps a long text inside the label's rectangle,
            // where a self-sizing label would change its bounds.
            EXPECT_FALSE(text->AutoSize());
            EXPECT_TRUE(text->WordWrap());
        }
        if (p.ReadmeMemo) {
            EXPECT_NE(PartOf<TMemo>(main, p.ReadmeMemo), nullptr);
        }
        // The comparison adds 1 when it holds and 0 when it does not.
        runPages += p.Role == TPageRole::Run;
        finishPages += p.Role == TPageRole::Finish;
    }
    // One run page, and the finish page last: the runs end there.
    EXPECT_EQ(runPages, 1);
    EXPECT_EQ(finishPages, 1);
    // The finish page is pinned to the end and the folder page to index 0, so a new page has to go
    // between them.
    EXPECT_EQ(kFinishPage, kPageCount - 1);
    EXPECT_EQ(kFolderPage, 0);
    // Only the readme page has no cover, only it shows back, only it may be left out.
    EXPECT_EQ(kWizardPages[kReadmePage].Cover, nullptr);
    EXPECT_TRUE(kWizardPages[kReadmePage].Back);
    EXPECT_STREQ(kWizardPages[kReadmePage].ShownKey, "readme");
    // Taken with the checks above, this covers the page table only while it has these four pages;
    // a fifth would need its constant added to the list.
    for (int i : {kFolderPage, kProgressPage, kFinishPage}) {
        EXPECT_NE(kWizardPages[i].Cover, nullptr);
        EXPECT_FALSE(kWizardPages[i].Back);
        EXPECT_EQ(kWizardPages[i].ShownKey, nullptr);
    }
}

TEST_F(LayoutTest, PageControlsSettings) {
    EXPECT_FALSE(main.Description.AutoSize());
    EXPECT_TRUE(main.Description.WordWrap());
    EXPECT_FALSE(main.FinishDescription.AutoSize());
    EXPECT_TRUE(main.FinishDescription.WordWrap());
    // ProgressLabel shares the font and transparency but is left out of the size checks above,
    // because it sizes itself: its row gives 0 for the width.
    for (const TLabel* l : {&main.Description, &main.ProgressLabel, &main.FinishDescription}) {
        SCOPED_TRACE(l->Name());
        EXPECT_TRUE(l->Transparent());
        EXPECT_EQ(l->Font(), (TFont{"Tahoma", 11, false, charsetDefault}));
    }
    EXPECT_EQ(main.Bevel1.Shape(), TBevelShape::Frame);
    // The box is read-only here and also disabled in its row, so the path can be changed only
    // through code.
    EXPECT_TRUE(main.GamePathEdit.ReadOnly());

    EXPECT_EQ(main.ReadmeMemo.Color(), clWhite);
    EXPECT_TRUE(main.ReadmeMemo.ReadOnly());
    EXPECT_TRUE(main.ReadmeMemo.WordWrap());
    EXPECT_EQ(main.ReadmeMemo.ScrollBars(), TScrollStyle::Vertical);
    // The memo uses a charset of its own, while the labels above keep the default one.
    EXPECT_EQ(main.ReadmeMemo.Font(), (TFont{"Tahoma", 11, false, charsetRussian}));

    EXPECT_TRUE(main.SelectGameDirDialog.PickFolders());
    EXPECT_EQ(main.SelectGameDirDialog.Title(), "");
    // The picker has no starting folder until a start of the wizard gives it one.
    EXPECT_EQ(main.SelectGameDirDialog.DefaultFolder(), "");
    // The timer must be off after building, so that nothing ticks before code turns it on.
    EXPECT_FALSE(main.FilmetoTimer.Enabled());
    EXPECT_EQ(main.FilmetoTimer.Interval(), 50u);
    for (const TImage* i : {&main.CoverImage, &main.CoverImage2, &main.CoverImage3}) EXPECT_FALSE(i->HasPicture());
}

TEST_F(LayoutTest, AboutBoxControls) {
    // If a row's control is missing, the checks of the window below still run, as the failure ends
    // only the helper.
    CheckControls(about, kAboutControls, std::size(kAboutControls));
    EXPECT_EQ(about.Name(), "AboutForm");
    EXPECT_EQ(about.Caption(), "Pri la programo");
    EXPECT_EQ(about.ClientWidth(), 320);
    EXPECT_EQ(about.ClientHeight(), 157);
    EXPECT_EQ(about.BorderStyle(), TFormBorderStyle::Single);
    EXPECT_EQ(about.Position(), TFormPosition::ScreenCenter);
    EXPECT_EQ(about.Color(), clBtnFace);
    EXPECT_EQ(about.Font(), (TFont{"Tahoma", 11, false, charsetDefault}));
    EXPECT_EQ(about.Label1.Font(), (TFont{"Tahoma", 11, true, charsetDefault}));
    // Label2 is compared with the form's own font and so follows a change there, whereas Label1
    // has a font that differs from it in one value.
    EXPECT_EQ(about.Label2.Font(), about.Font());
    EXPECT_FALSE(about.Visible());
    EXPECT_EQ(AboutForm, &about);

    std::vector<std::string> declared;
    for (const TComponent* c : about.Components()) declared.push_back(c->Name());
    // The exact list also does for this window what EveryControlHasItsRow does for the main one:
    // an added component makes it fail.
    EXPECT_EQ(declared, (std::vector<std::string>{"Velkero", "Label1", "Label2", "Label3", "LinkLabel1", "LinkLabel2",
                                                  "LinkLabel3", "Button1", "LinkLabel4"}));
}

TEST_F(LayoutTest, AboutBoxLinks) {
    // Pairs each label with its expected target and text. The rows follow the labels from top to
    // bottom on screen, which is not the order of their numbers.
    struct Link {
        TLinkLabel* label;
        std::string href, text;
    } links[] = {{&about.LinkLabel4, about::WebsiteUrl, about::WebsiteText},
                 {&about.LinkLabel1, std::string("mailto:") + about::MailAddress, about::MailAddress},
                 {&about.LinkLabel3, about::ForumUrl, "Tinkro ĉe Reddit"},
                 {&about.LinkLabel2, about::VideoUrl, "Jutub-kanalo"}};
    for (const Link& l : links) {
        SCOPED_TRACE(l.label->Name());
        TLinkMarkup m = l.label->Markup();
        // Makes sure there is exactly one link before the first is read; with an empty list the
        // index below would be out of range.
        ASSERT_EQ(m.Links.size(), 1u);
        EXPECT_EQ(m.Links[0].Href, l.href);
        EXPECT_EQ(m.Links[0].Text, l.text);
        // The plain text equals the link's text, so nothing in the label stands outside the link.
        EXPECT_EQ(m.PlainText, l.text);
    }
    // The mail target is a constant of its own that repeats the address, so this keeps the two
    // from drifting apart when one is changed.
    EXPECT_EQ(std::string(about::MailTarget), std::string("mailto:") + about::MailAddress);
}

}  // namespace
