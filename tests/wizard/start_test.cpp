// The program's start: the package beside the program, the texts and pictures
// taken from its settings, and the game folder the registry names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/wizard/WizardFixture.h"

namespace wiz {
namespace {

using StartTest = WizardTest;

// The sizes are compared first, so the loops stay inside both bitmaps and a picture that is merely
// cropped or larger counts as different. Two bitmaps of equal size with no pixels are equal.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

// The box is of the plain message kind, not the error kind, and the form outlives the end of the
// program. That is why its fields can still be read here after Terminated() has become true.
TEST_F(StartTest, MissingPackageShowsOneBoxAndEnds) {
    StartWithoutPackage();
    ASSERT_EQ(ui->MessageBoxes.size(), 1u);
    const TMessageBoxRecord& box = ui->MessageBoxes[0];
    EXPECT_EQ(box.Text, "Arkivo kun datumoj ne estas trovita!");
    EXPECT_EQ(box.Caption, "Eraro!");
    EXPECT_EQ(box.Icon, TMsgIcon::Error);
    EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
    EXPECT_EQ(box.Owner, "MainForm");
    EXPECT_TRUE(ui->ErrorBoxes.empty());
    EXPECT_TRUE(Application.Terminated());
    // ASSERT rather than EXPECT: the next lines go through the pointer, so a null form has to end
    // the test here.
    ASSERT_NE(MainForm, nullptr);
    EXPECT_EQ(MainForm->Velko, nullptr);
    // The box came before the window was ever shown, and the About box is still made.
    EXPECT_FALSE(MainForm->Visible());
    EXPECT_NE(AboutForm, nullptr);
    EXPECT_EQ(MainForm->MainPath, programDir);
    EXPECT_EQ(MainForm->Caption(), "Velka Instalilo");
    EXPECT_EQ(MainForm->PageControl1.ActivePageIndex(), kFolderPage);
}

// Runs the whole program through RunProgram instead of the fixture's start helper, so the exit
// code and the message loop are covered too.
TEST_F(StartTest, MissingPackageEndsTheWholeProgram) {
    // The backend has to exist before RunProgram, because the callback is posted to it first and
    // the recorded boxes are read from it afterwards.
    ui = std::make_unique<RecordingBackend>();
    // Anything the user might do is never reached: the loop ends before it starts.
    ui->Post([] { ADD_FAILURE() << "the message loop ran"; });
    EXPECT_EQ(RunProgram(programDir), 1);
    EXPECT_EQ(ui->MessageBoxes.size(), 1u);
    // The one callback posted above is still queued. Together with its ADD_FAILURE this shows that
    // the loop never took anything.
    EXPECT_EQ(ui->Pending(), 1);
}

// A folder of that name is no package.
TEST_F(StartTest, FolderNamedLikeThePackageCountsAsMissing) {
    // A check for mere existence would accept this folder as the package, and the box about the
    // missing archive would not appear.
    std::filesystem::create_directories(programDir + "/datumoj.velka");
    StartWithoutPackage();
    ASSERT_EQ(ui->MessageBoxes.size(), 1u);
    EXPECT_EQ(ui->MessageBoxes[0].Text, "Arkivo kun datumoj ne estas trovita!");
    EXPECT_TRUE(Application.Terminated());
}

// One way to spoil a package. The damage is done to the archive in memory before it is written,
// and a non-null raw replaces the written file altogether. As raw has a default, a case that needs
// only damage can leave it out.
struct BrokenPackage {
    const char* name;
    std::function<void(Archive&)> damage;
    const char* message;        // null: only that there is one
    const char* raw = nullptr;  // bytes written instead of the package
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as the bytes of the struct.
void PrintTo(const BrokenPackage& b, std::ostream* os) { *os << b.name; }

class BrokenPackageTest : public WizardTest, public ::testing::WithParamInterface<BrokenPackage> {};

// The window cannot work without the installer object: the error is shown in
// the default error box and the program ends.
TEST_P(BrokenPackageTest, ErrorIsShownThenTheProgramEnds) {
    Archive p = Package();
    // Called for every case, the raw one too, so each case needs a callable here, if only an empty
    // lambda: an empty std::function would throw std::bad_function_call.
    GetParam().damage(p);
    if (GetParam().raw)
        temp.Write("program/datumoj.velka", GetParam().raw);
    else
        p.Write(programDir + "/datumoj.velka");
    ui = std::make_unique<RecordingBackend>();
    ui->Post([] { ADD_FAILURE() << "the message loop ran"; });
    EXPECT_EQ(RunProgram(programDir), 1);
    ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
    EXPECT_EQ(ui->ErrorBoxes[0].Caption, "Velka Instalilo");
    // A null message skips the comparison of the text. Such a case still has to give exactly one
    // error box with a text that is not empty.
    if (GetParam().message) {
        EXPECT_EQ(ui->ErrorBoxes[0].Text, GetParam().message);
    }
    EXPECT_FALSE(ui->ErrorBoxes[0].Text.empty());
    // A broken package is reported through the error box alone, a missing one through the message
    // box alone.
    EXPECT_TRUE(ui->MessageBoxes.empty());
    EXPECT_EQ(MainForm->Velko, nullptr);
    // No setting was read into the window.
    EXPECT_EQ(MainForm->Caption(), "Velka Instalilo");
    EXPECT_EQ(MainForm->MainCaption.Caption(), "");
    EXPECT_FALSE(MainForm->Button2.Enabled());
}

// The name of each case becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores. In SettingsNotUtf8 the bytes FF and FE can never occur in valid
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Packages, BrokenPackageTest,
    ::testing::Values(
        BrokenPackage{"CoverNotABitmap", [](Archive& p) { p.Set("Velko\\kovrilo.bmp", "no picture"); },
                      "Bitmap image is not valid"},
        BrokenPackage{"StripNotAPng", [](Archive& p) { p.Set("Velko\\filmeto.png", "no picture"); },
                      "Not a valid PNG file"},
        BrokenPackage{"SettingsNotUtf8", [](Archive& p) { p.Set("Velko\\agordoj.txt", "logo = \xFF\xFE"); },
                      "No mapping for the Unicode character exists in the target multi-byte code page"},
        BrokenPackage{"InstallScriptMissing", [](Archive& p) { p.Remove("Velko\\skripto.txt"); }, nullptr},
        BrokenPackage{"NotAnArchive", [](Archive&) {}, nullptr, "this is not an archive at all"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each setting goes to its own control, unchanged.
TEST_F(StartTest, SettingsFillThePageTexts) {
    Start(Package());
    ASSERT_NE(MainForm->Velko, nullptr);
    const struct {
        const char* key;
        const TControl* control;
    } rows[] = {
        {"windowcaption", &F()},
        {"maincaption", &F().MainCaption},
        {"description", &F().Description},
        {"subcaption", &F().SubCaption},
        {"readmecaption", &F().ReadmeCaption},
        {"readmesubcaption", &F().Readmesubcaption},
        {"installcaption", &F().InstallCaption},
        {"installsubcaption", &F().InstallSubcaption},
        {"finishcaption", &F().FinishCaption},
        {"finishsubcaption", &F().FinishSubcaption},
        {"finishdescription", &F().FinishDescription},
    };
    Settings texts = PageTexts();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        std::string want;
        for (const auto& [k, v] : texts)
            if (k == row.key) want = v;
        // Guards the comparison below: if a key were gone from PageTexts(), want would be empty,
        // and a control that was never filled would pass.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(row.control->Caption(), want);
    }
    EXPECT_TRUE(ui->MessageBoxes.empty());
    EXPECT_TRUE(ui->ErrorBoxes.empty());
    EXPECT_FALSE(Application.Terminated());
    EXPECT_EQ(F().PageControl1.ActivePageIndex(), kFolderPage);
}

// An absent key gives an empty text: the title bar too loses its caption.
TEST_F(StartTest, SettingsWithoutTextsLeaveEveryTextEmpty) {
    Start(Package({}));
    ASSERT_NE(MainForm->Velko, nullptr);
    // The element type is spelled out because the list mixes the form with its controls, and
    // pointers of different types give no common type to deduce.
    for (const TControl* c : std::initializer_list<const TControl*>{
             &F(), &F().MainCaption, &F().Description, &F().SubCaption, &F().ReadmeCaption, &F().Readmesubcaption,
             &F().InstallCaption, &F().InstallSubcaption, &F().FinishCaption, &F().FinishSubcaption,
             &F().FinishDescription}) {
        SCOPED_TRACE(c->Name());
        EXPECT_EQ(c->Caption(), "");
    }
    // No registry look-up, no folder, no picture.
    EXPECT_FALSE(F().Button2.Enabled());
    EXPECT_FALSE(F().Image1.HasPicture());
    EXPECT_FALSE(F().CoverImage.HasPicture());
}

struct PictureSwitch {
    const char* value;  // null: key absent
    bool shown;
};

// Null is replaced by a word, since streaming a null char pointer is undefined.
void PrintTo(const PictureSwitch& p, std::ostream* os) { *os << (p.value ? p.value : "(absent)"); }

class PictureSwitchTest : public WizardTest, public ::testing::WithParamInterface<PictureSwitch> {};

// Both keys get the same value in a case, so logo and cover are switched on or off together. One
// logo bitmap feeds four images and one cover bitmap feeds three.
TEST_P(PictureSwitchTest, OnlyExactTrueShowsLogoAndCover) {
    Settings s = PageTexts();
    // Null and "" are different cases: null adds neither key, "" adds both with an empty value.
    if (GetParam().value) {
        s.push_back({"logo", GetParam().value});
        s.push_back({"cover", GetParam().value});
    }
    Start(Package(s));
    ASSERT_NE(MainForm->Velko, nullptr);
    for (const TImage* logo : {&F().Image1, &F().Image2, &F().Image3, &F().Image4}) {
        SCOPED_TRACE(logo->Name());
        EXPECT_EQ(logo->HasPicture(), GetParam().shown);
        if (GetParam().shown) {
            EXPECT_TRUE(SamePixels(logo->Picture(), V().Logo));
        }
    }
    for (const TImage* cover : {&F().CoverImage, &F().CoverImage2, &F().CoverImage3}) {
        SCOPED_TRACE(cover->Name());
        EXPECT_EQ(cover->HasPicture(), GetParam().shown);
        if (GetParam().shown) {
            EXPECT_TRUE(SamePixels(cover->Picture(), V().Cover));
        }
    }
    if (GetParam().shown) {
        // Copies of their own: drawing into one leaves the others and the original alone.
        F().CoverImage3.Canvas().SetPixel(0, 0, 0xFF123456u);
        // Only CoverImage3 was drawn into. If it shared its pixels with CoverImage or with
        // V().Cover, the new colour would show up at (0, 0) here.
        EXPECT_EQ(F().CoverImage.Picture().Pixel(0, 0), CoverPixel(0, 0));
        EXPECT_EQ(V().Cover.Pixel(0, 0), CoverPixel(0, 0));
        EXPECT_EQ(V().Logo.Pixel(5, 7), LogoPixel(5, 7));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, PictureSwitchTest,
                         ::testing::Values(PictureSwitch{"true", true}, PictureSwitch{"True", false},
                                           PictureSwitch{"TRUE", false}, PictureSwitch{"1", false},
                                           PictureSwitch{"", false}, PictureSwitch{nullptr, false}),
                         [](const auto& info) {
                             // A std::string must not be built from a null pointer, so the absent
                             // case gets a word of its own.
                             std::string v = info.param.value ? info.param.value : "absent";
                             // An empty name is not allowed for a parameterized test, so the value
                             // "" is listed as "empty".
                             return v.empty() ? std::string("empty") : v;
                         });

TEST_F(StartTest, RegistryFolderThatPassesIsPreselected) {
    // The registry is filled before Start, because the folder is looked up while the program
    // starts.
    RegistryNames(gameDir);
    Start(Package());
    EXPECT_TRUE(ui->MessageBoxes.empty());
    EXPECT_EQ(F().GamePathEdit.Text(), gameDir);
    EXPECT_TRUE(F().GamePathEdit.Enabled());
    EXPECT_TRUE(F().Button2.Enabled());
    EXPECT_EQ(F().Button2.Caption(), "Plu >");
    EXPECT_EQ(F().ActiveControl(), nullptr) << "the first in the tab order, the next button, takes the focus";
    EXPECT_TRUE(MainForm->Ready);
    EXPECT_FALSE(V().Uninstall);
    EXPECT_EQ(MainForm->InstallDir, gameDir);
    EXPECT_EQ(F().SelectGameDirDialog.DefaultFolder(), gameDir);
}

// Ready and Uninstall are separate: Ready says that the folder passed its check, Uninstall which
// way the run will go. A folder with an installation sets both, a plain game folder only Ready.
TEST_F(StartTest, RegistryFolderWithAnInstallationOffersRemoval) {
    PutInstallation();
    RegistryNames(gameDir);
    Start(Package());
    EXPECT_TRUE(F().Button2.Enabled());
    EXPECT_EQ(F().Button2.Caption(), "Forigi");
    EXPECT_TRUE(V().Uninstall);
    EXPECT_TRUE(MainForm->Ready);
}

TEST_F(StartTest, RegistryFolderThatFailsIsDroppedSilently) {
    const std::string elsewhere = temp / "elsewhere";
    // The folder exists but holds no game files, so it is the check that turns it down and not a
    // missing path.
    std::filesystem::create_directories(elsewhere);
    RegistryNames(elsewhere);
    Start(Package());
    EXPECT_TRUE(ui->MessageBoxes.empty());
    EXPECT_TRUE(ui->ErrorBoxes.empty());
    EXPECT_EQ(F().GamePathEdit.Text(), "Vojo de instalo");
    EXPECT_FALSE(F().GamePathEdit.Enabled());
    EXPECT_FALSE(F().Button2.Enabled());
    EXPECT_EQ(F().Button2.Caption(), "Plu >");
    EXPECT_EQ(F().ActiveControl(), &F().Button1);
    EXPECT_FALSE(MainForm->Ready);
    EXPECT_EQ(MainForm->InstallDir, "");
    // No flag may be left over from the rejected folder. The four share one expectation, so a
    // failure tells only that at least one of them is set.
    EXPECT_FALSE(MainForm->Finished || MainForm->Running || MainForm->Cancel || V().Uninstall);
    // The picker still opens at the registry folder.
    ui->QueueFolderCancel();
    // The cancel is queued before the click because the picker opens and is answered inside Click.
    ASSERT_TRUE(ui->Click(F().Button1));
    ASSERT_EQ(ui->FolderPicks.size(), 1u);
    EXPECT_EQ(ui->FolderPicks[0].DefaultFolder, elsewhere);
}

// Differs from a rejected registry folder in the picker: there it keeps the rejected folder as its
// default, here it has none.
TEST_F(StartTest, NoRegistryValueLeavesTheChoiceToTheUser) {
    Start(Package());
    EXPECT_EQ(F().SelectGameDirDialog.DefaultFolder(), "");
    EXPECT_FALSE(F().Button2.Enabled());
    EXPECT_EQ(F().ActiveControl(), &F().Button1) << "the focus must start on the folder picker";
    EXPECT_FALSE(MainForm->Ready);
    EXPECT_TRUE(ui->MessageBoxes.empty());
}

// A registry value that is not text: the error box, and the window goes on
// without a proposed folder.
TEST_F(StartTest, RegistryValueOfAnotherTypeIsReportedAndTheWizardStays) {
    registry.SetOther(reg::kLocalMachine, kRegPath, kRegValue);
    Start(Package());
    // Unlike a broken package, this error does not end the program. The installer object exists
    // and the page texts are filled in, so only the proposed folder is lost.
    ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
    EXPECT_EQ(ui->ErrorBoxes[0].Caption, "Velka Instalilo");
    EXPECT_EQ(ui->ErrorBoxes[0].Text, std::string("Invalid data type for '") + kRegValue + "'");
    EXPECT_FALSE(Application.Terminated());
    ASSERT_NE(MainForm->Velko, nullptr);
    EXPECT_EQ(F().MainCaption.Caption(), "Bonvenon");
    EXPECT_FALSE(F().Button2.Enabled());
    // Picking a folder by hand still works after the failed look-up and enables the button.
    Browse(gameDir);
    EXPECT_TRUE(F().Button2.Enabled());
}

// The package is looked for beside the program, not in the current folder.
TEST_F(StartTest, PackageInTheCurrentFolderIsNotUsed) {
    Package().Write(temp / "datumoj.velka");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(temp.Path());
    StartWithoutPackage();
    // The current folder belongs to the whole process, so it is put back before the assertions. A
    // failing ASSERT returns at once and would leave later tests running in the temporary folder.
    std::filesystem::current_path(before);
    ASSERT_EQ(ui->MessageBoxes.size(), 1u);
    EXPECT_EQ(ui->MessageBoxes[0].Text, "Arkivo kun datumoj ne estas trovita!");
}

}  // namespace
}  // namespace wiz
