/*
 * Writes, reads and compares the list of files an install left in the game folder with their
 * digests. InstallRecordText builds the text from files that exist now, ReadInstallRecord parses
 * it back through ParseRequiredFiles, and CompareInstallRecord hashes the folder again and sets
 * the two side by side. Names are matched through one normalized, case-folded key, and lookups on
 * disk go through FilePlace, which gives an empty place for whatever is not a regular file.
 */
#include "engine/InstallRecord.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/ScriptCommands.h"
#include "platform/FileStream.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace {

// A record is one line per installed file; anything larger is not ours.
constexpr int64_t kMaxRecord = 16 << 20;
// The size limit alone would still let through millions of very short lines.
constexpr size_t kMaxRecordLines = 200000;

std::string Normalized(std::string_view file) {
    std::string s(WithoutLeadingSeparators(file));
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The place of a file named in script form; an empty place when the name is
// refused or leads to anything but a regular file.
sys::TPlace FilePlace(const sys::TConfinedFolder& folder, const std::string& name) {
    if (!IsSafeScriptPath(name)) return {};
    try {
        const sys::TResolved r = folder.Resolve(WithoutLeadingSeparators(name));
        if (r.ok() && r.Kind == sys::TEntryKind::File) return r.Place;
    } catch (const sys::EAmbiguousName&) {}
    return {};
}

// Equal for names that SameRecordedFile takes for one file.
std::string RecordKey(std::string_view file) { return FoldCase(Normalized(file)); }

}  // namespace

bool SameRecordedFile(std::string_view a, std::string_view b) { return SameText(Normalized(a), Normalized(b)); }

// The separator test keeps a folder from matching a longer name: "Data\" holds "data/a.txt" but
// not "database.txt". An empty path matches only an empty file name.
bool RecordedFileWithin(std::string_view file, std::string_view path) {
    const std::string f = RecordKey(file);
    std::string p = RecordKey(path);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return f == p || (!p.empty() && f.size() > p.size() && f.compare(0, p.size(), p) == 0 && f[p.size()] == '\\');
}

std::string InstallRecordName(const std::string& uninstallFile) {
    const std::string name = uninstallFile + kInstallRecordSuffix;
    // The empty case is tested by itself, since the suffix would turn it into the name ".md5".
    if (uninstallFile.empty() || !IsSafeScriptPath(name)) return {};
    return std::string(WithoutLeadingSeparators(name));
}

std::string InstallRecordText(const sys::TConfinedFolder& folder, const std::vector<std::string>& files,
                              const std::vector<TKnownDigest>& known) {
    std::vector<std::string> names, digests;
    std::vector<sys::TPlace> places;
    std::unordered_set<std::string> seen;
    for (const std::string& f : files) {
        // The first spelling of a repeated name is the one recorded.
        if (!seen.insert(RecordKey(f)).second) continue;
        sys::TPlace place = FilePlace(folder, f);
        if (place.Path().empty()) continue;
        std::string digest;
        // The loop does not stop at a match, so the last known entry with the right size wins. A
        // changed size leaves the digest empty, and the file is hashed below.
        for (const TKnownDigest& k : known) {
            if (!SameRecordedFile(k.File, f)) continue;
            try {
                if (sys::FileSizeAt(place) == k.Size) digest = k.Md5;
            } catch (const std::exception&) {
                // Hashed below, which tells.
            }
        }
        names.push_back(Normalized(f));
        digests.push_back(digest);
        // A file with a known digest puts an empty place in the list: HashExistingFiles reads
        // nothing for it, and names, digests and places stay aligned by index.
        places.push_back(digest.empty() ? std::move(place) : sys::TPlace());
    }
    const std::vector<std::string> hashed = HashExistingFiles(places);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Both digests are empty when the file was gone by the time it was hashed, and then it
        // gets no line.
        const std::string& d = digests[i].empty() ? hashed[i] : digests[i];
        if (!d.empty()) text += names[i] + " = " + d + "\r\n";
    }
    return text;
}

// An empty record file gives an empty list, which callers can tell from nullopt, the answer for no
// usable record.
std::optional<std::vector<TRequiredFile>> ReadInstallRecord(const sys::TConfinedFolder& folder,
                                                            const std::string& uninstallFile) {
    const std::string name = InstallRecordName(uninstallFile);
    if (name.empty()) return std::nullopt;
    const sys::TPlace place = FilePlace(folder, name);
    if (place.Path().empty()) return std::nullopt;
    TFileStream in(place, FileMode::OpenReadShareRead);
    const int64_t size = in.Size();
    if (size < 0 || size > kMaxRecord) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    // Cuts the buffer to what was really read, so a short read leaves no trailing zero bytes to
    // parse.
    bytes.resize(in.Read(bytes.data(), bytes.size()));
    TMemoryStream s;
    s.Assign(bytes.data(), bytes.size());
    TStringList lines;
    lines.LoadFromStreamUtf8(s);
    if (lines.Strings.size() > kMaxRecordLines) return std::nullopt;
    std::vector<TRequiredFile> entries;
    // Blank lines and lines without "=" have an empty File and drop out here.
    for (TRequiredFile& e : ParseRequiredFiles(lines))
        if (!e.File.empty() && IsSafeScriptPath(e.File)) entries.push_back(std::move(e));
    return entries;
}

std::optional<std::vector<TRecordedFile>> CompareInstallRecord(const sys::TConfinedFolder& folder,
                                                               const std::string& uninstallFile) {
    const auto record = ReadInstallRecord(folder, uninstallFile);
    if (!record) return std::nullopt;
    // Each name is looked up once, however often the record repeats it.
    std::unordered_map<std::string, sys::TPlace> placeOf;
    std::vector<sys::TPlace> places;
    for (const TRequiredFile& e : *record) {
        // The key ignores letter case and separator style, so "Data/a" and "data\a" share one
        // lookup, yet each still gets its own row in the result.
        const auto [it, added] = placeOf.try_emplace(RecordKey(e.File));
        if (added) it->second = FilePlace(folder, e.File);
        places.push_back(it->second);
    }
    const std::vector<std::string> digests = HashExistingFiles(places);
    std::vector<TRecordedFile> out;
    // An empty digest means no regular file was found under that name, which counts as missing and
    // never also as changed. The digests are compared exactly, letter case included.
    for (size_t i = 0; i < record->size(); ++i)
        out.push_back(
            {(*record)[i].File, digests[i].empty(), !digests[i].empty() && digests[i] != (*record)[i].Digest});
    return out;
}
