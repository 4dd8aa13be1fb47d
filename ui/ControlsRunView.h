// A script run shown on window controls: the progress bar takes range and
// position, the label the progress message, the button the cancel switch, and
// the application dispatches its waiting messages after every line.
#pragma once
#include "engine/RunView.h"
#include "ui/ComCtrls.h"
#include "ui/StdCtrls.h"

class TControlsRunView final : public TRunView {
public:
    TControlsRunView(TProgressBar& ProgressBar, TLabel& ProgressLabel, TButton& CancelButton)
        : ProgressBar(ProgressBar), ProgressLabel(ProgressLabel), CancelButton(CancelButton) {}

    void SetRange(int32_t Min, int32_t Max) override { ProgressBar.SetRange(Min, Max); }
    void SetPosition(int32_t Position) override { ProgressBar.SetPosition(Position); }
    void SetMessage(const std::string& Text) override { ProgressLabel.SetCaption(Text); }
    void SetCancelEnabled(bool Enabled) override { CancelButton.SetEnabled(Enabled); }
    void ProcessMessages() override;

private:
    TProgressBar& ProgressBar;
    TLabel& ProgressLabel;
    TButton& CancelButton;
};
