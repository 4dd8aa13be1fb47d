// velka extract: members into a folder, '\' in names making folders.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "archive/VelkoArkivo.h"
#include "platform/ConfinedFolder.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/MemberPath.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

// Makes the missing folders of `parts` (all but the last) below the open
// folder and gives the file's place there. Nothing is made or written
// through a link: a link on the way, planted before or swapped in during the
// run, is refused.
sys::TPlace PrepareTarget(const sys::TConfinedFolder& root, const std::vector<std::string>& parts,
                          const std::string& name) {
    std::string rel;
    for (const std::string& p : parts) rel += (rel.empty() ? "" : "/") + p;
    const sys::TResolved r = root.Resolve(rel, true);
    if (r.Result == sys::TResolved::Refused) throw Exception("refusing member \"" + name + "\": " + r.Reason);
    if (r.Result == sys::TResolved::NoFolder)
        throw Exception("cannot extract \"" + name + "\": cannot make the folders of " + r.Path + ": " +
                        SysErrorMessage(r.Error));
    if (r.Kind == sys::TEntryKind::Folder)
        throw Exception("cannot extract \"" + name + "\": " + r.Path + " is a folder");
    return r.Place;
}

// The members to extract, in member order: every member named (each name
// must be there), or all of them.
std::vector<int32_t> Selected(const std::vector<TVelkoArkivoFile>& list, const std::vector<std::string>& wanted,
                              const std::string& archive) {
    std::vector<bool> selected(list.size(), wanted.empty());
    for (const std::string& w : wanted) {
        bool any = false;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].Name == w) selected[i] = any = true;
        if (!any) throw Exception("no member \"" + w + "\" in " + archive);
    }
    std::vector<int32_t> indexes;
    for (size_t i = 0; i < list.size(); ++i)
        if (selected[i]) indexes.push_back(static_cast<int32_t>(i));
    return indexes;
}

// The member's name split into its folders and file name, refused when it
// could lead outside; gives the bytes it will write.
int64_t CheckedParts(const TVelkoArkivoFile& e, std::vector<std::string>& parts) {
    std::string reason;
    if (!SplitMemberPath(e.Name, parts, reason)) throw Exception("refusing member \"" + e.Name + "\": " + reason);
    return std::max(e.Size, 0);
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

    const std::vector<int32_t> indexes = Selected(list, wanted, archive);
    // Every name is checked before the first file is written.
    std::vector<std::vector<std::string>> parts(list.size());
    int64_t total = 0;
    for (int32_t i : indexes) total += CheckedParts(list[static_cast<size_t>(i)], parts[static_cast<size_t>(i)]);

    std::error_code ec;
    fs::create_directories(FsPath(dir), ec);
    if (!sys::DirectoryExists(dir)) throw Exception(dir + ": cannot create folder: " + ec.message());

    ProgressBar bar("extracting", total);
    a.OnProgress = [&](int64_t n) { bar.Add(n); };  // one call at a time
    // Folders are made for each member in member order, and no later one once
    // one has failed, so a failure stops where a loop over the members would.
    // Their errors name the member already.
    std::atomic<size_t> refusedAt{SIZE_MAX};
    sys::TConfinedFolder root(dir);
    // Nothing here removes a folder, and the targets are asked one at a time.
    root.CacheFolders = true;
    size_t failedAt = 0;
    size_t k = 0;
    std::vector<size_t> position(list.size());
    for (int32_t i : indexes) position[static_cast<size_t>(i)] = k++;
    try {
        a.ExtractFiles(
            indexes,
            [&](int32_t i) {
                try {
                    return PrepareTarget(root, parts[static_cast<size_t>(i)], list[static_cast<size_t>(i)].Name);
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
