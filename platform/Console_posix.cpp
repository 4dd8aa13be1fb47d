#include <csignal>
#include <mutex>

#include <signal.h>

#include <thread>

#include <unistd.h>

#include "platform/Console.h"
#include "platform/InterruptCleanup.h"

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

// The interrupt that removes the folders of platform/InterruptCleanup.h.
namespace sys {

namespace {

int g_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: the work is done on the watcher thread.
extern "C" void OnStopSignal(int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
}

void Watch() {
    unsigned char sig = 0;
    while (::read(g_pipe[0], &sig, 1) != 1) {}
    detail::RemoveRegisteredFolders();
    // Ends as the signal would have ended it, so the caller sees why.
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

void InstallInterruptCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (pipe(g_pipe) != 0) return;
        std::thread(Watch).detach();
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
        }
    });
}

}  // namespace sys
