// The wizard's states and every way from one to another: folder choice,
// readme, install, cancel, removal, errors inside a run and closing the
// window while a run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/wizard/WizardFixture.h"

namespace wiz {
namespace {

// Presses the wizard's own buttons on the headless backend and, after the steps that matter,
// compares the whole window with the row a State stands for. Picker folders and answers are queued
// before the click that asks for them. A run happens inside the click that starts it: the click
// returns when the run is over, so whatever must be seen or done in the middle hangs on the
// process-messages hooks, which fire once for a script line. Package changes and registry values
// have to be in place before Start, because the program reads them while it starts.
const std::string kAskCancel = "Ĉu vi vere volas nuligi la instaladon?";
const std::string kAskRemoval = "Ĉu vi certe volas forigi la tradukon\r\nkaj revenigi la ludon al defaŭlta stato?";
const std::string kFolderRefused = "En la montrita dosierujo dosieroj de la ludo ne estis trovitaj!";

// The order matters: ExpectState uses the value as an index into its page table, so a state added
// here needs its entry at the same place there. Several states share one page and differ in their
// buttons and flags: the first three lie on the folder page, Installing and Removing on the
// progress page.
enum class State { NoFolder, Fresh, Installed, Readme, Installing, Removing, Done };

// The names also become parts of gtest's parameterized test names, so they may hold letters and
// digits but no spaces or punctuation.
const char* StateName(State s) {
    switch (s) {
    case State::NoFolder: return "NoFolder";
    case State::Fresh: return "Fresh";
    case State::Installed: return "Installed";
    case State::Readme: return "Readme";
    case State::Installing: return "Installing";
    case State::Removing: return "Removing";
    case State::Done: return "Done";
    }
    // Reached by a value outside the enum. As the switch has no default label, a compiler can
    // still warn when a new state has no name.
    return "?";
}

// Adds two folders to the game folder of the base fixture, so the picker can be given one of each
// kind: ready for an install, already installed, and refused by the file check.
class FlowTest : public WizardTest {
protected:
    const std::string installedDir = temp / "installed";
    // Exists but holds no ludo.exe, so the check of the required files turns it down.
    const std::string emptyDir = temp / "empty";

    void SetUp() override {
        // Comes first, as it sets up the folders and puts the test's own registry in place before
        // a program can start.
        WizardTest::SetUp();
        std::filesystem::create_directories(emptyDir);
        // The bytes must be those whose MD5 stands in dosieroj.txt of the package; with others the
        // folder would be refused and not taken as installed.
        temp.Write("installed/" + std::string(kGameExe), kGameExeBytes);
        // The file named by the setting "uninstallfile" is what turns a passing folder into an
        // installed one. The translation's own files are not needed for that.
        temp.Write("installed/" + std::string(kUninstallFile),
                   RemovalArchiveBytes(temp / "forigo.scratch", Lines(UndoLines())));
    }

