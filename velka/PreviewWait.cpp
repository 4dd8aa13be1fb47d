/*
 * Polls until a condition holds or the watched text has stood still for the limit, with
 * TProgressWatch keeping the time of the last change, and words the failures that follow.
 */
#include "velka/PreviewWait.h"

namespace velka {

bool TProgressWatch::Stalled(int64_t nowMs, const std::string& seen) {
    // The first call starts the period even if `seen` is empty and so equals the initial `seen_`.
    if (first_ || seen != seen_) {
        first_ = false;
        seen_ = seen;
        changedAt_ = nowMs;
        return false;
    }
    return nowMs - changedAt_ >= limitMs_;
}

bool WaitFollowingRun(const std::function<bool()>& done, const std::function<std::string()>& look, int64_t limitMs,
                      const TWaitClock& clock, int pollMs, int lookEveryMs) {
    const int64_t start = clock.NowMs();
    TProgressWatch watch(limitMs, start);
    // Set back by one interval, so the first pass looks at once.
    int64_t lookedAt = start - lookEveryMs;
    std::string seen;
    for (;;) {
        if (done()) return true;
        const int64_t now = clock.NowMs();
        if (now - lookedAt >= lookEveryMs) {
            lookedAt = now;
            if (look) seen = look();
        }
        // Asked once more, since the condition may have come true during the look.
        if (watch.Stalled(now, seen)) return done();
        clock.SleepMs(pollMs);
    }
}

std::string TimeOutText(const std::string& what, int64_t limitMs) {
    // Rounds up: 1500 ms gives 2499 / 1000 = 2 s.
    const int64_t seconds = (limitMs + 999) / 1000;
    return "timed out waiting for " + what + ": nothing moved on the installer's window for " +
           std::to_string(seconds) + " s, the limit (--timeout SECONDS sets another)";
}

std::string DriverFailureText(int rc, int told) {
    const std::string pictures = "; the pictures above were taken";
    if (rc == told)
        return std::to_string(rc) + (rc == 1 ? " step" : " steps") + " of the preview did not come off" + pictures;
    std::string text = "the preview driver ended with exit status " + std::to_string(rc);
    if (told > 0)
        text +=
            " after telling of " + std::to_string(told) + (told == 1 ? " step" : " steps") + " that did not come off";
    return text + pictures;
}

}  // namespace velka
