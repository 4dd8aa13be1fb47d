// Entry point of velka: the arguments as UTF-8, then the command table.
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/ProgramMain.h"
#include "velka/Commands.h"

namespace {

int RunVelka(const std::vector<std::string>& args) {
    // The packing and extracting threads hand large buffers to one another.
    sys::FewAllocatorArenas();
    return velka::Main(args);
}

}  // namespace

VELKO_PROGRAM_MAIN(RunVelka)
