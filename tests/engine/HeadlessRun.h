// The wizard's progress bar, label and cancel button without any window, as
// the view a script run is given: what the engine's run tests watch.
#pragma once
#include <string>
#include <utility>

#include "tests/engine/Runs.h"
#include "ui/ControlsRunView.h"
#include "ui/Headless.h"

struct THeadlessRun : TRuns {
    THeadlessBackend ui;
    TProgressBar bar;
    TLabel label;
    TButton button;
    TControlsRunView view{bar, label, button};
    // A confirmed cancel, as the wizard's cancel button sets it: the install
    // asks for it before every line.
    bool cancel = false;

    THeadlessRun() { view.CancelFrom(&cancel); }

    using TRuns::Install;
    using TRuns::Uninstall;
    const TRunOutcome& Install(TVelko& v, const std::string& game, TRunOptions options = {}) {
        return TRuns::Install(v, game, view, std::move(options));
    }
    const TRunOutcome& Uninstall(TVelko& v, const std::string& game, TRunOptions options = {}) {
        return TRuns::Uninstall(v, game, view, std::move(options));
    }
};
