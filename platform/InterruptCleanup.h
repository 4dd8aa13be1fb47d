// Folders of work in progress that an interrupt (Ctrl+C, a terminal closed,
// SIGTERM) must not leave behind: they are removed before the program ends.
// A kill that cannot be caught leaves them; see TStageFolder for that.
#pragma once
#include <string>

namespace sys {

void RemoveOnInterrupt(const std::string& dir);
void ForgetOnInterrupt(const std::string& dir);

namespace detail {
// Removes every registered folder; called on the thread that handles the interrupt.
void RemoveRegisteredFolders();
}  // namespace detail

}  // namespace sys
