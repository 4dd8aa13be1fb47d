// What every velka command shares: its argument reader, its usage error (exit
// status 2), output on the standard streams, the progress bar, UTF-8 paths
// for std::filesystem, and opening an archive that must be loaded.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "platform/Stream.h"

namespace velka {

// The command was called wrongly: printed with a pointer to its --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Walks a command's arguments: options (with "--opt=value" or "--opt value"),
// operands, and "--" after which everything is an operand.
class ArgReader {
public:
    explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
    bool Done() const { return i_ >= args_.size(); }
    bool Flag(std::initializer_list<const char*> names);
    // Throws UsageError when the option has no value.
    bool Value(std::initializer_list<const char*> names, std::string& out);
    // The same for an option whose absence differs from an empty value.
    bool Value(std::initializer_list<const char*> names, std::optional<std::string>& out);
    // Takes the next argument when it is an operand.
    bool Operand(std::string& out);
    // Throws UsageError naming the current argument.
    [[noreturn]] void Unknown() const;

private:
    const std::vector<std::string>& args_;
    size_t i_ = 0;
    bool operandsOnly_ = false;
    bool AtOption();
};

// Standard output and error carry bytes as they are on every system: the
// same text and the same line ends from both builds.
void UseBinaryStdio();
void WriteText(FILE* to, const std::string& text);
void PrintError(const std::string& message);  // "velka: <message>"
bool IsTerminal(FILE* f);
// Standard output as a byte stream (binary mode on Windows).
class TStdoutStream : public TStream {
public:
    TStdoutStream();
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buf, size_t count) override;
    int64_t Seek(int64_t, SeekOrigin) override { return written_; }
    int64_t Size() override { return written_; }
    void SetSize(int64_t) override {}
    void Flush();

private:
    int64_t written_ = 0;
};

// A bar on standard error for work that takes a while: drawn only when
// standard error is a terminal and the work has run for half a second.
class ProgressBar {
public:
    ProgressBar(std::string label, int64_t total);
    ~ProgressBar();
    void Add(int64_t n);

private:
    std::string label_;
    int64_t total_, done_ = 0;
    bool enabled_, shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
    void Draw();
};

// One line on standard error that tells what long work does (a step, a count
// and the current item), redrawn in place at most ten times a second and
// cleared at the end; nothing when standard error is not a terminal, or -q.
class TStatusLine {
public:
    inline static bool Quiet = false;
    TStatusLine();
    ~TStatusLine();
    TStatusLine(const TStatusLine&) = delete;
    TStatusLine& operator=(const TStatusLine&) = delete;
    // A total below 0: the step alone, without a count.
    void Show(const std::string& step, int64_t done, int64_t total, const std::string& item = {});
    // What build and lint show: packing, the trial runs, the cancels tried.
    template <class LintOptions, class BuildOptions>
    void Follow(LintOptions& lo, BuildOptions* bo) {
        if (!enabled_) return;
        lo.OnStep = [this](const std::string& step) { Show(step, 0, -1); };
        lo.OnCancelTried = [this, tried = int64_t{0}](size_t total) mutable {
            Show("trying a cancel before each install line", ++tried, static_cast<int64_t>(total));
        };
        if (bo)
            bo->OnPacking = [this](int64_t done, int64_t total, const std::string&) {
                char mib[64];
                std::snprintf(mib, sizeof mib, "packing: %.1f/%.1f MiB", static_cast<double>(done) / 1048576.0,
                              static_cast<double>(total) / 1048576.0);
                Show(mib, 0, -1);
            };
    }

private:
    bool enabled_;
    size_t shown_ = 0;  // width of what stands on the line
    std::chrono::steady_clock::time_point last_{};
    std::string lastStep_;
    int64_t lastDone_ = -1;
};

std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& p);

// Opens the archive; a file that is not one (or of another version or mode)
// is an error naming what is wrong.
void OpenLoaded(TVelkoArkivo& a, const sys::TPlace& archive);
// The index of the last member called `name`, or -1.
int32_t LastNamed(const TVelkoArkivo& a, const std::string& name);

// The value of a -j option: a thread count from 1 to kMaxThreads; a
// UsageError naming the option for anything else.
inline constexpr unsigned kMaxThreads = 1024;
unsigned ParseThreadCount(const std::string& value, const std::string& option);

}  // namespace velka
