#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "ui/ControlsRunView.h"
#include "ui/Headless.h"

namespace {

using namespace std::chrono_literals;

TEST(ControlsRunView, ShowsTheRunOnTheControlsItWasBuiltFrom) {
    THeadlessBackend ui;
    TProgressBar bar;
    TLabel label;
    TButton button;
    TControlsRunView view(bar, label, button);
    TRunView& run = view;

    run.SetRange(0, 9);
    run.SetPosition(4);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 9);
    EXPECT_EQ(bar.Position(), 4);
    run.SetMessage("Kopias: dialogoj");
    EXPECT_EQ(label.Caption(), "Kopias: dialogoj");
    run.SetCancelEnabled(false);
    EXPECT_FALSE(button.Enabled());
    run.SetCancelEnabled(true);
    EXPECT_TRUE(button.Enabled());

    bool clicked = false;
    button.OnClick = [&](TObject*) { clicked = true; };
    ui.OnProcessMessages(1, [&] { ui.Click(button); });
    run.ProcessMessages();
    EXPECT_EQ(ui.ProcessMessagesCount(), 1);
    EXPECT_TRUE(clicked);  // a click waiting for the dispatch is handled inside it
    EXPECT_THROW(run.SetRange(5, 4), ERangeError);
}

// The headless backend, keeping every value of the bar and the label that
// reached it: what a screen would have drawn.
class DrawnBackend : public THeadlessBackend {
public:
    std::vector<int> positions;
    std::vector<std::string> messages;
    void Changed(TComponent& c, Prop p) override {
        if (p == Prop::Position) positions.push_back(static_cast<TProgressBar&>(c).Position());
        if (p == Prop::Caption) messages.push_back(static_cast<TControl&>(c).Caption());
    }
};

class PacedRun : public ::testing::Test {
protected:
    DrawnBackend ui;
    TProgressBar bar{nullptr, "Bar"};
    TLabel label{nullptr, "Label"};
    TButton button{nullptr, "Button"};
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<TControlsRunView> view =
        std::make_unique<TControlsRunView>(bar, label, button, [this] { return now; });

    // Line i as the engine walks it: its message, its position, the dispatch.
    void Line(int i, std::chrono::microseconds takes = 10us) {
        now += takes;
        view->SetMessage("Linio " + std::to_string(i + 1));
        view->SetPosition(i);
        view->ProcessMessages();
    }
};

TEST_F(PacedRun, ManyLinesWithinAFrameAreDrawnOnceAndTheLastLineAlways) {
    bool clicked = false;
    button.OnClick = [&](TObject*) { clicked = true; };
    ui.OnProcessMessages(300, [&] { ui.Click(button); });
    view->SetRange(0, 999);
    view->SetPosition(0);

    // 5 ms. The first change of each is drawn at once; line 0 left the bar where it stood.
    for (int i = 0; i < 500; ++i) Line(i);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Linio 1"});
    EXPECT_EQ(ui.positions, std::vector<int>{1});
    EXPECT_TRUE(clicked) << "the messages are dispatched after every line, drawn or not";

    Line(500, 16ms);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Linio 1", "Linio 501"}));
    EXPECT_EQ(ui.positions, (std::vector<int>{1, 500}));

    for (int i = 501; i < 1000; ++i) Line(i);  // the last line within the same frame
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Linio 1", "Linio 501", "Linio 1000"}));
    EXPECT_EQ(ui.positions, (std::vector<int>{1, 500, 999}));
    EXPECT_EQ(ui.ProcessMessagesCount(), 1000);
    EXPECT_FALSE(bar.HasHeld() || label.HasHeld());
}

// A run that stops before its last line (a cancel, an error) leaves its true
// state on the screen once the wizard flushes, or the view ends.
TEST_F(PacedRun, ARunThatStopsEarlyShowsItsLastStateWhenFlushedOrDone) {
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "Flush" : "the view's end");
        view.reset();
        view = std::make_unique<TControlsRunView>(bar, label, button, [this] { return now; });
        ui.messages.clear();
        ui.positions.clear();
        view->SetRange(0, 99);
        for (int i = 0; i < 10; ++i) Line(i);
        EXPECT_EQ(ui.messages.size(), 1u);
        if (flush)
            view->Flush();
        else
            view.reset();
        ASSERT_FALSE(ui.positions.empty());
        EXPECT_EQ(ui.positions.back(), 9);
        EXPECT_EQ(ui.messages.back(), "Linio 10");
        EXPECT_FALSE(bar.HasHeld() || label.HasHeld());
    }
}

// Before a long line what waits is drawn at once, without a dispatch (which
// only follows a line), and the frame starts again from there.
TEST_F(PacedRun, BeforeALongLineWhatWaitsIsDrawnWithoutADispatch) {
    view->SetRange(0, 99);
    for (int i = 0; i < 3; ++i) Line(i);
    ASSERT_EQ(ui.messages, std::vector<std::string>{"Linio 1"});
    view->SetMessage("Kopias: granda");
    view->BeforeLongLine();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Linio 1", "Kopias: granda"}));
    EXPECT_EQ(ui.positions.back(), 2);
    EXPECT_EQ(ui.ProcessMessagesCount(), 3);
    EXPECT_FALSE(bar.HasHeld() || label.HasHeld());
    view->BeforeLongLine();  // nothing waits: nothing is drawn
    EXPECT_EQ(ui.messages.size(), 2u);
    Line(3, 1ms);  // within the new frame
    EXPECT_EQ(ui.messages.size(), 2u);
}

// A label is drawn by the dispatch after it is told; a slow drawing does not
// eat into the next frame.
TEST_F(PacedRun, TheFrameStartsWhenTheDrawingHasEnded) {
    ui.SetProcessMessagesHook([this] { now += 10ms; });
    view->SetRange(0, 99);
    for (int i = 0; i < 4; ++i) Line(i, 0us);
    // Drawn at 0 (done at 10); 10 and 20 are within its frame; 30 is not.
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Linio 1", "Linio 4"}));
}

}  // namespace
