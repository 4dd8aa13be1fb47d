/*
 * Runs install, cancel and removal scripts against a view that writes down what it is told, then
 * compares the whole sequence as text. Load builds a package in a temporary folder and opens it,
 * and Install or Uninstall from TRuns drives the script through the view. Because the full list is
 * compared, an extra, missing or reordered call fails the test. A few checks on the game folder
 * confirm that the script's lines really ran, or did not.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/RunView.h"
#include "engine/Velko.h"
#include "tests/common/TempDir.h"
#include "tests/engine/Runs.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;
using testpkg::Package;

namespace {

// Every call a run makes on its view, in order, as text.
class RecordingView final : public TRunView {
public:
    std::vector<std::string> calls;
    std::function<void(int)> onDispatch;  // the dispatch's number, from 1

    void SetRange(int32_t Min, int32_t Max) override {
        calls.push_back("range " + std::to_string(Min) + ".." + std::to_string(Max));
    }
    void SetPosition(int32_t Position) override { calls.push_back("at " + std::to_string(Position)); }
    void SetMessage(const std::string& Text) override { calls.push_back("message " + Text); }
    void SetCancelEnabled(bool Enabled) override { calls.push_back(Enabled ? "cancel on" : "cancel off"); }
    void BeforeLongLine() override { calls.push_back("draw now"); }
    bool cancel = false;
    // Not written to calls, so the expected lists do not depend on how often a run asks.
    bool CancelRequested() override { return cancel; }
    void ProcessMessages() override {
        calls.push_back("dispatch");
        // The count advances only while a hook is set, so the hook must be in place before the run
        // for its numbers to match the dispatches.
        if (onDispatch) onDispatch(++dispatches_);
    }

private:
    int dispatches_ = 0;
};

class RunView : public testing::Test, protected TRuns {
protected:
    TempDir dir;
    std::unique_ptr<TVelko> velko;
    RecordingView view;
    // Initialised from dir, which therefore has to be declared before it.
    std::string game = dir / "game";

    TVelko& Load(const std::string& install, const std::string& cancel = "", const std::string& removal = "") {
        fs::create_directories(dir / "game");
        Package::Minimal("uninstallfile = forigo.velka", install, cancel).Write(dir / "datumoj.velka");
        // Without a removal script no uninstall archive is written to the game folder.
        if (!removal.empty()) {
            Package u;
            u.Set("forigo.txt", removal);
            u.Write(dir / "game/forigo.velka");
        }
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        return *velko;
    }
};

using Calls = std::vector<std::string>;

TEST_F(RunView, InstallTalksOnlyToItsView) {
    TVelko& v = Load("progressmessage Kopias: a\nallowcancel false\nmakedir x");
    Install(v, game, view);
    // Three lines give the range 0..2, the index of the last line. Each line makes its own calls
    // first, then reports its index and dispatches.
    EXPECT_EQ(view.calls, (Calls{"range 0..2", "at 0", "message Kopias: a", "at 0", "dispatch", "cancel off", "at 1",
                                 "dispatch", "at 2", "dispatch"}));
    EXPECT_TRUE(fs::is_directory(dir / "game/x"));
    EXPECT_TRUE(outcome.Finished);
}

// Only the extraction of a large member (by the size the index states) asks
// for the screen to be drawn before it works; a small one, or a line of
// another kind, leaves the drawing to the frame.
TEST_F(RunView, ALargeMemberIsExtractedUnderItsOwnMessage) {
    fs::create_directories(dir / "game");
    Package p = Package::Minimal("", "progressmessage malgranda\nextract m : m\nprogressmessage granda\nextract g : g");
    p.Set("m", "small");
    // 1 MiB counts as large and the five bytes of m do not, so "draw now" appears once, after the
    // dispatch that follows its message.
    p.Set("g", std::string(1 << 20, 'x'));
    p.Write(dir / "datumoj.velka");
    velko = std::make_unique<TVelko>(dir / "datumoj.velka");
    Install(*velko, game, view);
    EXPECT_EQ(view.calls, (Calls{"range 0..3", "at 0", "message malgranda", "at 0", "dispatch", "at 1", "dispatch",
                                 "message granda", "at 2", "dispatch", "draw now", "at 3", "dispatch"}));
    EXPECT_EQ(fs::file_size(dir / "game/g"), 1u << 20);
}

TEST_F(RunView, CancelDuringADispatchShowsTheCancelScriptOnTheSameView) {
    TVelko& v = Load("makedir i0\nmakedir i1\nmakedir i2", "progressmessage nuligita\nallowcancel true");
    view.onDispatch = [&](int n) {
        // The second dispatch belongs to line i1, so i0 and i1 are done and i2 never starts. The
        // flag stays set afterwards, yet the cancel script must run to its end.
        if (n == 2) view.cancel = true;
    };
    Install(v, game, view);
    EXPECT_EQ(view.calls, (Calls{"range 0..2", "at 0", "at 0", "dispatch", "at 1", "dispatch", "range 0..1", "at 0",
                                 "message nuligita", "at 0", "dispatch", "cancel on", "at 1", "dispatch"}));
    EXPECT_FALSE(fs::exists(dir / "game/i2"));
}

TEST_F(RunView, RemovalAndEmptyScriptUseTheViewAlike) {
    TVelko& v = Load("", "", "progressmessage for\nmakedir r");
    Install(v, game, view);
    // An empty script gives 0..0, not 0..-1, and dispatches nothing.
    EXPECT_EQ(view.calls, (Calls{"range 0..0", "at 0"}));
    view.calls.clear();
    Uninstall(v, game, view);
    EXPECT_EQ(view.calls, (Calls{"range 0..1", "at 0", "message for", "at 0", "dispatch", "at 1", "dispatch"}));
}

}  // namespace
