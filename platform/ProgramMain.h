// The program's entry point, as the system wants it (wmain on Windows, main
// elsewhere): VELKO_PROGRAM_MAIN(run) defines it to call run with the
// arguments after the program's name, as UTF-8, and to return its result.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Encoding.h"

#ifdef _WIN32
#define VELKO_PROGRAM_MAIN(run)                                                                                \
    int wmain(int argc, wchar_t** argv) {                                                                      \
        std::vector<std::string> args;                                                                         \
        for (int i = 1; i < argc; ++i)                                                                         \
            args.push_back(enc::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i])))); \
        return run(args);                                                                                      \
    }
#else
#define VELKO_PROGRAM_MAIN(run) \
    int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
