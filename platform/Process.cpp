#include "platform/Process.h"

namespace sys {

namespace {

// One argument as the C run-time's splitter reads it back: quoted where it is
// empty or holds a blank or a quote, backslashes doubled only before a quote.
// Every character these rules look at is ASCII, so UTF-8 quotes as UTF-16 does.
std::string Quoted(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
    std::string r = "\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < a.size() && a[i] == '\\') ++i, ++slashes;
        if (i == a.size()) {
            r.append(slashes * 2, '\\');
            break;
        }
        r.append(a[i] == '"' ? slashes * 2 + 1 : slashes, '\\');
        r.push_back(a[i]);
    }
    return r + "\"";
}

}  // namespace

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quoted(a);
    return line;
}

}  // namespace sys
