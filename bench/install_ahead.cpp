// An install of a package of many members, with the members of coming
// extract lines extracted ahead on every core and without: packs the files
// below CORPUS with the installer's own members of samples/demo into
// WORK/ahead.velka (once), installs it into a fresh WORK/game RUNS times each
// way, back to back, and prints the median seconds of each and their ratio.
//   install_ahead SAMPLES_VELKO CORPUS WORK [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "engine/RunView.h"
#include "engine/ScriptRun.h"
#include "engine/Velko.h"

namespace fs = std::filesystem;

namespace {

// Builds a package whose script recreates the corpus folder by folder and file by file, then times
// installing it with ExtractThreads 1 and 0 in turn. Pack runs only when the package is absent,
// and Install empties the game folder before each run. The view discards all progress calls, so no
// display work enters the times.
class TQuietView : public TRunView {
public:
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t) override {}
    void SetMessage(const std::string&) override {}
    void SetCancelEnabled(bool) override {}
    void ProcessMessages() override {}
};

// generic_string gives forward slashes on every platform, so one replacement is enough:
// tekstoj/0001.txt becomes tekstoj\0001.txt.
std::string Backslashed(const fs::path& rel) {
    std::string s = rel.generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

void Pack(const fs::path& velko, const fs::path& corpus, const fs::path& out, const fs::path& work) {
    std::string script;
    TVelkoArkivo a;
    a.ArkivoInfo.Compression = 1;
    for (const auto& e : fs::directory_iterator(velko)) {
        const std::string name = e.path().filename().string();
        // These two are left out because Pack adds its own under the same member names below.
        if (e.is_regular_file() && name != "skripto.txt" && name != "nuligo.txt")
            a.AddFile(e.path().string(), "Velko\\" + name);
    }
    std::vector<fs::path> files, folders;
    for (const auto& e : fs::recursive_directory_iterator(corpus)) {
        if (e.is_directory()) folders.push_back(fs::relative(e.path(), corpus));
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), corpus));
    }
    // Directory iteration has no fixed order. Sorting fixes the order of members and script lines,
    // and puts a parent before its children, so its makedir line comes first.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (const fs::path& d : folders) script += "makedir " + Backslashed(d) + "\n";
    for (const fs::path& f : files) {
        a.AddFile((corpus / f).string(), "datumoj\\" + Backslashed(f));
        script += "extract datumoj\\" + Backslashed(f) + " : " + Backslashed(f) + "\n";
    }
    const fs::path scriptFile = work / "skripto.txt", cancelFile = work / "nuligo.txt";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the archive reads it.
    std::ofstream(scriptFile, std::ios::binary) << script;
    std::ofstream(cancelFile, std::ios::binary) << "";
    a.AddFile(scriptFile.string(), "Velko\\skripto.txt");
    a.AddFile(cancelFile.string(), "Velko\\nuligo.txt");
    a.CreateArchive(out.string());
}

// Only run.Install() is inside the clock; clearing the folder, opening the package and building
// the run are not. ahead receives the run's ExtractedAhead count.
double Install(const fs::path& package, const fs::path& game, unsigned threads, unsigned& ahead) {
    fs::remove_all(game);
    fs::create_directories(game);
    TVelko v(package.string());
    TQuietView view;
    TRunOptions options;
    options.ExtractThreads = threads;
    TScriptRun run(v, game.string(), view, options);
    const auto t0 = std::chrono::steady_clock::now();
    run.Install();
    const auto t1 = std::chrono::steady_clock::now();
    ahead = run.Outcome().ExtractedAhead;
    return std::chrono::duration<double>(t1 - t0).count();
}

// Sorts its own copy. An even count gives the lower middle value: index 1 of 4. The vector must
// not be empty, or size() - 1 wraps around.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: install_ahead SAMPLES_VELKO CORPUS WORK [RUNS]\n");
        return 2;
    }
    try {
        const fs::path velko = argv[1], corpus = argv[2], work = argv[3];
        // atoi gives 0 for text that is no number; the floor of 1 keeps Median from getting an
        // empty vector.
        const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 3;
        fs::create_directories(work);
        const fs::path package = work / "ahead.velka";
        // An existing package is used as it is, so a changed corpus has no effect until
        // ahead.velka is deleted from WORK.
        if (!fs::exists(package)) Pack(velko, corpus, package, work);
        std::vector<double> one, all;
        unsigned ahead = 0, aheadAll = 0;
        // Each round runs both settings, so a slow drift in the machine's speed touches both
        // medians alike.
        for (int r = 0; r < runs; ++r) {
            one.push_back(Install(package, work / "game", 1, ahead));
            all.push_back(Install(package, work / "game", 0, aheadAll));
        }
        fs::remove_all(work / "game");
        // A ratio above 1 means setting 0 was faster: medians 6.0 and 2.0 print 3.00. The last
        // figure comes from the final run with setting 0.
        std::printf("%.3f %.3f %.2f %u\n", Median(one), Median(all), Median(one) / Median(all), aheadAll);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "install_ahead: %s\n", e.what());
        return 1;
    }
    return 0;
}
