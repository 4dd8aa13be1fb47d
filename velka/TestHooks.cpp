/*
 * Reads test variables from the environment and, at the chosen count, interrupts or kills the
 * process; an unset, non-numeric, zero or negative value leaves the hook idle.
 */
#include "velka/TestHooks.h"

#include <csignal>
#include <cstdlib>

#include "platform/Process.h"

namespace velka::testhooks {

namespace {

int EnvCount(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

}  // namespace

void Kill() { sys::KillThisProcess(); }

std::function<void()> KillStep() {
    const int at = EnvCount("VELKA_TEST_KILL_STEP");
    if (at <= 0) return {};
    return [at] {
        // One count for the process: functions from separate KillStep calls share it.
        static int count = 0;
        if (++count == at) Kill();
    };
}

TDispatchHooks::TDispatchHooks()
    : interruptAt_(EnvCount("VELKA_TEST_INTERRUPT_AT")), killAt_(EnvCount("VELKA_TEST_KILL_AT")) {}

void TDispatchHooks::AtDispatch(int dispatch) const {
    if (interruptAt_ > 0 && dispatch == interruptAt_) std::raise(SIGINT);
    if (killAt_ > 0 && dispatch == killAt_) Kill();
}

}  // namespace velka::testhooks
