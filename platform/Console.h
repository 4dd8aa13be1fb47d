// The terminal of a command-line program: text written so that it shows
// right (UTF-16 to a Windows console, the UTF-8 bytes unchanged to files and
// pipes), a line read from the user, and Ctrl+C caught for a while instead of
// ending the program.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace con {

bool IsTerminal(std::FILE* f);
// Writes UTF-8 text and flushes the stream.
void Write(std::FILE* to, std::string_view utf8);
// Standard output and error take bytes as they are: no CR before LF.
void UseBinaryStdio();

// While one lives, Ctrl+C sets Interrupted() instead of ending the program,
// and ends a ReadLine that waits for the user. Not nested.
class TInterruptScope {
public:
    TInterruptScope();
    ~TInterruptScope();
    TInterruptScope(const TInterruptScope&) = delete;
    TInterruptScope& operator=(const TInterruptScope&) = delete;
};
bool Interrupted();
void ClearInterrupt();

// One line of standard input without its line break; false at the end of the
// input, or when Ctrl+C came first.
bool ReadLine(std::string& line);

}  // namespace con
