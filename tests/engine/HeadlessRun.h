// The wizard's progress bar, label and cancel button without any window, as
// the view a script run is given: what the engine's run tests watch.
#pragma once
#include "ui/ControlsRunView.h"
#include "ui/Headless.h"

struct THeadlessRun {
    THeadlessBackend ui;
    TProgressBar bar;
    TLabel label;
    TButton button;
    TControlsRunView view{bar, label, button};
};
