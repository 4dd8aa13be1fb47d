// The moments the tests of velka reach from outside the process, through the
// environment: a Ctrl+C press or a kill at a chosen point of a run. With the
// variables unset every hook does nothing. The tests drive the velka they ship,
// so the hooks are in every build.
#pragma once
#include <functional>

namespace velka::testhooks {

// VELKA_TEST_KILL_STEP=N ends the process as SIGKILL would at the N-th point
// where a run or a recovery leaves the folder in a new state; empty when unset.
std::function<void()> KillStep();

// VELKA_TEST_INTERRUPT_AT=N delivers a Ctrl+C during the message dispatch after
// the N-th script line, as a user's key press at that moment would;
// VELKA_TEST_KILL_AT=N kills the process there.
class TDispatchHooks {
public:
    TDispatchHooks();
    // dispatch: how many dispatches the run has made, this one included.
    void AtDispatch(int dispatch) const;

private:
    int interruptAt_ = 0, killAt_ = 0;
};

// Ends the process at once, as SIGKILL would.
[[noreturn]] void Kill();

}  // namespace velka::testhooks
