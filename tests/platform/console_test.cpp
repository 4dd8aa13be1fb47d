/*
 * Checks console output and Ctrl-C handling: text written to a temporary file must come back byte
 * for byte, and a scope object must catch SIGINT for its lifetime and then restore the handler
 * that was there. The steps of the signal test build on each other, because handlers, the call
 * counter and the interrupt flag are all process-wide.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/Console.h"

namespace {

TEST(Console, WritesTheUtf8BytesUnchangedToAFile) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::string text = "\xC4\x88u vi vere volas nuligi? \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    con::Write(f, text);
    std::rewind(f);
    // Eight bytes more than expected, so surplus output shows as a longer string instead of going
    // unread.
    std::string back(text.size() + 8, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    EXPECT_EQ(back, text);
}

volatile std::sig_atomic_t g_outerCalls = 0;
extern "C" void OuterHandler(int) { g_outerCalls = g_outerCalls + 1; }

TEST(Console, CtrlCIsCaughtOnlyWhileTheScopeLives) {
    auto* before = std::signal(SIGINT, OuterHandler);
    {
        con::TInterruptScope scope;
        EXPECT_FALSE(con::Interrupted());
        std::raise(SIGINT);
        EXPECT_TRUE(con::Interrupted());
        std::raise(SIGINT);  // caught again: a handler reset by the first would end the program here
        EXPECT_TRUE(con::Interrupted());
        con::ClearInterrupt();
        EXPECT_FALSE(con::Interrupted());
    }
    EXPECT_EQ(g_outerCalls, 0);
    std::raise(SIGINT);
    EXPECT_EQ(g_outerCalls, 1);  // the handler from before is back
    EXPECT_FALSE(con::Interrupted());
    std::signal(SIGINT, before);
}

}  // namespace
