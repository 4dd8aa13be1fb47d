// velka-preview's waits on a clock of the test's own: a run that keeps moving
// is waited for however long it takes, one that stands ends at the limit.
#include <gtest/gtest.h>

#include <string>

#include "velka/PreviewWait.h"

namespace {

using velka::TWaitClock;
using velka::WaitFollowingRun;

struct FakeClock {
    int64_t now = 1000;
    int sleeps = 0;
    TWaitClock Clock() {
        return {[this] { return now; },
                [this](int ms) {
                    now += ms;
                    ++sleeps;
                }};
    }
};

constexpr int64_t kLimit = 60000;

TEST(PreviewWait, EndsAtTheLimitOnlyAfterTheLastMove) {
    struct Case {
        const char* name;
        int64_t doneAt;    // ms after the start; -1 never
        int64_t movesFor;  // the look changes every 5 s until then
        bool expected;
        int64_t endsAfter;  // roughly, ms after the start
    };
    const Case cases[] = {
        {"a long run that keeps moving", 10 * 60000, 10 * 60000, true, 10 * 60000},
        {"a run that stands from the start", -1, 0, false, kLimit},
        {"a run that moves, then stands", -1, 3 * 60000, false, 3 * 60000 + kLimit},
        {"done before the limit without moving", 30000, 0, true, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock f;
        const int64_t start = f.now;
        auto done = [&] { return c.doneAt >= 0 && f.now - start >= c.doneAt; };
        auto look = [&] {
            const int64_t t = f.now - start;
            return std::to_string((t < c.movesFor ? t : c.movesFor) / 5000);
        };
        EXPECT_EQ(WaitFollowingRun(done, look, kLimit, f.Clock()), c.expected);
        const int64_t took = f.now - start;
        EXPECT_GE(took, c.endsAfter);
        // Within a look's interval and a poll of where it should end.
        EXPECT_LE(took, c.endsAfter + 5000 + 250 + 20);
    }
}

TEST(PreviewWait, WhatIsDoneAtOnceIsNotWaitedFor) {
    FakeClock f;
    int looks = 0;
    EXPECT_TRUE(WaitFollowingRun([] { return true; }, [&] { return std::to_string(++looks); }, kLimit, f.Clock()));
    EXPECT_EQ(f.sleeps, 0);
    // Without anything to watch the limit is a plain one.
    FakeClock g;
    EXPECT_FALSE(WaitFollowingRun([] { return false; }, nullptr, 2000, g.Clock()));
    EXPECT_GE(g.now - 1000, 2000);
    EXPECT_LE(g.now - 1000, 2000 + 20);
}

TEST(PreviewWait, ATimeOutSaysSoWithWhatAndTheLimit) {
    const std::string t = velka::TimeOutText("the finish page", 90000);
    EXPECT_EQ(t.rfind("timed out waiting for the finish page", 0), 0u) << t;
    EXPECT_NE(t.find("90 s"), std::string::npos) << t;
    EXPECT_NE(t.find("--timeout"), std::string::npos) << t;
}

TEST(PreviewWait, ADriverThatEndsBadlyIsToldByWhatItSaid) {
    const struct {
        int rc, told;
        const char* text;
    } cases[] = {
        {1, 1, "1 step of the preview did not come off; the pictures above were taken"},
        {3, 3, "3 steps of the preview did not come off; the pictures above were taken"},
        // A crash: the status counts nothing.
        {5, 0, "the preview driver ended with exit status 5; the pictures above were taken"},
        {139, 2,
         "the preview driver ended with exit status 139 after telling of 2 steps that did not come off; the pictures "
         "above were taken"},
    };
    for (const auto& c : cases) EXPECT_EQ(velka::DriverFailureText(c.rc, c.told), c.text);
}

}  // namespace
