// velka extract: members into a folder, '\' in names making folders.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "archive/VelkoArkivo.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/MemberPath.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Makes the folders of `parts` (all but the last) below root and returns the
// file's path. An existing link on the way could lead out of root: refused.
std::string PrepareTarget(const std::string& root, const std::vector<std::string>& parts, const std::string& name) {
    std::string path = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += kSep;
        path += parts[i];
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(FsPath(path), ec);
        if (fs::is_symlink(st))
            throw Exception("refusing member \"" + name + "\": " + path + " is a link that could lead elsewhere");
        if (i + 1 == parts.size()) break;
        if (fs::is_directory(st)) continue;
        if (fs::exists(st)) throw Exception("cannot extract \"" + name + "\": " + path + " is not a folder");
        if (!sys::CreateDir(path)) {
            // Taken before the look that follows, which would replace it with its own.
            const int code = LastOSError();
            if (!sys::DirectoryExists(path)) throw Exception("cannot create folder " + path + ": " + SysErrorMessage(code));
        }
    }
    return path;
}

}  // namespace

int RunExtract(const Args& args) {
    std::string archive, dir = ".", v, jobs;
    std::vector<std::string> wanted;
    ArgReader r(args);
    while (!r.Done()) {
        if (r.Value({"-C", "--directory"}, dir)) continue;
        if (r.Value({"-j", "--jobs"}, jobs)) continue;
        if (r.Operand(v)) {
            if (archive.empty())
                archive = v;
            else
                wanted.push_back(v);
            continue;
        }
        if (!r.Done()) r.Unknown();
    }
    if (archive.empty()) throw UsageError("no ARCHIVE given");
    if (dir.empty()) throw UsageError("empty folder given to -C");
    const unsigned threads = jobs.empty() ? TVelkoArkivo::DefaultThreads() : ParseThreadCount(jobs, "-j");

    TVelkoArkivo a;
    a.Threads = threads;
    OpenLoaded(a, archive);
    const auto& list = a.ArkivoInfo.FileList;

    std::vector<bool> selected(list.size(), wanted.empty());
    for (const std::string& w : wanted) {
        bool any = false;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].Name == w) selected[i] = any = true;
        if (!any) throw Exception("no member \"" + w + "\" in " + archive);
    }

    // Every name is checked before the first file is written.
    std::vector<std::vector<std::string>> parts(list.size());
    int64_t total = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!selected[i]) continue;
        std::string reason;
        if (!SplitMemberPath(list[i].Name, parts[i], reason))
            throw Exception("refusing member \"" + list[i].Name + "\": " + reason);
        total += std::max(list[i].Size, 0);
    }

    std::error_code ec;
    fs::create_directories(FsPath(dir), ec);
    if (!sys::DirectoryExists(dir)) throw Exception(dir + ": cannot create folder: " + ec.message());

    ProgressBar bar("extracting", total);
    a.OnProgress = [&](int64_t n) { bar.Add(n); };  // one call at a time
    std::vector<int32_t> indexes;
    for (size_t i = 0; i < list.size(); ++i)
        if (selected[i]) indexes.push_back(static_cast<int32_t>(i));
    // Folders are made for each member in member order, and no later one once
    // one has failed, so a failure stops where a loop over the members would.
    // Their errors name the member already.
    std::atomic<size_t> refusedAt{SIZE_MAX};
    size_t failedAt = 0;
    size_t k = 0;
    std::vector<size_t> position(list.size());
    for (int32_t i : indexes) position[static_cast<size_t>(i)] = k++;
    try {
        a.ExtractFiles(
            indexes,
            [&](int32_t i) {
                try {
                    return PrepareTarget(dir, parts[static_cast<size_t>(i)], list[static_cast<size_t>(i)].Name);
                } catch (...) {
                    refusedAt = position[static_cast<size_t>(i)];
                    throw;
                }
            },
            &failedAt);
    } catch (const Exception& e) {
        if (refusedAt == failedAt) throw;
        throw Exception(list[static_cast<size_t>(indexes[failedAt])].Name + ": " + e.what());
    }
    return 0;
}

}  // namespace velka
