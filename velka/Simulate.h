// Runs a package's scripts through the installer object itself on a scratch
// copy of the part of a reference game that the scripts can reach, and says
// whether the game came back byte for byte. Only paths that a script line
// names (and their folders) can change, so the scratch copy holds those with
// their content and, in every folder it holds, a stand-in of each other entry
// so that a folder is as empty or as full as in the game.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunView.h"
#include "velka/FolderModel.h"
#include "velka/ScriptGen.h"

class TVelko;

namespace velka {

// A run seen by nobody; after every line it calls `after`, where a caller
// counts lines or sets `cancel`.
class TQuietView : public TRunView {
public:
    std::function<void()> after;
    bool cancel = false;
    bool CancelRequested() override { return cancel; }
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t) override {}
    void SetMessage(const std::string&) override {}
    void SetCancelEnabled(bool) override {}
    void ProcessMessages() override {
        if (after) after();
    }
};

struct TSimOutcome {
    bool Ok = true;
    std::string Difference;         // the first path that differs, in words
    std::optional<int> FailedLine;  // 1-based install line whose error stopped the run
    std::string Error;
};

class TSimulator {
public:
    // scriptPaths: every path a line of any of the three scripts names.
    TSimulator(const std::string& package, const std::string& gameDir, const std::vector<std::string>& scriptPaths,
               const std::string& scratchNear);
    ~TSimulator();
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    // The whole install, then the removal.
    TSimOutcome InstallThenRemove();
    // The install with a cancel asked for before its line `line` (0-based; 0
    // cancels before anything ran). Several may run at once, on threads of
    // their own.
    TSimOutcome CancelBefore(int line);
    // The cancels before each of the lines `at` (rising) as the folder model
    // (FolderModel.h) gives them from the same scratch copy, with the
    // differences worded as CancelBefore words them. Where the model cannot
    // tell an install line, the next cancel runs for real (CancelBefore then
    // gives that run's outcome) and the model goes on from the folder it left.
    std::vector<TModelCancel> ModelCancels(const std::vector<int>& at);

private:
    // The scratch copy of what the scripts can reach of the game.
    void Stock(const std::string& gameDir, const std::vector<std::string>& scriptPaths);
    // With `before`: the folder as the run left it just before the cancel.
    TSimOutcome CancelBefore(int line, std::optional<TModelTree>* before);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velka
