#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "platform/Console.h"

namespace con {

namespace detail {
extern volatile std::sig_atomic_t g_interrupted;
}

namespace {

struct sigaction g_old {};

extern "C" void OnInterrupt(int) { detail::g_interrupted = 1; }

}  // namespace

bool IsTerminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

void Write(std::FILE* to, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), to);
    std::fflush(to);
}

void UseBinaryStdio() {}

TInterruptScope::TInterruptScope() {
    detail::g_interrupted = 0;
    // No SA_RESTART: a Ctrl+C while a question waits for its answer ends the read.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_old);
}

TInterruptScope::~TInterruptScope() { sigaction(SIGINT, &g_old, nullptr); }

bool ReadLine(std::string& line) {
    line.clear();
    // Byte by byte from the descriptor: stdio would retry the read that Ctrl+C ends.
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(0, &c, 1);
        if (n == 1) {
            if (c == '\n') return true;
            line += c;
        } else {
            return n == 0 && !line.empty() && !detail::g_interrupted;
        }
    }
}

}  // namespace con
