/*
 * Holds the flag that signal handlers set and Interrupted() reads until cleared.
 */
#include "platform/Console.h"

#include <csignal>

namespace con {

namespace detail {
volatile std::sig_atomic_t g_interrupted = 0;
}

bool Interrupted() { return detail::g_interrupted != 0; }
void ClearInterrupt() { detail::g_interrupted = 0; }

}  // namespace con