    // The row of the wizard's state table, checked whole. nextCaption: the
    // caption the next button shows in the folder-page states without a folder.
    void ExpectState(State s, const std::string& nextCaption = "Plu >") {
        // The same checks run from many tests, loops and hooks; the trace tells which state a
        // failure belongs to.
        SCOPED_TRACE(StateName(s));
        TMainForm& f = F();
        // Indexed by the State value: Removing is 5, and page[5] is the progress page.
        const int page[] = {kFolderPage,   kFolderPage,   kFolderPage, kReadmePage,
                            kProgressPage, kProgressPage, kFinishPage};
        EXPECT_EQ(f.PageControl1.ActivePageIndex(), page[static_cast<int>(s)]);
        // Help is hidden in both kinds of run and on the finish page, while the cancel button
        // stays visible during a run and goes on the finish page.
        const bool running = s == State::Installing || s == State::Removing;
        const bool onFolderPage = s == State::NoFolder || s == State::Fresh || s == State::Installed;
        EXPECT_EQ(f.Button4.Visible(), s == State::Readme);
        EXPECT_EQ(f.Button5.Visible(), !running && s != State::Done);
        EXPECT_EQ(f.Button3.Visible(), s != State::Done);
        EXPECT_TRUE(f.Button2.Visible());
        EXPECT_EQ(f.Button3.Caption(), "Nuligo");
        switch (s) {
        case State::NoFolder:
            EXPECT_FALSE(f.Button2.Enabled());
            // The caption tells nothing about whether a folder passed. After an installed folder,
            // a refused one leaves "Forigi" on a button that is now disabled.
            EXPECT_EQ(f.Button2.Caption(), nextCaption);
            EXPECT_FALSE(MainForm->Ready);
            EXPECT_EQ(f.GamePathEdit.Text(), "Vojo de instalo");
            EXPECT_FALSE(f.GamePathEdit.Enabled());
            break;
        case State::Fresh:
        case State::Installed:
            EXPECT_TRUE(f.Button2.Enabled());
            EXPECT_EQ(f.Button2.Caption(), s == State::Fresh ? "Plu >" : "Forigi");
            EXPECT_TRUE(MainForm->Ready);
            // Next leads to an install or to a removal by this flag, and the caption must agree
            // with it.
            EXPECT_EQ(V().Uninstall, s == State::Installed);
            EXPECT_EQ(f.GamePathEdit.Text(), MainForm->InstallDir);
            EXPECT_TRUE(f.GamePathEdit.Enabled());
            break;
        case State::Readme:
            EXPECT_TRUE(f.Button2.Enabled());
            EXPECT_EQ(f.Button2.Caption(), "Plu >");
            EXPECT_TRUE(MainForm->Ready);
            break;
        case State::Installing:
        case State::Removing:
            EXPECT_FALSE(f.Button2.Enabled());
            // Running stands for an install alone. A removal shows the same page with Running
            // false, and that is what makes the cancel button act differently in the two.
            EXPECT_EQ(MainForm->Running, s == State::Installing);
            break;
        case State::Done:
            EXPECT_TRUE(f.Button2.Enabled());
            EXPECT_EQ(f.Button2.Caption(), "Fini!");
            EXPECT_TRUE(MainForm->Finished);
            EXPECT_FALSE(MainForm->Running);
            break;
        }
        if (onFolderPage) {
            EXPECT_TRUE(f.Button1.AcceptsInput());
        }
        // The next button's state is what a user meets.
        EXPECT_EQ(f.Button2.AcceptsInput(), f.Button2.Enabled());
    }

    // The game folder after a full install, as SnapshotTree gives it, with "<dir>" for a folder.
    // The package is built anew here, so the comparison rests on the archive writer giving the
    // same bytes for the same members.
    std::map<std::string, std::string> Installed() const {
        return {{kGameExe, kGameExeBytes},
                {"traduko", "<dir>"},
                {"traduko/teksto.txt", "Saluton, mondo!"},
                {"traduko/menuo.txt", "Nova ludo\r\nEliri\r\n"},
                {"traduko/fino.txt", "Fino."},
                {kUninstallFile, *Package().Find(kUninstallFile)},
                // What the install wrote, in the order it wrote it.
                {std::string(kUninstallFile) + ".md5",
                 "traduko\\teksto.txt = " + Md5Hex("Saluton, mondo!") +
                     "\r\ntraduko\\menuo.txt = " + Md5Hex("Nova ludo\r\nEliri\r\n") + "\r\n" + kUninstallFile + " = " +
                     Md5Hex(*Package().Find(kUninstallFile)) + "\r\ntraduko\\fino.txt = " + Md5Hex("Fino.") + "\r\n"}};
    }
    // The comparison is with the whole tree, so a leftover folder or a forgotten forigo.velka.md5
    // fails it too, although UndoLines has no line for the latter.
    std::map<std::string, std::string> Untouched() const { return {{kGameExe, kGameExeBytes}}; }
};

// ---- The folder page ----

enum class Pick { Fresh, Installed, Fails, Cancelled };

// One press of the folder button: the state before, what the picker gives, the state after. The
// test can bring about NoFolder, Fresh and Installed as the state before, no others.
struct BrowseCase {
    State from;
    Pick pick;
    State to;
};

// gtest finds this by the argument's namespace, so it has to stay in the same one as BrowseCase.
void PrintTo(const BrowseCase& c, std::ostream* os) {
    *os << StateName(c.from) << " pick " << static_cast<int>(c.pick) << " -> " << StateName(c.to);
}

// FlowTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BrowseTest : public FlowTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowseTest, PickerResultDecidesTheState) {
    const BrowseCase c = GetParam();
    // The registry is still empty here, so the look-up finds no folder and the program starts in
    // NoFolder.
    Start(Package());
    if (c.from == State::Fresh) Browse(gameDir);
    if (c.from == State::Installed) Browse(installedDir);
    ExpectState(c.from);
    // Both are kept because a refused or cancelled pick must leave them as they were.
    const std::string captionBefore = F().Button2.Caption();
    const std::string dirBefore = MainForm->InstallDir;

