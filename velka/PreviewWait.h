// How velka-preview waits for what the installer shows next: a wait follows
// the run, so it lasts while anything it watches moves (the progress bar, the
// current file) and ends in a time-out only after the limit passed with
// nothing moving. Portable, with the clock given, so that it is tested
// without waiting.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace velka {

// The default limit of velka preview's --timeout, in seconds.
inline constexpr int kPreviewTimeoutSeconds = 60;

struct TWaitClock {
    std::function<int64_t()> NowMs;
    std::function<void(int)> SleepMs;
};

// Tells a wait that is still moving from one that stands.
class TProgressWatch {
public:
    TProgressWatch(int64_t limitMs, int64_t nowMs) : limitMs_(limitMs), changedAt_(nowMs) {}
    // What is seen at nowMs; true once nothing has changed for the limit.
    bool Stalled(int64_t nowMs, const std::string& seen);

private:
    int64_t limitMs_;
    int64_t changedAt_;
    std::string seen_;
    bool first_ = true;
};

// Polls `done` until it holds (true) or `look` (what moves while the run goes
// on; may be empty) stood still for limitMs (false). `look` is asked at most
// every lookEveryMs, since reading another process's windows costs.
bool WaitFollowingRun(const std::function<bool()>& done, const std::function<std::string()>& look, int64_t limitMs,
                      const TWaitClock& clock, int pollMs = 20, int lookEveryMs = 250);

// The failure a time-out gives: what was waited for, and the limit.
std::string TimeOutText(const std::string& what, int64_t limitMs);

// The failure of a driver that ended with status `rc` after telling of
// `told` failed steps: its status counts them only when they agree, since a
// driver that crashed (or Wine, for it) gives a status of its own.
std::string DriverFailureText(int rc, int told);

}  // namespace velka
