#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "ui/ControlsRunView.h"
#include "ui/Headless.h"

namespace {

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

}  // namespace
