// velka pack: builds an archive from files and folders.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "archive/ArkivoCodec.h"
#include "archive/VelkoArkivo.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

// One file to pack: where it is read from, and the name it gets in the archive.
struct Member {
    std::string path, name;
};

// The file's own name: after the last separator of either kind.
std::string BareName(const std::string& path) {
    // Both separators count on every platform: a/b\c.txt gives c.txt. A path without any is
    // returned whole.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Every file below dir, named prefix + its relative path with '\', sorted by
// name. A link inside the folder is refused: it may lead anywhere, and what it
// points to would be packed under the link's name without anyone seeing it.
std::vector<Member> FolderMembers(const std::string& dir, const std::string& prefix, const fs::path& skip) {
    std::vector<Member> found;
    std::error_code ec;
    // A folder that cannot be opened sets ec instead of throwing; the loop then does not start,
    // and the check after it reports the error with dir's own name.
    fs::recursive_directory_iterator it(FsPath(dir), ec), end;
    std::string at = dir;  // what the next step reads: the folder just entered
    // increment(ec) is used in place of ++ so that a folder that fails in the middle of the walk
    // ends the loop with ec set, and can be named in the message.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string path = Utf8Path(it->path());
        // Tested before the type of the entry, because is_directory and is_regular_file look
        // through a link at what it points to.
        if (sys::IsLink(path))
            throw Exception(
                path + ": a link inside a source folder is not packed; give what it points to as a SOURCE of its own");
        std::error_code fe;
        // After a folder the walk goes on inside it, after a file in the file's own folder; that
        // is the one to name if the next step fails.
        at = it->is_directory(fe) ? path : Utf8Path(it->path().parent_path());
        // Folders are walked but give no member of their own, so an empty folder leaves no trace
        // in the archive.
        if (!it->is_regular_file(fe)) continue;
        // Compares the files themselves, not the spelling of their paths, so the output is
        // recognised however it was written on the command line. An empty skip means that there is
        // no old archive to leave out.
        if (!skip.empty() && fs::equivalent(it->path(), skip, fe)) continue;
        // With dir "demo" and prefix "Velko\", the file demo/a/b.txt becomes Velko\a\b.txt. No
        // separator is put between prefix and path: the prefix "Velko" would give Velkoa\b.txt.
        std::string rel = Utf8Path(it->path().lexically_relative(FsPath(dir)).generic_u8string());
        std::replace(rel.begin(), rel.end(), '/', '\\');
        found.push_back({path, prefix + rel});
    }
    // A walk that broke off is an error, not a shorter list: otherwise an archive would be made
    // with files left out.
    if (ec) throw Exception(at + ": " + ec.message());
    // Folder order differs between file systems; sorting makes the member order depend on the
    // names alone. The comparison is by byte, so "B" comes before "a".
    std::sort(found.begin(), found.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
    return found;
}

std::vector<Member> Resolve(const std::string& source, const fs::path& output) {
    std::string path = source, name;
    std::error_code ec;
    // The whole text is tried as a path first, so an existing file called a=b.txt is packed as
    // itself. Otherwise the first '=' splits it, and later ones belong to the member's name: x=y=z
    // is the path x and the name y=z.
    if (!fs::exists(FsPath(source), ec)) {
        const size_t eq = source.find('=');
        if (eq != std::string::npos) {
            path = source.substr(0, eq);
            name = source.substr(eq + 1);
        }
    }
    // status follows links, so a link given as a SOURCE counts as what it points to, unlike one
    // that FolderMembers meets inside a folder.
    const fs::file_status st = fs::status(FsPath(path), ec);
    if (fs::is_directory(st)) return FolderMembers(path, name, output);
    // An empty name falls back to the file's own, so dir/a.txt= packs the same member as
    // dir/a.txt.
    if (fs::is_regular_file(st)) return {{path, name.empty() ? BareName(path) : name}};
    if (fs::exists(st)) throw Exception(path + ": not a file or folder");
    throw Exception(path + ": no such file or folder");
}

// The mode that --mode names, told by its word or its number.
const arkivo::TMode& ModeNamed(const std::string& word) {
    // The word is tried before the number. Numbers are compared as text, so a leading zero or a
    // plus sign does not match. The result refers to an entry of the mode table, and RunPack keeps
    // its address.
    if (const arkivo::TMode* m = arkivo::FindModeNamed(word)) return *m;
    for (const arkivo::TMode* m : arkivo::Modes())
        if (word == std::to_string(m->code)) return *m;
    std::string known;
    for (const arkivo::TMode* m : arkivo::Modes()) known += std::string(known.empty() ? "" : ", ") + m->name;
    throw UsageError("--mode takes one of " + known + ", not '" + word + "'");
}

}  // namespace

