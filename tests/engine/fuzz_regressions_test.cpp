// Every input that once broke a fuzz target (fuzz/regressions/<target>/) goes
// through that target's harness again: only the errors the system may raise
// are allowed out, and every promise the harness checks must hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness/ArchiveHarness.h"
#include "fuzz/harness/PictureHarness.h"
#include "fuzz/harness/RequiredFilesHarness.h"
#include "fuzz/harness/ScriptHarness.h"
#include "fuzz/harness/SettingsHarness.h"
#include "fuzz/harness/StoreFilesHarness.h"

namespace fs = std::filesystem;

namespace {

// Runs one parameterised test per fuzz target, pairing a name with a harness function. The name
// also picks the folder of kept inputs, which is listed at run time, so a new file there is
// replayed without a change here.
struct Target {
    const char* name;
    void (*harness)(const uint8_t*, size_t);
};

// GoogleTest finds this overload by argument lookup; without it a parameter would print as raw
// bytes, pointers included.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class FuzzRegressions : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegressions, EveryKeptCaseRunsClean) {
    // Unset, the path is relative to the working directory, e.g. ./fuzz/regressions/archive, so a
    // start from elsewhere ends in the skip below.
    const char* src = std::getenv("VELKO_SOURCE_DIR");
    const fs::path dir = fs::path(src ? src : ".") / "fuzz" / "regressions" / GetParam().name;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no regression cases kept for " << GetParam().name;
    std::vector<fs::path> cases;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) cases.push_back(e.path());
    // A missing folder skips, but one that exists without a regular file fails.
    ASSERT_FALSE(cases.empty()) << dir;
    for (const fs::path& p : cases) {
        SCOPED_TRACE(p.filename().string());
        // Binary mode keeps Windows from translating line ends; an empty file reaches the harness
        // with size 0.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        const std::string bytes = ss.str();
        // Caught per file, so one failing case doesn't stop the rest.
        try {
            GetParam().harness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The names become test name suffixes, so they must be unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions,
                         testing::Values(Target{"archive", velkofuzz::Archive}, Target{"settings", velkofuzz::Settings},
                                         Target{"script", velkofuzz::ScriptLines},
                                         Target{"requiredfiles", velkofuzz::RequiredFiles},
                                         Target{"picture", velkofuzz::Picture},
                                         Target{"storefiles", velkofuzz::StoreFiles}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
