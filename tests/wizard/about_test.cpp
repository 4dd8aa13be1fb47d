// The About box behind the help button: shown modally over the main window,
// its links handed to the shell, closed by "Fermi" or its close box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Errors.h"
#include "tests/wizard/WizardFixture.h"
#include "wizard/WizardTexts.h"

namespace wiz {
namespace {

class AboutTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        RegistryNames(gameDir);
        Start(Package());
        ASSERT_NE(AboutForm, nullptr);
        ASSERT_FALSE(AboutForm->Visible());
    }
};

TEST_F(AboutTest, HelpShowsTheBoxModallyAndFermiClosesIt) {
    bool mainBlocked = false;
    ui->QueueModal([&](TForm& shown) {
        EXPECT_EQ(&shown, AboutForm);
        EXPECT_TRUE(AboutForm->Visible());
        // The main window takes no input meanwhile.
        mainBlocked = !F().Button2.AcceptsInput() && !F().Button5.AcceptsInput() && !F().Button3.AcceptsInput();
        EXPECT_FALSE(ui->Click(F().Button3));
        EXPECT_TRUE(ui->Click(AboutForm->Button1));
    });
    ASSERT_TRUE(ui->Click(F().Button5));
    EXPECT_TRUE(mainBlocked);
    EXPECT_FALSE(AboutForm->Visible());
    EXPECT_EQ(ui->CountLog("ShowModal AboutForm"), 1);
    // Nothing changed on the main window, and the program goes on.
    EXPECT_FALSE(Application.Terminated());
    EXPECT_TRUE(F().Button2.Enabled());
    EXPECT_TRUE(F().Button5.Visible());
    EXPECT_EQ(F().PageControl1.ActivePageIndex(), kFolderPage);
    EXPECT_TRUE(F().Button3.AcceptsInput());
}

// The same window each time, in the same state, by either way of closing it.
TEST_F(AboutTest, CloseBoxAndFermiBothCloseAndItShowsAgain) {
    TAboutForm* first = AboutForm;
    ui->QueueModal([&](TForm& f) { EXPECT_TRUE(ui->CloseForm(f)); });
    ASSERT_TRUE(ui->Click(F().Button5));
    EXPECT_FALSE(AboutForm->Visible());
    ui->QueueModal([&](TForm&) { EXPECT_TRUE(ui->Click(AboutForm->Button1)); });
    ASSERT_TRUE(ui->Click(F().Button5));
    // Nothing queued: closed as by its close box.
    ASSERT_TRUE(ui->Click(F().Button5));
    EXPECT_EQ(ui->CountLog("ShowModal AboutForm"), 3);
    EXPECT_EQ(ui->CountLog("EndModal AboutForm 2"), 3);
    EXPECT_EQ(AboutForm, first);
    EXPECT_EQ(AboutForm->Caption(), "Pri la programo");
    EXPECT_EQ(AboutForm->Button1.Caption(), "Fermi");
    EXPECT_FALSE(Application.Terminated());
}

// Each link opens its own target; the website and forum links share a handler.
TEST_F(AboutTest, LinksOpenTheirTargetsInTheShell) {
    ui->QueueModal([&](TForm&) {
        EXPECT_TRUE(ui->ClickLink(AboutForm->LinkLabel4));
        EXPECT_TRUE(ui->ClickLink(AboutForm->LinkLabel1));
        EXPECT_TRUE(ui->ClickLink(AboutForm->LinkLabel3));
        EXPECT_TRUE(ui->ClickLink(AboutForm->LinkLabel2));
        // The box stays open after every link.
        EXPECT_TRUE(AboutForm->Visible());
        EXPECT_TRUE(ui->Click(AboutForm->Button1));
    });
    ASSERT_TRUE(ui->Click(F().Button5));
    EXPECT_EQ(ui->ShellOpens, (std::vector<std::string>{about::WebsiteUrl, std::string("mailto:") + about::MailAddress,
                                                        about::ForumUrl, about::VideoUrl}));
    EXPECT_TRUE(ui->ErrorBoxes.empty());

    // Called directly, each handler hands on whatever target it is given.
    AboutForm->LinkLabel3LinkClick(&AboutForm->LinkLabel4, "https://example.org/x", TSysLinkType::URL);
    AboutForm->LinkLabel1LinkClick(&AboutForm->LinkLabel1, "mailto:a@example.org", TSysLinkType::URL);
    AboutForm->LinkLabel2LinkClick(&AboutForm->LinkLabel2, "https://example.org/y", TSysLinkType::URL);
    EXPECT_EQ(ui->ShellOpens.size(), 7u);
    EXPECT_EQ(ui->ShellOpens[4], "https://example.org/x");
}

TEST_F(AboutTest, HelpIsGoneOnceARunStarted) {
    GoToPageBeforeRun();  // help still there
    EXPECT_TRUE(F().Button5.AcceptsInput());
    ui->OnProcessMessages(1, [this] { EXPECT_FALSE(ui->Click(F().Button5)); });
    ASSERT_TRUE(ui->Click(F().Button2));
    EXPECT_FALSE(ui->Click(F().Button5));
    EXPECT_EQ(ui->CountLog("ShowModal AboutForm"), 0);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The box's own picture: 128 x 128 with real transparency, kept for the window
// to lay over its own colour.
TEST(VelkeroPicture, ArtKeepsItsAlpha) {
    const char* source = std::getenv("VELKO_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "VELKO_SOURCE_DIR not set";
    const std::string png = ReadFile(std::string(source) + "/wizard/resources/Velkero.png");
    ASSERT_FALSE(png.empty());
    TBitmap32 art = VelkeroPicture(png);
    ASSERT_EQ(art.Width(), 128);
    ASSERT_EQ(art.Height(), 128);
    int clear = 0, solid = 0, partial = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int a = static_cast<int>(art.Pixel(x, y) >> 24);
            clear += a == 0;
            solid += a == 255;
            partial += a > 0 && a < 255;
        }
    // A clear border, an opaque body and soft edges.
    EXPECT_EQ(art.Pixel(0, 0) >> 24, 0u);
    EXPECT_GT(clear, 1000);
    EXPECT_GT(solid, 1000);
    EXPECT_GT(partial, 100);
    EXPECT_TRUE(VelkeroPicture("").Empty());
    EXPECT_THROW(VelkeroPicture("not a picture"), EInvalidGraphic);
}

}  // namespace
}  // namespace wiz
