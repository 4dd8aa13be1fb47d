// The progress of a script run as velka shows it: on a terminal a bar redrawn
// in place ("[####....] 3/12  message"), elsewhere every new progress message
// as a line of its own, so that a log shows what the run said.
#pragma once
#include <cstdio>
#include <string>

namespace velka {

class RunDisplay {
public:
    RunDisplay(std::FILE* out, bool terminal) : out_(out), tty_(terminal) {}

    void Update(int min, int max, int position, const std::string& message);
    // Ends the bar's line so that other text starts on a line of its own.
    void BreakLine();
    // A line of its own, below the bar.
    void Note(const std::string& text);

    static constexpr int kBarWidth = 24;
    static constexpr size_t kMessageWidth = 44;  // code points of the message on the bar's line

private:
    std::FILE* out_;
    bool tty_;
    bool open_ = false;
    size_t drawnWidth_ = 0;
    std::string shownMessage_;
};

}  // namespace velka
