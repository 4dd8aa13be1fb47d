/*
 * These tests point velka::RunDisplay at a temporary file and compare the bytes it wrote. The flag
 * given to the constructor picks the form, a bar redrawn after a carriage return or plain lines,
 * so no terminal is needed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "velka/RunDisplay.h"

namespace {

// What the display wrote into a file standing in for standard error.
class Output {
public:
    Output() : f_(std::tmpfile()) {}
    ~Output() { std::fclose(f_); }
    std::FILE* file() { return f_; }
    std::string Text() {
        // A stream must be flushed or repositioned between writing and reading.
        std::fflush(f_);
        std::rewind(f_);
        std::string s(1 << 16, '\0');
        s.resize(std::fread(s.data(), 1, s.size(), f_));
        return s;
    }

private:
    std::FILE* f_;
};

TEST(RunDisplay, OnATerminalTheBarIsRedrawnInPlace) {
    Output out;
    velka::RunDisplay d(out.file(), true);
    // The range 0 to 11 counts as 12 steps, so position 0 shows 1/12 and fills 24 * 1 / 12 = 2
    // cells.
    d.Update(0, 11, 0, "Kopias la dialogojn");
    // Blanks are counted in characters: 19 before, 7 now, so 12 follow, although the new message
    // has 8 bytes.
    d.Update(0, 11, 5,
             "Fini\xC4\x9D"
             "as");  // shorter: blanks over the rest of the line before
    d.Note("velka: the install goes on");
    d.Update(0, 11, 11, "");
    d.BreakLine();
    d.BreakLine();  // once only
    EXPECT_EQ(out.Text(),
              "\r[##......................] 1/12  Kopias la dialogojn"
              "\r[############............] 6/12  Fini\xC4\x9D"
              "as" +
                  std::string(12, ' ') +
                  "\nvelka: the install goes on\n"
                  "\r[########################] 12/12  \n");
}

TEST(RunDisplay, ALongMessageIsCutAtACharacterBoundary) {
    Output out;
    velka::RunDisplay d(out.file(), true);
    std::string message;
    for (int i = 0; i < 30; ++i) message += "\xC4\x89";  // 30 two-byte letters
    d.Update(0, 0, 0, message + message);
    const std::string text = out.Text();
    const std::string prefix = "\r[########################] 1/1  ";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    // The limit is in characters, and each letter here takes two bytes, hence twice kMessageWidth.
    EXPECT_EQ(text.substr(prefix.size()), (message + message).substr(0, 2 * velka::RunDisplay::kMessageWidth));
}

TEST(RunDisplay, ElsewhereEveryNewMessageIsALine) {
    Output out;
    velka::RunDisplay d(out.file(), false);
    // Empty messages and the repeated "Kopias" print nothing, which leaves two lines from five
    // updates.
    for (const char* m : {"", "Kopias", "Kopias", "", "Preta."}) d.Update(0, 4, 1, m);
    d.BreakLine();  // no bar, no line to end
    d.Note("velka: a removal cannot be cancelled; it runs to its end");
    EXPECT_EQ(out.Text(), "Kopias\nPreta.\nvelka: a removal cannot be cancelled; it runs to its end\n");
}

}  // namespace