    switch (c.pick) {
    case Pick::Fresh: ui->QueueFolder(gameDir); break;
    case Pick::Installed: ui->QueueFolder(installedDir); break;
    case Pick::Fails: ui->QueueFolder(emptyDir); break;
    case Pick::Cancelled: ui->QueueFolderCancel(); break;
    }
    ASSERT_TRUE(ui->Click(F().Button1));
    // The second argument counts for NoFolder alone. From Installed with a refused folder it is
    // "Forigi"; from NoFolder with a cancelled picker it is "Plu >".
    ExpectState(c.to, captionBefore);

    // A refusal from Installed leaves Uninstall true while Ready turns false. The flag therefore
    // means something only together with Ready, which is what keeps the next button from starting
    // a removal.
    if (c.pick == Pick::Fails) {
        ASSERT_EQ(ui->MessageBoxes.size(), 1u);
        const TMessageBoxRecord& box = ui->MessageBoxes[0];
        // The empty folder lacks the one listed file.
        EXPECT_EQ(box.Text, kFolderRefused + "\r\n\r\nmankas: " + kGameExe);
        EXPECT_EQ(box.Caption, "Eraro!");
        EXPECT_EQ(box.Icon, TMsgIcon::Warning);
        EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
        EXPECT_EQ(box.Owner, "MainForm");
        // The install folder and the next button's caption keep what they had.
        EXPECT_EQ(MainForm->InstallDir, dirBefore);
        EXPECT_EQ(F().Button2.Caption(), captionBefore);
        // Uninstall follows only passing checks.
        EXPECT_EQ(V().Uninstall, c.from == State::Installed);
    } else {
        EXPECT_TRUE(ui->MessageBoxes.empty());
    }
    if (c.pick == Pick::Fresh) {
        EXPECT_EQ(MainForm->InstallDir, gameDir);
    }
    if (c.pick == Pick::Installed) {
        EXPECT_EQ(MainForm->InstallDir, installedDir);
    }
    if (c.pick == Pick::Cancelled) {
        EXPECT_EQ(MainForm->InstallDir, dirBefore);
    }
    EXPECT_TRUE(ui->ErrorBoxes.empty());
}

// Three states by four picks give 12 cases. The state before matters for a cancelled picker alone,
// which stays where it was; the other picks lead to the same state from everywhere, so old flags
// must not linger.
std::vector<BrowseCase> AllBrowseCases() {
    std::vector<BrowseCase> cases;
    for (State from : {State::NoFolder, State::Fresh, State::Installed}) {
        cases.push_back({from, Pick::Fresh, State::Fresh});
        cases.push_back({from, Pick::Installed, State::Installed});
        cases.push_back({from, Pick::Fails, State::NoFolder});
        cases.push_back({from, Pick::Cancelled, from});
    }
    return cases;
}

std::string BrowseCaseName(const ::testing::TestParamInfo<BrowseCase>& info) {
    // In the order of Pick, whose value is the index. Installed with Fails gives
    // "InstalledPickFails"; gtest wants such names unique within the suite.
    const char* picks[] = {"PickFresh", "PickInstalled", "PickFails", "PickCancelled"};
    return std::string(StateName(info.param.from)) + picks[static_cast<int>(info.param.pick)];
}

// gtest makes the cases before any fixture exists, so they carry enumerators, and the test turns
// these into the folders of its own temporary directory.
INSTANTIATE_TEST_SUITE_P(Transitions, BrowseTest, ::testing::ValuesIn(AllBrowseCases()), BrowseCaseName);

TEST_F(FlowTest, NextDoesNothingUntilAFolderPassed) {
    Start(Package());
    ExpectState(State::NoFolder);
    // Click works as a user does and gives false on a disabled button. The direct call below goes
    // past that and meets the handler's own check.
    EXPECT_FALSE(ui->Click(F().Button2));
    // Even called directly, the handler waits for Ready.
    F().Button2Click(&F().Button2);
    ExpectState(State::NoFolder);
    EXPECT_TRUE(ui->Confirmations.empty());
    EXPECT_EQ(GameFiles(), Untouched());
}

// ---- Readme ----

TEST_F(FlowTest, ReadmeThenBackThenNextAgain) {
    Start(Package());
    Browse(gameDir);
    GoTo(kReadmePage);
    ExpectState(State::Readme);
    // The member ends with a line break of its own, as Lines puts one after each line. The memo's
    // text has none at the end, and the empty second line counts among the three.
    EXPECT_EQ(F().ReadmeMemo.Text(), "Unua linio\r\n\r\nTria linio: ĉĝ");
    EXPECT_EQ(F().ReadmeMemo.Lines().Count(), 3);

    ASSERT_TRUE(ui->Click(F().Button4));
    ExpectState(State::Fresh);
    EXPECT_EQ(MainForm->InstallDir, gameDir);

    // Spoils the text on purpose: the original can come back only if entering the page loads the
    // readme again.
    F().ReadmeMemo.SetText("changed meanwhile");
    GoTo(kReadmePage);
    ExpectState(State::Readme);
    EXPECT_EQ(F().ReadmeMemo.Text(), "Unua linio\r\n\r\nTria linio: ĉĝ");
    // Script lines are what pumps messages, so zero shows that turning pages back and forth
    // started no run.
    EXPECT_EQ(ui->ProcessMessagesCount(), 0);
    EXPECT_EQ(GameFiles(), Untouched());
}

TEST_F(FlowTest, WithoutReadmeNextInstallsAtOnce) {
    Settings s = FullSettings();
    // The member legumin.txt stays in the package. The setting alone decides whether the page is
    // part of the way.
    std::erase_if(s, [](const auto& kv) { return kv.first == "readme"; });
    Start(Package(s));
    Browse(gameDir);
    bool backEverShown = false;
    // Watches the back button during the run, where GoTo's callback cannot look, since its click
    // returns after the run.
    ui->SetProcessMessagesHook([&] { backEverShown |= F().Button4.Visible(); });
    // The readme page is left out; back shows only where the table has it.
    std::vector<int> passed;
    GoTo(kFinishPage, [&](int page) {
        passed.push_back(page);
        // The finish page is left to ExpectState below, which wants the back button hidden there.
        if (page != kFinishPage) backEverShown |= F().Button4.Visible() != kWizardPages[page].Back;
    });
    EXPECT_EQ(std::count(passed.begin(), passed.end(), kReadmePage), 0);
    EXPECT_FALSE(backEverShown);
    ExpectState(State::Done);
    EXPECT_EQ(GameFiles(), Installed());
}

// ---- Install ----

TEST_F(FlowTest, InstallRunsToTheFinishPage) {
    Start(Package());
    Browse(gameDir);
    GoToPageBeforeRun();
    // The hook sees the bar after a line has run, at that line's index from 0: the 8 lines of the
    // script give 0 to 7, and so Max is 7, not 8.
    std::vector<int> positions;
    ui->SetProcessMessagesHook([&] {
        ExpectState(State::Installing);
        positions.push_back(F().InstallProgressBar.Position());
    });
    ASSERT_TRUE(ui->Click(F().Button2));

    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The fixture's clock stands still, so a run draws nothing by itself between its first drawing
    // and its last line. Equality here shows that the last state did reach the screen.
    EXPECT_EQ(ui->shown, ProgressNow());
    ExpectState(State::Done);
    EXPECT_EQ(F().PageControl1.ActivePageIndex(), kFinishPage);
    EXPECT_EQ(F().InstallProgressBar.Max(), 7);
    // Set by the seventh line; the eighth just extracts a file and leaves the label alone.
    EXPECT_EQ(F().ProgressLabel.Caption(), "Preskau preta");
    EXPECT_EQ(F().FinishDescription.Caption(), "Dankon! Ludu bone.");
    EXPECT_EQ(F().InstallCaption.Caption(), "Instalado");
    EXPECT_TRUE(F().FilmetoTimer.Enabled());
    EXPECT_FALSE(MainForm->Cancel);
    EXPECT_EQ(GameFiles(), Installed());
    EXPECT_TRUE(ui->Confirmations.empty());
    EXPECT_TRUE(ui->ErrorBoxes.empty());
    EXPECT_FALSE(Application.Terminated());

    // "Fini!" ends the program.
    ASSERT_TRUE(ui->Click(F().Button2));
    EXPECT_TRUE(Application.Terminated());
}

// The three answers to a question of the wizard, and what both questions share.
struct Answer {
    // Also the ending of the test's name, so letters only.
    const char* name;
    int answer;  // 1 "Jes", 0 "Ne", -1 Escape
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

const auto kAnswers = ::testing::Values(Answer{"Jes", 1}, Answer{"Ne", 0}, Answer{"Escape", -1});

// Serves both questions, the one before a removal and the one during an install. QueueAnswer
// belongs before the click that asks, ExpectAsked after it.
class AnswerTest : public FlowTest, public ::testing::WithParamInterface<Answer> {
protected:
    void QueueAnswer() {
        if (GetParam().answer < 0)
            ui->QueueConfirmEscape();
        else
            ui->QueueConfirm(GetParam().answer == 1);
    }
    // The one question asked: the platform's confirmation, "Ne" the default.
    void ExpectAsked(const std::string& text) {
        // An ASSERT, as the next line reads element 0. It leaves this helper, not the test that
        // called it.
        ASSERT_EQ(ui->Confirmations.size(), 1u);
        const TConfirmation& q = ui->Confirmations[0].Question;
        EXPECT_EQ(q.Caption, "Konfirmu");
        EXPECT_EQ(q.Text, text);
        EXPECT_EQ(q.YesCaption, "Jes");
        EXPECT_EQ(q.NoCaption, "Ne");
        EXPECT_FALSE(q.YesIsDefault);
        EXPECT_EQ(q.Icon, TMsgIcon::Question);
    }
};

using CancelTest = AnswerTest;

// The cancel button during an install, after its third line.
TEST_P(CancelTest, OnlyJesSwitchesToTheCancelScript) {
    Start(Package());
    Browse(gameDir);
    GoToPageBeforeRun();
    // One entry for each pump, to show that Running does not drop when the run changes over to the
    // other script.
    std::vector<bool> running;
    ui->SetProcessMessagesHook([&] { running.push_back(MainForm->Running); });
    ui->OnProcessMessages(3, [this] {
        QueueAnswer();
        EXPECT_TRUE(ui->Click(F().Button3));
        // The answer only sets the flag; the run decides before its next line.
        EXPECT_EQ(MainForm->Cancel, GetParam().answer == 1);
        // Even after "Jes" the window still looks like a running install while the handler
        // returns.
        ExpectState(State::Installing);
    });
    ASSERT_TRUE(ui->Click(F().Button2));
    ExpectAsked(kAskCancel);

    ExpectState(State::Done);
    if (GetParam().answer == 1) {
        // The flag is not cleared at the end, and with it the finish page takes its text from
        // "canceldescription".
        EXPECT_TRUE(MainForm->Cancel);
        EXPECT_EQ(GameFiles(), Untouched());
        EXPECT_EQ(F().FinishDescription.Caption(), "La instalado estis nuligita.");
        // The bar shows the cancel script: 5 lines.
        EXPECT_EQ(F().InstallProgressBar.Max(), 4);
        EXPECT_EQ(F().InstallProgressBar.Position(), 4);
        EXPECT_FALSE(F().FilmetoTimer.Enabled());
        EXPECT_EQ(ui->RunTimersUntilIdle(), 0);
        // 3 install lines, then the 5 lines of the cancel script.
        EXPECT_EQ(ui->ProcessMessagesCount(), 8);
        // The cancel script runs inside the install: Running stays set until its end.
        EXPECT_EQ(running, std::vector<bool>(8, true));
        EXPECT_EQ(ui->shown, ProgressNow());
    } else {
        EXPECT_FALSE(MainForm->Cancel);
        EXPECT_EQ(GameFiles(), Installed());
        EXPECT_EQ(F().FinishDescription.Caption(), "Dankon! Ludu bone.");
        EXPECT_TRUE(F().FilmetoTimer.Enabled());
        // The same number as after "Jes", but made up differently: here it is the 8 lines of the
        // install itself, not 3 and 5.
        EXPECT_EQ(ui->ProcessMessagesCount(), 8);
    }
    EXPECT_FALSE(Application.Terminated());
}

// CancelTest is an alias of AnswerTest, but gtest registers suites by the name as written, so
// these answers reach the cancel tests and RemovalTest needs its own instantiation.
INSTANTIATE_TEST_SUITE_P(Answers, CancelTest, kAnswers, [](const auto& info) { return std::string(info.param.name); });

// A script line may disable the cancel button; a user cannot press it then.
TEST_F(FlowTest, CancelButtonDisabledByTheScriptRefusesClicks) {
    Archive p = Package();
    p.Set("Velko\\skripto.txt", Lines({"allowcancel false", "makedir traduko", "allowcancel true"}));
    Start(p);
    Browse(gameDir);
    // The messages are pumped after a line has run, so "allowcancel false" already holds at the
    // first pump. The second follows makedir, before the last line allows it again.
    ui->OnProcessMessages(1, [this] { EXPECT_FALSE(ui->Click(F().Button3)); });
    ui->OnProcessMessages(2, [this] { EXPECT_FALSE(ui->Click(F().Button3)); });
    GoToRun();
    EXPECT_TRUE(ui->Confirmations.empty());
    EXPECT_FALSE(MainForm->Cancel);
    ExpectState(State::Done);
    // Asks Enabled and not AcceptsInput, because the button is hidden on the finish page.
    EXPECT_TRUE(F().Button3.Enabled());
}

// ---- Removal ----

using RemovalTest = AnswerTest;

TEST_P(RemovalTest, AskedFirstAndRunOnlyOnJes) {
    // This and the registry value come before Start, as the program looks for the folder while
    // starting and must find it already installed.
    PutInstallation();
    RegistryNames(gameDir);
    Start(Package());
    ExpectState(State::Installed);
    // Holds what a refused removal has to leave byte for byte.
    const auto before = GameFiles();

    QueueAnswer();
    bool readmeEverShown = false;
    ui->SetProcessMessagesHook([&] {
        ExpectState(State::Removing);
        readmeEverShown |= F().PageControl1.ActivePageIndex() == kReadmePage;
        EXPECT_EQ(F().InstallCaption.Caption(), "Forigado");
        EXPECT_EQ(F().InstallSubcaption.Caption(), "La ludo revenas al sia stato");
    });
    ASSERT_TRUE(ui->Click(F().Button2));

    ExpectAsked(kAskRemoval);

    if (GetParam().answer != 1) {
        ExpectState(State::Installed);
        EXPECT_EQ(ui->ProcessMessagesCount(), 0);
        EXPECT_EQ(GameFiles(), before);
        // The removal texts may replace the install ones only after "Jes"; otherwise a later
        // install from this window would show the wrong heading.
        EXPECT_EQ(F().InstallCaption.Caption(), "Instalado");
        return;
    }
    EXPECT_FALSE(readmeEverShown);
    EXPECT_EQ(ui->ProcessMessagesCount(), 5);
    ExpectState(State::Done);
    // PutInstallation wrote teksto.txt but neither menuo.txt nor fino.txt, so the script also
    // meets deletions of files that are not there, and it must go on past them.
    EXPECT_EQ(GameFiles(), Untouched());
    EXPECT_EQ(F().FinishDescription.Caption(), "La traduko estas forigita.");
    // Caption and subcaption are those of an install; of the finish texts, the description alone
    // changes for a removal.
    EXPECT_EQ(F().FinishCaption.Caption(), "Preta");
    EXPECT_EQ(F().FinishSubcaption.Caption(), "La traduko estas instalita");
    EXPECT_EQ(F().InstallProgressBar.Max(), 4);
    EXPECT_FALSE(F().FilmetoTimer.Enabled());
    EXPECT_EQ(ui->RunTimersUntilIdle(), 0);
    EXPECT_FALSE(Application.Terminated());
    ASSERT_TRUE(ui->Click(F().Button2));
    EXPECT_TRUE(Application.Terminated());
}

INSTANTIATE_TEST_SUITE_P(Answers, RemovalTest, kAnswers, [](const auto& info) { return std::string(info.param.name); });

// No question during a removal: the window closes, and the program ends only
// once every line of the removal has run.
TEST_F(FlowTest, CancelDuringRemovalClosesAfterTheRun) {
    PutInstallation();
    Start(Package());
    Browse(gameDir);
    // One answer, for the question before the removal. The cancel button below must not ask for
    // another.
    ui->QueueConfirm(true);
    ui->OnProcessMessages(2, [this] {
        EXPECT_TRUE(ui->Click(F().Button3));
        // Set at once, with three of the five lines still to run; the run must not take it as a
        // reason to stop.
        EXPECT_TRUE(Application.Terminated());
    });
    ASSERT_TRUE(ui->Click(F().Button2));
    EXPECT_EQ(ui->Confirmations.size(), 1u);  // the removal's, none for the cancel
    EXPECT_EQ(ui->ProcessMessagesCount(), 5);
    EXPECT_EQ(GameFiles(), Untouched());
    ExpectState(State::Done);
    EXPECT_TRUE(Application.Terminated());
    // The message loop, reached now, ends at once.
    ui->Post([] { ADD_FAILURE() << "a message after the end"; });
    Application.Run();
    // The posted message is still waiting: the loop left without handling it.
    EXPECT_EQ(ui->Pending(), 1);
}

// The states in which nothing has been written yet, so the program can end without a question.
TEST_F(FlowTest, CancelBeforeAnyRunEndsTheProgram) {
    for (State s : {State::NoFolder, State::Fresh, State::Installed, State::Readme}) {
        SCOPED_TRACE(StateName(s));
        Start(Package());
        if (s == State::Fresh || s == State::Readme) Browse(gameDir);
        if (s == State::Installed) Browse(installedDir);
        if (s == State::Readme) GoTo(kReadmePage);
        ExpectState(s);
        ASSERT_TRUE(ui->Click(F().Button3));
        EXPECT_TRUE(Application.Terminated());
        EXPECT_TRUE(ui->Confirmations.empty());
        // Ends the forms of this round. Without it the next Start would construct a new backend
        // while the old one still lives.
        ui.reset();
    }
}

// ---- Closing the window during a run ----

TEST_F(FlowTest, CloseBoxDuringInstallEndsAfterTheRun) {
    Start(Package());
    Browse(gameDir);
    // The close box, unlike the cancel button, asks nothing during an install and leaves Cancel
    // alone, so no cancel script follows.
    ui->OnProcessMessages(4, [this] {
        EXPECT_TRUE(ui->CloseForm(F()));
        EXPECT_TRUE(Application.Terminated());
    });
    GoToRun();
    // The run went on to its end, untouched by the close.
    EXPECT_EQ(ui->ProcessMessagesCount(), 8);
    EXPECT_EQ(GameFiles(), Installed());
    EXPECT_TRUE(MainForm->Finished);
    EXPECT_FALSE(MainForm->Cancel);
    EXPECT_TRUE(ui->Confirmations.empty());
    EXPECT_TRUE(ui->ErrorBoxes.empty());
}

// The whole program as a user meets it: start, folder, readme, install, and
// the close box in the middle of the install; the program ends only after it.
TEST_F(FlowTest, WholeProgramClosedDuringInstall) {
    // Start is not used here: RunProgram makes the forms and runs the message loop itself, so the
    // steps are posted beforehand and look up MainForm when they run.
    Package().Write(programDir + "/datumoj.velka");
    ui = std::make_unique<RecordingBackend>();
    std::vector<std::string> steps;
    ui->Post([&] {
        steps.push_back("browse");
        ui->QueueFolder(gameDir);
        EXPECT_TRUE(ui->Click(MainForm->Button1));
        // Posted from within the step before, so each step is a message of its own and begins
        // after the clicks of the former have returned.
        ui->Post([&] {
            steps.push_back("to the run");
            // The page before the progress page, leaving out those whose setting is empty.
            // Stopping there keeps the press that starts the install for the next step.
            const int before = NeighbourPage(
                kProgressPage, -1, [](const char* key) { return MainForm->Velko->Options.GetValue(key).empty(); });
            // Bounded by the number of pages, so a next button that leads nowhere gives a failure
            // and not an endless loop.
            for (int i = 0; i < kPageCount && MainForm->PageControl1.ActivePageIndex() != before; ++i)
                EXPECT_TRUE(ui->Click(MainForm->Button2));
            EXPECT_EQ(MainForm->PageControl1.ActivePageIndex(), before);
            ui->Post([&] {
                steps.push_back("install");
                // The number counts from the backend's start, so the pumps so far are added: with
                // none yet, the close comes at the second line of the install.
                ui->OnProcessMessages(ui->ProcessMessagesCount() + 2, [&] {
                    steps.push_back("close");
                    EXPECT_TRUE(ui->CloseForm(*MainForm));
                });
                EXPECT_TRUE(ui->Click(MainForm->Button2));
                steps.push_back("install returned");
            });
        });
    });
    EXPECT_EQ(RunProgram(programDir), 0);
    // "close" before "install returned" shows that the window was closed inside the click, with
    // the run still under way.
    EXPECT_EQ(steps, (std::vector<std::string>{"browse", "to the run", "install", "close", "install returned"}));
    EXPECT_EQ(GameFiles(), Installed());
    EXPECT_TRUE(MainForm->Visible());
    EXPECT_EQ(MainForm->PageControl1.ActivePageIndex(), kFinishPage);
}

// ---- Errors inside a run ----

TEST_F(FlowTest, ErrorInsideInstallRestoresTheGameSaysSoAndTheWizardStaysAsLeft) {
    Archive p = Package();
    // The fourth line fails: it extracts to the folder mankas, which no line makes. The fifth must
    // not run.
    p.Set("Velko\\skripto.txt",
          Lines({"progressmessage Kopiado...", "makedir traduko", "extract traduko\\teksto.txt : traduko\\teksto.txt",
                 "extract traduko\\menuo.txt : mankas\\menuo.txt", "extract traduko\\fino.txt : traduko\\fino.txt"}));
    Start(p);
    Browse(gameDir);
    GoToRun();

    ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
    EXPECT_EQ(ui->ErrorBoxes[0].Caption, "Velka Instalilo");
    // rfind with position 0 tests the beginning of the text; the rest holds a path that differs
    // from run to run.
    EXPECT_EQ(ui->ErrorBoxes[0].Text.rfind("Cannot create file \"", 0), 0u) << ui->ErrorBoxes[0].Text;
    EXPECT_NE(ui->ErrorBoxes[0].Text.find("menuo.txt"), std::string::npos);
    // Under the box the bar and the label show where the run stopped.
    ASSERT_EQ(ui->shownUnderErrorBoxes.size(), 1u);
    EXPECT_EQ(ui->shownUnderErrorBoxes[0], (RecordingBackend::Progress{2, "Kopiado..."}));
    const std::string restored = "\r\n\r\nLa ludo estis restarigita.";
    EXPECT_EQ(ui->ErrorBoxes[0].Text.substr(ui->ErrorBoxes[0].Text.size() - restored.size()), restored);
    ExpectState(State::Installing);
    // Running is not cleared by the error. This is why the cancel button below still asks its
    // question and does not close the window.
    EXPECT_TRUE(MainForm->Running);
    EXPECT_FALSE(MainForm->Finished);
    EXPECT_TRUE(F().Button3.AcceptsInput());
    // The folder and the file the first lines made are gone again.
    EXPECT_EQ(GameFiles(), (std::map<std::string, std::string>{{kGameExe, kGameExeBytes}}));

    // The cancel button only asks and sets the flag; nothing runs any more.
    ui->QueueConfirm(true);
    ASSERT_TRUE(ui->Click(F().Button3));
    EXPECT_EQ(ui->Confirmations.size(), 1u);
    EXPECT_TRUE(MainForm->Cancel);
    EXPECT_FALSE(Application.Terminated());
    ExpectState(State::Installing);
    EXPECT_EQ(GameFiles().size(), 1u);

    // The close box still ends the program here, where the cancel button merely set its flag.
    ASSERT_TRUE(ui->CloseForm(F()));
    EXPECT_TRUE(Application.Terminated());
}

TEST_F(FlowTest, ErrorInsideRemovalIsShownAndCancelThenEnds) {
    PutInstallation();
    Start(Package());
    Browse(gameDir);
    // The check has passed with the archive in place, so its removal below is met by the run and
    // not by the folder check.
    ExpectState(State::Installed);
    // Gone between the check and the removal.
    std::filesystem::remove(gameDir + "/" + kUninstallFile);
    ui->QueueConfirm(true);
    ASSERT_TRUE(ui->Click(F().Button2));

    ASSERT_EQ(ui->ErrorBoxes.size(), 1u);
    EXPECT_EQ(ui->ErrorBoxes[0].Caption, "Velka Instalilo");
    EXPECT_EQ(ui->ErrorBoxes[0].Text.rfind("Cannot open file \"", 0), 0u) << ui->ErrorBoxes[0].Text;
    // Nothing had changed, so nothing was restored.
    EXPECT_EQ(ui->ErrorBoxes[0].Text.find("restarigita"), std::string::npos) << ui->ErrorBoxes[0].Text;
    // As in a failed install, the wizard stays on the progress page with next disabled, but with
    // Running false.
    ExpectState(State::Removing);
    EXPECT_FALSE(MainForm->Finished);
    EXPECT_EQ(F().InstallCaption.Caption(), "Forigado");

    // With Running false the button closes without a question, so the count stays at 1, the one
    // asked before the removal.
    ASSERT_TRUE(ui->Click(F().Button3));
    EXPECT_EQ(ui->Confirmations.size(), 1u);
    EXPECT_TRUE(Application.Terminated());
}

// ---- The finish page ----

TEST_F(FlowTest, FiniEndsTheProgramWhileTheAnimationRuns) {
    Settings s = FullSettings();
    std::erase_if(s, [](const auto& kv) { return kv.first == "readme"; });
    Start(Package(s));
    Browse(gameDir);
    GoTo(kFinishPage);
    ExpectState(State::Done);
    // Three of the animation's 45 ticks, so the timer is still going when the button is pressed.
    EXPECT_EQ(ui->FireTimer(F().FilmetoTimer, 3), 3);
    ASSERT_TRUE(ui->Click(F().Button2));
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(ui->ErrorBoxes.size(), 0u);
}

}  // namespace
}  // namespace wiz
