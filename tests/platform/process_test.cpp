// The command line that Windows hands a started program: the program's C
// run-time must split it back into exactly the arguments given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Process.h"

namespace {

TEST(CommandLine, QuotesWhatTheRunTimeWouldSplitOrDrop) {
    struct Case {
        std::vector<std::string> argv;
        const char* line;
    } cases[] = {
        {{"velka", "install", "a.velka"}, R"(velka install a.velka)"},
        {{"velka", ""}, R"(velka "")"},
        {{"a b", "tab\there", "line\nbreak", "v\vt"}, "\"a b\" \"tab\there\" \"line\nbreak\" \"v\vt\""},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        // Backslashes are literal except before a quote, the closing one included.
        {{R"(C:\Ludo\datumoj)"}, R"(C:\Ludo\datumoj)"},
        {{R"(C:\Ludo\)"}, R"(C:\Ludo\)"},
        {{R"(C:\Program Files\Ludo\)"}, R"("C:\Program Files\Ludo\\")"},
        {{R"(a\"b)"}, R"("a\\\"b")"},
        {{R"(a\\"b c)"}, R"("a\\\\\"b c")"},
        {{"\xC4\x89"
          "apelo \xC5\xAD"},
         "\"\xC4\x89"
         "apelo \xC5\xAD\""},  // UTF-8 passes through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sys::CommandLine(c.argv), c.line);
    }
}

}  // namespace
