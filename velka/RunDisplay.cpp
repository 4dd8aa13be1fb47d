/*
 * Redraws one bar line in place on a terminal, and elsewhere writes a line only when the message
 * changes. Update leaves the bar's line open; Note closes it through BreakLine before writing, so
 * a caller that writes to the same stream itself calls BreakLine first.
 */
#include "velka/RunDisplay.h"

#include "velka/Cli.h"
#include "velka/Printable.h"

namespace velka {

namespace {

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Shortened(const std::string& s, size_t max) {
    size_t points = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++points > max) return s.substr(0, i);
    return s;
}

}  // namespace

void RunDisplay::Update(int min, int max, int position, const std::string& message) {
    if (!tty_) {
        if (message != shownMessage_) {
            shownMessage_ = message;
            if (!shownMessage_.empty()) WriteText(out_, Printable(shownMessage_) + "\n");
        }
        return;
    }
    // Both ends count: min 0, max 11 and position 2 give 3 of 12, and 3 * 24 / 12 = 6 cells
    // filled.
    const int total = max - min + 1, done = position - min + 1;
    const int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
    std::string text = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + std::to_string(done) + "/" +
                       std::to_string(total) + "  " + Shortened(Printable(message), kMessageWidth);
    // Blanks over what a longer line before left on the screen.
    const size_t width = CodePoints(text);
    if (width < drawnWidth_) text.append(drawnWidth_ - width, ' ');
    // Taken after the padding, so it holds the widest line drawn since BreakLine last reset it.
    drawnWidth_ = CodePoints(text);
    WriteText(out_, text);
    open_ = true;
}

void RunDisplay::BreakLine() {
    if (!open_) return;
    WriteText(out_, "\n");
    open_ = false;
    drawnWidth_ = 0;
}

void RunDisplay::Note(const std::string& text) {
    BreakLine();
    WriteText(out_, text + "\n");
}

}  // namespace velka
