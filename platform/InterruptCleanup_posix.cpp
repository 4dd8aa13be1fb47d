#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/InterruptCleanup.h"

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
    while (::read(g_pipe[0], &sig, 1) != 1) {
    }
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
