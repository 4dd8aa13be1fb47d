/*
 * Gives a test its own folder and file helpers that take names relative to it. The constructor
 * creates the folder, and the destructor removes it through RemoveTree, so links and read-only
 * files may be left inside.
 */
#include "tests/common/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ReplacingFile.h"
#include "tests/common/Links.h"

#ifdef _WIN32
#include <process.h>
#define GET_PID _getpid
#else
#include <unistd.h>
#define GET_PID getpid
#endif

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& root) {
    // The process id keeps test programs running side by side apart, the counter keeps folders of
    // one process apart, and the clock part makes a clash with leftovers of an earlier process
    // unlikely.
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path p = fs::path(root) / ("velko-test-" + std::to_string(GET_PID()) + "-" + std::to_string(counter++) + "-" +
                                   std::to_string(stamp % 1000000));
    fs::create_directories(p);
    path_ = p.generic_string();
}

TempDir::~TempDir() { RemoveTree(path_); }

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    fs::path p = fs::path(path_) / name;
    // A name such as "a/b.txt" gets its folder "a" first, since ofstream creates no folders.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::Exists(const std::string& name) const { return fs::exists(fs::path(path_) / name); }

std::vector<std::string> TempDir::Temporaries(const std::string& sub) const {
    std::vector<std::string> found;
    std::error_code ec;
    // With `ec`, a missing folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(fs::path(path_) / sub, ec)) {
        const std::string name = e.path().filename().string();
        if (TReplacingFile::IsTempName(name)) found.push_back(name);
    }
    return found;
}
