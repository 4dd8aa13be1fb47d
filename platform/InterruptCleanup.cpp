#include "platform/InterruptCleanup.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace sys {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_folders;

}  // namespace

void InstallInterruptCleanup();  // per OS, once

void RemoveOnInterrupt(const std::string& dir) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_folders.push_back(dir);
    }
    InstallInterruptCleanup();
}

void ForgetOnInterrupt(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folders.erase(std::remove(g_folders.begin(), g_folders.end(), dir), g_folders.end());
}

void detail::RemoveRegisteredFolders() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string& d : g_folders) {
        const std::u8string u(d.begin(), d.end());
        // Threads still writing into it may add a file meanwhile: a few tries.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::error_code ec;
            fs::remove_all(fs::path(u), ec);
            if (!fs::exists(fs::path(u), ec)) break;
        }
    }
    g_folders.clear();
}

}  // namespace sys
