/*
 * Reads command arguments, reports on the standard streams and opens archives for the velka
 * commands. ArgReader is a cursor over the arguments: a call that matches moves past what it took,
 * one that does not returns false, so a command can try its options in turn, then an operand, then
 * Unknown. The two progress displays redraw one line on standard error after a carriage return,
 * limit how often they do so, and blank it when destroyed.
 */
#include "velka/Cli.h"

#include <cstring>

#include "archive/ArkivoFormat.h"
#include "engine/CodePage.h"
#include "platform/Console.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "velka/Printable.h"

namespace velka {

// Not a pure test: it steps over the first "--" and from then on reports no options. That step can
// reach the end of the arguments, so Operand checks Done again afterwards. A lone "-" is an
// operand.
bool ArgReader::AtOption() {
    if (Done() || operandsOnly_) return false;
    const std::string& a = args_[i_];
    if (a == "--") {
        operandsOnly_ = true;
        ++i_;
        return false;
    }
    return a.size() > 1 && a[0] == '-';
}

bool ArgReader::Flag(std::initializer_list<const char*> names) {
    if (!AtOption()) return false;
    for (const char* n : names)
        if (args_[i_] == n) {
            ++i_;
            return true;
        }
    return false;
}

bool ArgReader::Value(std::initializer_list<const char*> names, std::string& out) {
    if (!AtOption()) return false;
    const std::string& a = args_[i_];
    for (const char* n : names) {
        const size_t len = std::strlen(n);
        if (a == n) {
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with a dash.
            if (i_ + 1 >= args_.size()) throw UsageError(std::string("option ") + n + " needs a value");
            out = args_[i_ + 1];
            i_ += 2;
            return true;
        }
        // Only names longer than two characters accept "=": "--jobs=4" gives "4" and "--jobs=" an
        // empty value, while "-j=4" does not match "-j" here.
        if (len > 2 && a.compare(0, len, n) == 0 && a.size() > len && a[len] == '=') {
            out = a.substr(len + 1);
            ++i_;
            return true;
        }
    }
    return false;
}

bool ArgReader::Value(std::initializer_list<const char*> names, std::optional<std::string>& out) {
    std::string v;
    if (!Value(names, v)) return false;
    out = std::move(v);
    return true;
}

bool ArgReader::Operand(std::string& out) {
    if (Done() || AtOption()) return false;
    if (Done()) return false;  // "--" was the last argument
    out = args_[i_++];
    return true;
}

void ArgReader::Unknown() const { throw UsageError("unknown option '" + args_[i_] + "'"); }

void UseBinaryStdio() { con::UseBinaryStdio(); }

void WriteText(FILE* to, const std::string& text) { con::Write(to, text); }

void PrintError(const std::string& message) { WriteText(stderr, "velka: " + Printable(message) + "\n"); }

bool IsTerminal(FILE* f) { return con::IsTerminal(f); }

TStdoutStream::TStdoutStream() { UseBinaryStdio(); }

void TStdoutStream::Write(const void* buf, size_t count) {
    if (std::fwrite(buf, 1, count, stdout) != count) throw EWriteError(msg::StreamWrite);
    written_ += static_cast<int64_t>(count);
}

// fwrite may only have filled the buffer, so a failure to write the last bytes can first show up
// here.
void TStdoutStream::Flush() {
    if (std::fflush(stdout) != 0) throw EWriteError(msg::StreamWrite);
}

// A total of zero or less disables the bar, which also keeps Draw from dividing by zero. last_
// copies start_, so start_ must stay declared before it.
ProgressBar::ProgressBar(std::string label, int64_t total)
    : label_(std::move(label)),
      total_(total),
      enabled_(total > 0 && IsTerminal(stderr)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressBar::~ProgressBar() {
    if (!shown_) return;
    std::string blank(1, '\r');
    // Beside the label, Draw writes 34 columns of bar and brackets; 60 leaves 26 for the figures.
    blank.append(label_.size() + 60, ' ');
    blank += '\r';
    WriteText(stderr, blank);
}

void ProgressBar::Add(int64_t n) {
    done_ += n;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Draw();
}

void ProgressBar::Draw() {
    constexpr int kWidth = 30;
    // Work may add up to more than the total; unclamped, the count of dots would turn negative and
    // become a huge size_t. With 50 of 200 done, 7 of the 30 places are filled and 25% is shown.
    const int64_t done = std::min(done_, total_);
    const int filled = static_cast<int>(done * kWidth / total_);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%3d%%  %.1f/%.1f MiB", static_cast<int>(done * 100 / total_),
                  static_cast<double>(done) / 1048576.0, static_cast<double>(total_) / 1048576.0);
    WriteText(stderr, "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + numbers);
    shown_ = true;
}

TStatusLine::TStatusLine() : enabled_(!Quiet && IsTerminal(stderr)) {}

TStatusLine::~TStatusLine() {
    if (shown_) WriteText(stderr, "\r" + std::string(shown_, ' ') + "\r");
}

void TStatusLine::Show(const std::string& step, int64_t done, int64_t total, const std::string& item) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call that reaches the total gets past the time limit, as does a new step, so a
    // finished count is not left standing at an earlier number.
    const bool last = done == total && lastDone_ != total;
    if (step == lastStep_ && !last && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    lastStep_ = step;
    lastDone_ = done;
    std::string text = total < 0 ? step : step + ": " + std::to_string(done) + "/" + std::to_string(total);
    if (!item.empty()) text += "  " + Printable(item);
    // Kept within a usual terminal's width, so that it never wraps.
    const std::u16string wide = enc::Utf8ToUtf16(text);
    if (wide.size() > 79) text = enc::Utf16ToUtf8(wide.substr(0, 76)) + "...";
    const size_t width = enc::Utf8ToUtf16(text).size();
    std::string line = "\r" + text;
    // Spaces cover the rest of a longer earlier text: 25 columns after 40 get 15 spaces. shown_
    // keeps the widest width, which the destructor blanks.
    if (width < shown_) line += std::string(shown_ - width, ' ');
    WriteText(stderr, line);
    shown_ = std::max(shown_, width);
}

std::filesystem::path FsPath(const std::string& utf8) {
    // A char8_t string is read as UTF-8 on every system; a plain one would be read in the system's
    // code page on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

void OpenLoaded(TVelkoArkivo& a, const sys::TPlace& place) {
    const std::string& archive = place.Path();
    try {
        a.OpenArchive(place);
    } catch (const EReadError& e) {
        throw Exception(archive + ": damaged archive index (" + e.what() + ")");
    } catch (const EZDecompressionError& e) {
        throw Exception(archive + ": damaged archive index (zlib: " + e.what() + ")");
    }
    if (a.VelkaLoaded) {
        UseRecordedCodePage(a);
        return;
    }
    // Reaching this point means the reader neither threw nor loaded anything. The archive is
    // closed and its first bytes are read again. Signature and version are checked in that order,
    // so the mode byte is blamed only once both are right.
    a.CloseArchive();
    // The reader says only that nothing was loaded; look at the header for why.
    char head[arkivo::kMagicSize + 2] = {};
    size_t n = 0;
    {
        TFileStream f(archive, FileMode::OpenReadShareRead);
        n = f.Read(head, sizeof head);
    }
    if (n < arkivo::kMagicSize || std::memcmp(head, arkivo::kMagic, arkivo::kMagicSize) != 0)
        throw Exception(archive + ": not an archive of this format (no KRBVELKA signature)");
    if (static_cast<uint8_t>(head[8]) != arkivo::kVersion)
        throw Exception(archive + ": archive version " + std::to_string(static_cast<uint8_t>(head[8])) +
                        " is not supported (only " + std::to_string(arkivo::kVersion) + ")");
    throw Exception(archive + ": unknown compression mode " + std::to_string(static_cast<uint8_t>(head[9])));
}

int32_t LastNamed(const TVelkoArkivo& a, const std::string& name) {
    int32_t found = -1;
    const auto& list = a.ArkivoInfo.FileList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Name == name) found = static_cast<int32_t>(i);
    return found;
}

unsigned ParseThreadCount(const std::string& value, const std::string& option) {
    unsigned n = 0;
    // Four characters are enough for the limit and keep n from overflowing. "0016" gives 16;
    // "00016", "+4" and an empty value are refused.
    bool ok = !value.empty() && value.size() <= 4;
    for (char c : value) {
        if (c < '0' || c > '9') ok = false;
        if (ok) n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || n < 1 || n > kMaxThreads)
        throw UsageError(option + " takes a number of threads from 1 to " + std::to_string(kMaxThreads) + ", not '" +
                         value + "'");
    return n;
}

}  // namespace velka