const char* PackUsage() {
    // Built on the first call and kept in a static, because the returned pointer must stay valid
    // after the function has ended.
    static const std::string usage = [] {
        std::string s =
            "Usage: velka pack -o ARCHIVE [--mode MODE] [-j N] [--codepage N] [--name TEXT] [--description TEXT] "
            "SOURCE...\n"
            "\n"
            "Builds ARCHIVE from the SOURCEs, in the order given, in MODE (default\n"
            "zlib). A SOURCE is one of:\n"
            "  FILE           the file, as a member named by the file's name\n"
            "  FILE=MEMBER    the file, as a member called MEMBER\n"
            "  DIR            every file below DIR, named by its path relative to DIR\n"
            "                 with '\\' separators, in byte-wise sorted order\n"
            "  DIR=PREFIX     the same names with PREFIX put in front as it is\n"
            "                 (e.g. samples/demo/Velko='Velko\\' gives Velko\\agordoj.txt)\n"
            "A SOURCE that names an existing file or folder is never split at '='.\n"
            "A symbolic link inside a DIR is refused (it could lead anywhere); a link\n"
            "named as a SOURCE itself is followed.\n"
            "\n"
            "Modes (by name or number):\n";
        for (const arkivo::TMode* m : arkivo::Modes()) {
            std::string word = "  " + std::string(m->name) + " (" + std::to_string(m->code) + ")";
            // Pads the word to 26 columns so that the summaries line up; a longer word still gets
            // one space before its summary.
            word.resize(std::max<size_t>(word.size() + 1, 26), ' ');
            s += word + m->summary + "\n";
        }
        s += "\n"
             "Options:\n"
             "  -o, --output ARCHIVE    the archive to write (replaced only when complete)\n"
             "  --mode MODE             how the members are kept (see Modes)\n"
             "  --stored                the same as --mode stored\n"
             "  -j, --jobs N            compress N members at once (default: one per\n"
             "                          processor); the archive is the same for every N\n"
             "  --codepage N            the code page of the names (default 1252, never the\n"
             "                          machine's own: an archive reads the same everywhere)\n"
             "  --name TEXT             the archive's name (default \"name\")\n"
             "  --description TEXT      the archive's description (default \"description\")\n"
             "  -h, --help              show this help\n";
        return s;
    }();
    return usage.c_str();
}

int RunPack(const Args& args) {
    std::string output, jobs;
    // Optional, so that --name "" can set an empty name while leaving the option out keeps the
    // name that the archive object starts with. The same holds for the description.
    std::optional<std::string> name, description;
    // --mode and --stored both set this pointer, so the last one on the command line counts.
    const arkivo::TMode* mode = arkivo::FindMode(arkivo::kZlib);
    int codePage = kDefaultCodePage;
    std::vector<std::string> sources;
    ArgReader r(args);
    while (!r.Done()) {
        std::string v;
        if (r.Value({"-o", "--output"}, output)) continue;
        if (r.Value({"-j", "--jobs"}, jobs)) continue;
        if (r.Value({"--codepage"}, v)) {
            codePage = ParseCodePage(v);
            continue;
        }
        if (r.Value({"--mode"}, v)) {
            mode = &ModeNamed(v);
            continue;
        }
        if (r.Flag({"--stored"})) {
            mode = arkivo::FindMode(arkivo::kStored);
            continue;
        }
        if (r.Value({"--name"}, name) || r.Value({"--description"}, description)) continue;
        if (r.Operand(v)) {
            sources.push_back(v);
            continue;
        }
        if (r.Done()) break;
        r.Unknown();
    }
    if (output.empty()) throw UsageError("no archive given (-o ARCHIVE)");
    if (sources.empty()) throw UsageError("no SOURCE given");
    const unsigned threads = jobs.empty() ? TVelkoArkivo::DefaultThreads() : ParseThreadCount(jobs, "-j");

    // A folder packed into itself must not take in the archive's old version.
    std::error_code ec;
    // Left empty while there is no such file yet: FolderMembers then has nothing to leave out, and
    // equivalent is not asked about a missing file.
    const fs::path outPath = fs::exists(FsPath(output), ec) ? FsPath(output) : fs::path();

    TVelkoArkivo a;
    a.CodePage = codePage;
    a.ArkivoInfo.Compression = mode->code;
    a.Threads = threads;
    if (name) a.ArkivoInfo.Name = *name;
    if (description) a.ArkivoInfo.Description = *description;
    int64_t total = 0;
    // All sources are resolved and added before CreateArchive is called, so a missing file or a
    // refused link stops the run before that. Members keep the order of the command line, sorted
    // only within each folder.
    for (const std::string& s : sources)
        for (const Member& m : Resolve(s, outPath)) {
            a.AddFile(m.path, m.name);
            // A negative size counts as 0, so that one file cannot make the progress total
            // smaller.
            total += std::max<int64_t>(sys::FileSize(m.path), 0);
        }
    ProgressBar bar("packing", total);
    // The callback holds bar by reference, so bar has to live until CreateArchive has returned.
    a.OnProgress = [&](int64_t n) { bar.Add(n); };
    a.CreateArchive(output);
    return 0;
}

}  // namespace velka
