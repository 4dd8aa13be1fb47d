/*
 * Makes repeatable bytes and compares folder trees as maps from relative path to content. A test
 * takes a snapshot before and after the work and passes both to SnapshotDifferences.
 */
#include "tests/common/TestData.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

std::string Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Each byte is the low eight bits of one draw. The C++ standard fixes mt19937's sequence, so a
    // seed gives the same bytes with every library.
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::map<std::string, std::string> SnapshotTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) {
            tree[rel] = "<dir>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            tree[rel] = ss.str();
        }
    }
    return tree;
}

std::string SnapshotDifferences(const std::map<std::string, std::string>& now,
                                const std::map<std::string, std::string>& expected) {
    // With now {a:1, b:2} and expected {a:0, c:3} the result is "~a +b -c ": the first loop finds
    // changes and additions, the second what is gone.
    std::string out;
    for (const auto& [name, bytes] : now) {
        auto it = expected.find(name);
        if (it == expected.end())
            out += "+" + name + " ";
        else if (it->second != bytes)
            out += "~" + name + " ";
    }
    for (const auto& [name, bytes] : expected)
        if (!now.count(name)) out += "-" + name + " ";
    return out;
}
