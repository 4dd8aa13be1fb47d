// A script run shown on window controls: the progress bar takes range and
// position, the label the progress message, the button the cancel switch, and
// the application dispatches its waiting messages after every line.
//
// A run may walk thousands of lines a second, far more than a screen shows:
// the bar and the label take every value at once (and read back at once),
// but each is drawn at most once a frame, and whatever is pending is drawn
// after the last line and by Flush. The frame starts when the last drawing
// ended, so drawing takes at most about half of a run's time.
#pragma once
#include <chrono>
#include <functional>

#include "engine/RunView.h"
#include "ui/ComCtrls.h"
#include "ui/StdCtrls.h"

class TControlsRunView final : public TRunView {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds Frame{16};

    // clock: the steady clock when empty.
    TControlsRunView(TProgressBar& ProgressBar, TLabel& ProgressLabel, TButton& CancelButton, TClock clock = {});
    // Draws what is pending.
    ~TControlsRunView();
    TControlsRunView(const TControlsRunView&) = delete;
    TControlsRunView& operator=(const TControlsRunView&) = delete;

    void SetRange(int32_t Min, int32_t Max) override { ProgressBar.SetRange(Min, Max); }
    void SetPosition(int32_t Position) override { ProgressBar.SetPosition(Position); }
    void SetMessage(const std::string& Text) override { ProgressLabel.SetCaption(Text); }
    void SetCancelEnabled(bool Enabled) override { CancelButton.SetEnabled(Enabled); }
    // The flag the cancel button's handler sets; none: no cancel is ever asked for.
    void CancelFrom(const bool* Cancel) { cancel_ = Cancel; }
    bool CancelRequested() override { return cancel_ && *cancel_; }
    // Draws the bar and the label where their frame is over (both after the
    // last line), then dispatches the waiting messages.
    void ProcessMessages() override;
    // Draws what is pending at once, without dispatching anything.
    void BeforeLongLine() override;
    // Draws what is pending now: when a run has ended, however it ended.
    void Flush();

private:
    struct TPaced {
        TControl& control;
        std::chrono::steady_clock::time_point drawn{};
        bool everDrawn = false;
        bool drawing = false;
    };
    // The controls just drawn start their frame now.
    void MarkDrawn();
    TProgressBar& ProgressBar;
    TLabel& ProgressLabel;
    TButton& CancelButton;
    TClock clock_;
    TPaced paced_[2];
    const bool* cancel_ = nullptr;
};
