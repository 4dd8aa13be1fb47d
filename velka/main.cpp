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
int main(int argc, char** argv) { return velka::Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
