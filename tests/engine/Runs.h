// Script runs as the tests make them: one run object per run, its outcome
// kept also when the run raised an error.
#pragma once
#include <string>
#include <utility>

#include "engine/ScriptRun.h"
#include "engine/Velko.h"

struct TRuns {
    // Of the last run below.
    TRunOutcome outcome;

    const TRunOutcome& Install(TVelko& v, const std::string& game, TRunView& view, TRunOptions options = {}) {
        return Run(v, game, view, std::move(options), true);
    }
    const TRunOutcome& Uninstall(TVelko& v, const std::string& game, TRunView& view, TRunOptions options = {}) {
        return Run(v, game, view, std::move(options), false);
    }

private:
    const TRunOutcome& Run(TVelko& v, const std::string& game, TRunView& view, TRunOptions options, bool install) {
        TScriptRun run(v, game, view, std::move(options));
        try {
            install ? run.Install() : run.Uninstall();
        } catch (...) {
            outcome = run.Outcome();
            throw;
        }
        outcome = run.Outcome();
        return outcome;
    }
};
