/*
 * Turns settings text into root key handles, name lists and places below a game folder, and hashes
 * lists of files. For hashing, HashExistingFiles gives repeated paths one shared slot,
 * HashDistinctFiles spreads the distinct places over threads, and the digests are then copied back
 * to each position of the caller's list. Results are matched to inputs by index alone, so the
 * lists must keep their length and order throughout.
 */
#include "engine/GameFolder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <unordered_map>

#include "engine/ScriptCommands.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Text.h"

// The row number is added to 0x80000000, so "hkey_local_machine", row 2, gives 0x80000002. Every
// handle has its top bit set, which keeps 0 free to mean no match.
uint32_t RootKeyHandleFromName(std::string_view name) {
    uint32_t handle = 0;
    for (size_t row = 0; row < kRootKeyNames.size(); ++row)
        if (SameText(name, kRootKeyNames[row])) handle = 0x80000000u + static_cast<uint32_t>(row);
    return handle;
}

// Gives one entry per line, blank ones included, so entry i belongs to line i. Only the first "="
// splits: "a.dat = X=Y" has the digest part "X=Y".
std::vector<TRequiredFile> ParseRequiredFiles(const TStringList& lines) {
    std::vector<TRequiredFile> files;
    files.reserve(lines.Strings.size());
    for (const std::string& line : lines.Strings) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            files.push_back({std::string(), std::string()});
        else
            files.push_back({Trim(std::string_view(line).substr(0, eq)), Trim(std::string_view(line).substr(eq + 1))});
    }
    return files;
}

std::vector<std::string> SplitListNames(std::string_view value) {
    std::vector<std::string> names;
    // With "a,,b" start goes 0, 2, 3 and then 5, past the size of 4. The "<=" allows a last pass
    // at the very end, as after a trailing comma, whose empty name is dropped.
    for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        std::string name = Trim(value.substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

std::string JoinGamePath(const std::string& gameDir, const std::string& name) { return gameDir + "\\" + name; }

sys::TPlace GameFile(const std::string& gameDir, const std::string& name) {
    return sys::TPlace::AsGiven(gameDir + sys::PathSeparator() + sys::NativePath(name));
}

namespace {

std::string DigestIfFile(const sys::TPlace& place, TFileDigest digest) {
    if (place.Path().empty() || sys::EntryKindAt(place) != sys::TEntryKind::File) return {};
    return digest(place);
}

}  // namespace

namespace {

std::vector<std::string> HashDistinctFiles(const std::vector<sys::TPlace>& paths, unsigned threads,
                                           TFileDigest digest) {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, paths.size()));
    std::vector<std::string> digests(paths.size());
    if (threads <= 1) {
        for (size_t i = 0; i < paths.size(); ++i) digests[i] = DigestIfFile(paths[i], digest);
        return digests;
    }

    // Largest first, so that one big file does not start last; each digest
    // and error lands at its own place in the list.
    std::vector<int64_t> sizes(paths.size());
    std::vector<size_t> order(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        // The -1 sorts empty places behind real files, even those of zero length.
        sizes[i] = paths[i].Path().empty() ? -1 : sys::FileSizeAt(paths[i]);
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });

    std::vector<std::exception_ptr> errors(paths.size());
    std::atomic<size_t> next{0};
    // Nothing after the first failing file in list order can change the outcome.
    std::atomic<size_t> firstError{paths.size()};
    auto work = [&] {
        // fetch_add hands out each k once, so a given element of digests or errors is written by
        // one thread only and needs no lock.
        for (size_t k; (k = next.fetch_add(1)) < order.size();) {
            const size_t i = order[k];
            if (i > firstError) continue;
            try {
                digests[i] = DigestIfFile(paths[i], digest);
            } catch (...) {
                // An exception that left a thread's function would end the program, so it is kept
                // here until the threads are joined.
                errors[i] = std::current_exception();
                // Lowers firstError to the smallest failing index. A failed exchange reloads seen,
                // and the loop stops once another thread has stored a smaller one: with 3 stored,
                // a failure at 7 changes nothing.
                for (size_t seen = firstError; i < seen && !firstError.compare_exchange_weak(seen, i);) {}
            }
        }
    };
    {
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread does its own share through work().
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
    }
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return digests;
}

}  // namespace

std::vector<std::string> HashExistingFiles(const std::vector<sys::TPlace>& paths, unsigned threads,
                                           TFileDigest digest) {
    // A list may name one file many times (a planted record of a million
    // lines does): each file is read once, whatever the list's length.
    std::unordered_map<std::string, size_t> firstOf;
    std::vector<size_t> slot(paths.size());
    std::vector<sys::TPlace> distinct;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& key = paths[i].Path();
        if (key.empty()) {
            slot[i] = distinct.size();
            distinct.push_back(paths[i]);
            continue;
        }
        const auto [it, added] = firstOf.emplace(key, distinct.size());
        if (added) distinct.push_back(paths[i]);
        // For the paths a, b, a, distinct is {a, b} and slot is {0, 1, 0}. Since distinct keeps
        // the order of first appearance, the first failing file is the same as in the full list.
        slot[i] = it->second;
    }
    if (distinct.size() == paths.size()) return HashDistinctFiles(paths, threads, digest);
    const std::vector<std::string> found = HashDistinctFiles(distinct, threads, digest);
    std::vector<std::string> digests(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) digests[i] = found[slot[i]];
    return digests;
}

sys::TResolved SettingPlace(const sys::TConfinedFolder& folder, const std::string& text) {
    // The check comes before Resolve, so refused text is never looked up on disk.
    if (IsSafeScriptPath(text)) return folder.Resolve(WithoutLeadingSeparators(text));
    sys::TResolved r;
    r.Result = sys::TResolved::Refused;
    r.Path = folder.FullPath(text);
    return r;
}
