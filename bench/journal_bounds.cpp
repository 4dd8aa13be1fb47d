// The journal and the folder walk on long or crowded work (bench/journal_bounds.sh):
//   journal_bounds size DIR LINES           a killed install of LINES extract lines with long
//                                           paths: the journal's size, and whether the next
//                                           start recovers it
//   journal_bounds recover DIR RECORDS      recovery of a journal of RECORDS records
//   journal_bounds crowded DIR PLANTED NEW  NEW files installed into a folder that holds
//                                           PLANTED other entries
// Each prints one line of figures; nothing here is run by the tests.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "engine/Journal.h"
#include "platform/ReplacingFile.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's peak resident memory so far.
double PeakMiB() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

void Touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << 'x'; }

// The folders of a game's data, each name near the length a translator's tree reaches.
std::string LongFolder(int i) {
    std::string f = "Datumoj_de_la_ludo_kun_longa_nomo\\Tradukitaj_dialogoj_de_la_" + std::to_string(i % 40) +
                    "_ĉapitro\\Scenoj_kaj_interparoloj_de_la_roluloj";
    return f;
}

int Size(const std::string& dir, int lines) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < 40; ++i) {
        fs::path p = dir;
        for (const auto& part : {std::string("Datumoj_de_la_ludo_kun_longa_nomo"),
                                 "Tradukitaj_dialogoj_de_la_" + std::to_string(i) + "_ĉapitro",
                                 std::string("Scenoj_kaj_interparoloj_de_la_roluloj")})
            p /= part;
        fs::create_directories(p);
    }
    const auto start = std::chrono::steady_clock::now();
    {
        TRunJournal j(dir, journal::TRunKind::Install);
        for (int i = 0; i < lines; ++i) {
            const std::string rel = LongFolder(i) + "\\interparolo_de_la_sceno_" + std::to_string(i) +
                                    "_tradukita_el_la_originala_teksto_de_la_ludo.txt";
            j.BeforeExtract(rel);
            j.BeforeTemp(TRunJournal::TempBeside(rel, TReplacingFile::NewTempName()));
            std::string native = rel;
            for (char& c : native)
                if (c == '\\') c = '/';
            Touch(fs::path(dir) / native);
        }
        // Left without Commit or Rollback: as a killed run leaves it.
    }
    const double run = Seconds(start);
    const auto bytes = fs::file_size(fs::path(dir) / journal::kFileName);
    const auto rstart = std::chrono::steady_clock::now();
    std::string outcome = "recovered";
    try {
        RecoverGameFolder(dir);
    } catch (const std::exception& e) {
        outcome = std::string("refused: ") + e.what();
    }
    std::printf("lines %d  journal %.1f MiB  run %.2fs  recovery %.2fs  peak memory %.1f MiB  %s\n", lines,
                bytes / 1048576.0, run, Seconds(rstart), PeakMiB(), outcome.c_str());
    return outcome == "recovered" ? 0 : 1;
}

int Recover(const std::string& dir, int records) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Half the records made files (which the undo deletes), half announced
    // files that never came: the undo finds nothing, only the mark costs.
    // Written as it is made, never held whole: the peak below is the recovery's.
    const fs::path journalPath = fs::path(dir) / journal::kFileName;
    {
        std::ofstream out(journalPath, std::ios::binary);
        out << journal::HeaderLine(journal::TRunKind::Install, "0123abcd");
        for (int i = 1; i <= records; ++i) {
            const std::string name = "f" + std::to_string(i);
            if (i % 2 == 0) Touch(fs::path(dir) / name);
            out << journal::RecordLine({i, journal::TOp::Create, name, {}, 0});
        }
    }
    fs::permissions(journalPath, fs::perms::owner_read | fs::perms::owner_write);
    const double journalMiB = static_cast<double>(fs::file_size(journalPath)) / 1048576.0;
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "recovered";
    try {
        RecoverGameFolder(dir);
    } catch (const std::exception& e) {
        outcome = std::string("refused: ") + e.what();
    }
    std::printf("records %d  journal %.1f MiB  recovery %.2fs  peak memory %.1f MiB  %s\n", records, journalMiB,
                Seconds(start), PeakMiB(), outcome.c_str());
    return 0;
}

int Crowded(const std::string& dir, int planted, int count) {
    fs::remove_all(dir);
    fs::create_directories(fs::path(dir) / "dialogoj");
    for (int i = 0; i < planted; ++i) Touch(fs::path(dir) / "dialogoj" / ("plantita_" + std::to_string(i)));
    const auto start = std::chrono::steady_clock::now();
    {
        TRunJournal j(dir, journal::TRunKind::Install);
        for (int i = 0; i < count; ++i) {
            const std::string rel = "dialogoj\\Nova_" + std::to_string(i) + ".txt";
            j.BeforeExtract(rel);
            Touch(fs::path(dir) / "dialogoj" / ("Nova_" + std::to_string(i) + ".txt"));
        }
        j.Commit();
    }
    std::printf("planted %d  new files %d  install %.2fs\n", planted, count, Seconds(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 2 ? argv[1] : "";
    try {
        if (what == "size" && argc == 4) return Size(argv[2], std::atoi(argv[3]));
        if (what == "recover" && argc == 4) return Recover(argv[2], std::atoi(argv[3]));
        if (what == "crowded" && argc == 5) return Crowded(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: journal_bounds size DIR LINES | recover DIR RECORDS | crowded DIR PLANTED NEW\n");
    return 2;
}
