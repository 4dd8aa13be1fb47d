#include <windows.h>

#include <csignal>

#include <fcntl.h>
#include <io.h>

#include <mutex>

#include "platform/Console.h"
#include "platform/Encoding.h"
#include "platform/InterruptCleanup.h"

namespace con {

namespace detail {
extern volatile std::sig_atomic_t g_interrupted;
}

namespace {

void (*g_old)(int) = nullptr;

extern "C" void OnInterrupt(int) {
    detail::g_interrupted = 1;
    std::signal(SIGINT, OnInterrupt);  // the C run-time resets the handler on every signal
}

// The console behind a standard stream, or null for a file, a pipe or no console.
HANDLE ConsoleOf(std::FILE* f) {
    DWORD which = f == stdout ? STD_OUTPUT_HANDLE : f == stderr ? STD_ERROR_HANDLE : 0;
    if (!which) return nullptr;
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode) ? h : nullptr;
}

}  // namespace

bool IsTerminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

void Write(std::FILE* to, std::string_view utf8) {
    if (HANDLE console = ConsoleOf(to)) {
        // The console's code page would garble UTF-8 bytes; UTF-16 shows in any.
        std::fflush(to);
        const std::u16string text = enc::Utf8ToUtf16(utf8);
        const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
        size_t left = text.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(left < 16384 ? left : 16384);
            if (!WriteConsoleW(console, p, n, &written, nullptr) || written == 0) break;
            p += written;
            left -= written;
        }
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), to);
    std::fflush(to);
}

void UseBinaryStdio() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

TInterruptScope::TInterruptScope() {
    detail::g_interrupted = 0;
    g_old = std::signal(SIGINT, OnInterrupt);
}

TInterruptScope::~TInterruptScope() { std::signal(SIGINT, g_old); }

bool ReadLine(std::string& line) {
    line.clear();
    char buf[256];
    if (!std::fgets(buf, sizeof buf, stdin) || detail::g_interrupted) return false;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

}  // namespace con

// The interrupt that removes the folders of platform/InterruptCleanup.h.
namespace sys {

namespace {

// The system calls this on a thread of its own.
BOOL WINAPI OnConsoleStop(DWORD) {
    detail::RemoveRegisteredFolders();
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void InstallInterruptCleanup() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(OnConsoleStop, TRUE); });
}

}  // namespace sys
