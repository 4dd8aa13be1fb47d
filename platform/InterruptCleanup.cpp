#include "platform/InterruptCleanup.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/FileSystem.h"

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
        // Threads still writing into it may add a file meanwhile: a few tries.
        for (int attempt = 0; attempt < 5; ++attempt)
            if (TryRemoveTree(d).empty()) break;
    }
    g_folders.clear();
}

}  // namespace sys
