// Entry point of velka: the arguments as UTF-8, then the command table.
#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "velka/Commands.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(enc::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
    return velka::Main(args);
}
#else
#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The packing and extracting threads hand large buffers to one another;
    // with an arena per thread glibc keeps far more than is in use (a 286 MB
    // pack peaked at 55-60 MiB, with two arenas at 42-45 MiB, as fast).
    mallopt(M_ARENA_MAX, 2);
#endif
    return velka::Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
