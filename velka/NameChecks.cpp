/*
 * Finds names in a translation that cannot land in a game folder, and gathers the project's own
 * findings and those of its built package in one list. LintProject drives this: ProjectFindings
 * looks at the project's files first, and only if they give no error is the package built and
 * linted, after which NameProjectFiles turns member names back into project files. The ignore
 * functions go by the check name that a finding carries, so the names reported and the names
 * listed have to agree. DescribeNotUtf8 stands apart: it guesses the encoding of a text from its
 * bytes.
 */
#include "velka/NameChecks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "platform/Encoding.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

// Two hex digits are enough for the control characters it is called with: 0x1F splits into 1 and
// 15 and gives `U+001F`.
std::string Hex2(unsigned char c) {
    static const char* d = "0123456789ABCDEF";
    return std::string("U+00") + d[c >> 4] + d[c & 15];
}

// The sizes are compared first, so both files are read into memory only when these agree. A size
// that cannot be read makes the files count as different.
bool SameBytes(const sys::TPlace& a, const std::string& b) {
    std::error_code ec;
    if (fs::file_size(FsPath(a.SystemPath()), ec) != fs::file_size(FsPath(b), ec) || ec) return false;
    return ReadFileBytes(a) == ReadFileBytes(b);
}

}  // namespace

bool IsAscii(const std::string& text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // for ASCII. An empty text counts as ASCII.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsUnmarkedUtf8(const std::string& bytes) {
    // The marks are those of UTF-8 and of UTF-16 in both byte orders. Pure ASCII gives false as
    // well, and so do bytes that are not valid UTF-8.
    const bool marked =
        bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0;
    return !marked && !IsAscii(bytes) && enc::IsValidUtf8(bytes);
}

// `é` takes two bytes in UTF-8 but counts as 1 here; a character beyond U+FFFF counts as 2.
size_t PathLength(const std::string& path) { return enc::Utf8ToUtf16(path).size(); }

// Returns the first fault only, worded to follow a phrase such as "Windows cannot create this
// file: ". All characters are tested before any component, so a `?` in the file name is reported
// ahead of a folder called `..`. Bytes from 0x80 up pass; ProjectFindings tests them against the
// code page.
std::string WindowsNameFault(const std::string& path) {
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        // A tab is below 0x20 too, so it must be tested before the control characters to get its
        // own message.
        if (c == '\t') return "it holds a tab, which Windows does not allow in a file name";
        if (c < 0x20 || c == 0x7F)
            return "it holds the control character " + Hex2(c) + ", which Windows does not allow in a file name";
        if (std::string_view("?*<>|\"").find(ch) != std::string_view::npos)
            return std::string("it holds `") + ch + "`, which Windows does not allow in a file name";
        if (ch == ':') return "it holds `:`, which names a drive or an alternate data stream on Windows";
    }
    size_t start = 0;
    // The last component has no separator after it: end becomes the size, and start then passes it
    // and ends the loop. `a\b.` gives `a`, then `b.`, which fails. Doubled or trailing separators
    // give empty parts, which are let through.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        // Has to come before the test for a trailing dot, which both of these names would also
        // meet.
        if (part == "." || part == "..") return "`" + part + "` steps out of its folder";
        if (!part.empty() && (part.back() == '.' || part.back() == ' '))
            return "`" + part + "` ends in a " + (part.back() == '.' ? "dot" : "blank") + ", which Windows drops";
        if (!part.empty() && IsDeviceName(part))
            return "`" + part + "` is a device name on Windows (CON, NUL, COM1, ...), whatever follows its dot";
        start = end + 1;
    }
    return {};
}

// Findings about an empty folder and links come first, then those of each file in the order of
// p.Translated, and last the one about non-ASCII names. A null gameDir leaves out only the
// comparison with the game.
std::vector<TFinding> ProjectFindings(const TProject& p, int codePage, const std::string* gameDir) {
    std::vector<TFinding> out;
    // TFinding takes the text before the check name, the reverse of the order used in the calls
    // below.
    auto report = [&](const std::string& where, TSeverity s, const std::string& check, const std::string& text) {
        out.push_back({where, s, text, check});
    };
    const std::string cp = std::to_string(codePage);
    if (p.Translated.empty() && p.LinkedFiles.empty())
        report(p.TranslationDir, TSeverity::Warning, "empty-translation",
               "traduko/ holds no file: the package installs no translation");
    for (const std::string& link : p.LinkedFiles)
        report(link, TSeverity::Error, "link",
               "a symbolic link is not packed (what it points to could be anything); copy the file itself here");
    size_t nonAscii = 0;
    std::string firstNonAscii;
    for (const std::string& rel : p.Translated) {
        const std::string where = Utf8Path(FsPath(p.TranslationDir) / FsPath(sys::NativePath(rel)));
        std::string bytes;
        // One chain, so a file gets at most one error about its name, and `bytes` is measured only
        // after the conversion has filled it. The prefix is converted along with the name because
        // the limit of 255 bytes covers the whole member name.
        if (const std::string fault = WindowsNameFault(rel); !fault.empty())
            report(where, TSeverity::Error, "windows-name", "Windows cannot create this file: " + fault);
        else if (!enc::Utf8ToCodePage(std::string(project::TranslationPrefix) + rel, bytes, codePage))
            report(where, TSeverity::Error, "name-code-page",
                   "the name holds a character that code page " + cp +
                       " cannot write; choose a code page that has it with --codepage (936 for Chinese, 1251 for "
                       "Cyrillic, ...)");
        else if (bytes.size() > 255)
            report(where, TSeverity::Error, "name-code-page",
                   "the member name is " + std::to_string(bytes.size()) + " bytes long in code page " + cp +
                       ", more than the 255 an archive's name holds");
        // From here on the tests are independent of the chain above: a file with an error can
        // still get these warnings.
        if (PathLength(rel) > kLongPath)
            report(where, TSeverity::Warning, "long-path",
                   "the path inside the game folder is " + std::to_string(PathLength(rel)) +
                       " characters long: a game in a usual Steam library (60 to 100 characters more) comes near "
                       "the 260 that Windows programs can open");
        // Each such name is counted but only the first is kept, for a single finding after the
        // loop. Three of them read as "this and 2 more names are".
        if (!IsAscii(rel) && nonAscii++ == 0) firstNonAscii = where;
        if (gameDir) {
            const sys::TPlace game = GameFile(*gameDir, rel);
            // The kind is tested first, so a file that is new to the game, or one that meets a
            // folder of the same name, is not compared.
            if (sys::EntryKindAt(game) == sys::TEntryKind::File && SameBytes(game, Utf8Path(FsPath(where))))
                report(where, TSeverity::Warning, "unchanged-file",
                       "the same bytes as the game's own file: the install replaces it with itself");
        }
    }
    if (nonAscii)
        report(firstNonAscii, TSeverity::Warning, "non-ascii-name",
               (nonAscii == 1 ? std::string("this name is")
                              : "this and " + std::to_string(nonAscii - 1) + " more names are") +
                   " not ASCII: this installer reads them in code page " + cp +
                   ", as the package records, but older installers read them in the player's code page and do not "
                   "find them on a system set to another one");
    return out;
}

void NameProjectFiles(std::vector<TFinding>& findings, const TBuiltPackage& built) {
    for (TFinding& f : findings) {
        std::string member = f.Location, line;
        const size_t colon = member.rfind(':');
        // A location may end in a line number: `x.txt:12` is looked up as `x.txt` and gets its
        // `:12` back afterwards. Only digits up to the end count as one, so other colons stay part
        // of the name. A location without an entry in Sources is left unchanged.
        if (colon != std::string::npos && colon + 1 < member.size() &&
            member.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            line = member.substr(colon);
            member.resize(colon);
        }
        if (auto it = built.Sources.find(member); it != built.Sources.end()) f.Location = it->second + line;
    }
}

}  // namespace velka

namespace velka {

// ProjectFindings also reports "long-path" and "non-ascii-name", which are not in this list;
// CheckIgnoredNames accepts those two only through LintChecks.
std::vector<TProjectCheck> ProjectChecks() {
    return {
        {"windows-name", TSeverity::Error, "a file of traduko/ whose name Windows cannot create"},
        {"name-code-page", TSeverity::Error, "a name the code page (--codepage) cannot write"},
        {"link", TSeverity::Error, "a symbolic link below Velko/ or traduko/"},
        {"empty-translation", TSeverity::Warning, "traduko/ holds no file"},
        {"unchanged-file", TSeverity::Warning, "a translated file identical to the game's; with --game"},
    };
}

TFinding FindingOf(const std::exception& e, const std::string& fallbackLocation) {
    const std::string m = e.what();
    // "PLACE: TEXT" or "PLACE:LINE: TEXT"; a colon inside a Windows drive is no end.
    size_t cut = m.find(": ");
    // `C:\a.txt:3: bad` gives the place `C:\a.txt:3` and the text `bad`. A line break before the
    // cut means that the colon belongs to later prose, so the whole message goes to the fallback
    // location; without a break find returns npos, which is greater than any cut.
    if (cut != std::string::npos && cut > 0 && m.find('\n') > cut)
        return {m.substr(0, cut), TSeverity::Error, m.substr(cut + 2), ""};
    return {fallbackLocation, TSeverity::Error, m, ""};
}

// Both lists are searched because LintProject runs both sets of checks. The first unknown name
// throws, so later ones are not reported.
void CheckIgnoredNames(const std::vector<std::string>& names) {
    std::vector<std::string> known;
    for (const TLintCheck& c : LintChecks()) known.push_back(c.Name);
    for (const TProjectCheck& c : ProjectChecks()) known.push_back(c.Name);
    for (const std::string& n : names)
        if (std::find(known.begin(), known.end(), n) == known.end()) {
            const std::string near = Nearest(n, known);
            throw UsageError("--ignore: no check is called '" + n + "'" +
                             (near.empty() ? std::string() : " (did you mean '" + near + "'?)"));
        }
}

void DropIgnored(std::vector<TFinding>& findings, const std::vector<std::string>& names) {
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const TFinding& f) {
                                      // A finding made by FindingOf has an empty Check, so naming
                                      // a check does not remove it.
                                      return std::find(names.begin(), names.end(), f.Check) != names.end();
                                  }),
                   findings.end());
}

std::vector<TFinding> LintProject(const TProject& p, const TBuildOptions& bo, const TLintOptions& lo,
                                  const std::string& stage, std::optional<TBuiltPackage>* built) {
    const int codePage = BuildCodePage(p, bo);
    std::vector<TFinding> findings = ProjectFindings(p, codePage, bo.GameDir ? &*bo.GameDir : nullptr);
    // On this early return `built` is left as the caller passed it, so a caller that reads it
    // should pass it in empty.
    if (HasError(findings, false)) return findings;
    TBuiltPackage b = BuildProject(p, bo, stage);
    TLintOptions inStage = lo;
    inStage.ScratchNear = stage;
    std::vector<TFinding> more = LintPackage(b.Package, inStage);
    // Said above of the project's files, which the translator edits.
    DropIgnored(more, {"long-path", "non-ascii-name"});
    // Needs b.Sources, so it must run before b is moved into `built`.
    NameProjectFiles(more, b);
    findings.insert(findings.end(), more.begin(), more.end());
    if (built) *built = std::move(b);
    return findings;
}

}  // namespace velka

namespace velka {

TNotUtf8 DescribeNotUtf8(const std::string& raw) {
    std::string_view bytes(raw);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    TNotUtf8 r;
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = 0;
        // A character's bytes become valid only once it is complete, so the shortest valid length
        // is exactly one character. In `61 C3 A9 FF` the steps are 1 and 2 bytes, and then no
        // length fits, so bad is 3. A character cut off by the end of the text counts as bad too.
        for (size_t len = 1; len <= 4 && i + len <= bytes.size(); ++len)
            if (enc::IsValidUtf8(bytes.substr(i, len))) {
                n = len;
                break;
            }
        if (n == 0) {
            bad = i;
            break;
        }
        i += n;
    }
    for (size_t i = 0; i < bad; ++i)
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bad || bytes[i + 1] != '\n'))) ++r.Line;
    std::string looks;
    if (raw.rfind("\xFF\xFE", 0) == 0 || raw.rfind("\xFE\xFF", 0) == 0) {
        looks = "UTF-16 with its byte-order mark";
        r.Line = 0;
    } else {
        // Letters of Cyrillic and Chinese come in runs of high bytes; Western accents stand alone.
        size_t high = 0, paired = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (static_cast<unsigned char>(raw[i]) < 0x80) continue;
            ++high;
            // A high byte is paired when the byte before or after it is high too. The accents of
            // `caf\xE9 d\xE9j\xE0` give high 3 and paired 0, so CP1252; the Cyrillic `\xCF\xF0`
            // gives 2 and 2 and goes on to the tests below.
            if ((i > 0 && static_cast<unsigned char>(raw[i - 1]) >= 0x80) ||
                (i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) >= 0x80))
                ++paired;
        }
        std::string gbk;
        // The bytes count as GBK only if decoding and encoding them again returns the same bytes,
        // and decoding yields no replacement character U+FFFD.
        const bool asGbk = enc::Utf8ToCodePage(enc::CodePageToUtf8(raw, 936), gbk, 936) && gbk == raw &&
                           enc::CodePageToUtf8(raw, 936).find("\xEF\xBF\xBD") == std::string::npos;
        if (high && paired * 2 < high)
            looks = "CP1252 (Western European)";
        else if (asGbk && high % 2 == 0)
            looks = "GBK (code page 936) or CP1251 (Cyrillic)";
        else
            looks = "CP1251 (Cyrillic)";
        // GBK pairs always hold a byte 0x81-0xA0 or a trail below 0x80 somewhere in a long text; CP1251 letters do not.
        if (looks.rfind("GBK", 0) == 0) {
            // In CP1251 the Russian letters lie at 0xC0 and above, except 0xA8 and 0xB8 for Ё and
            // ё. Any other byte from 0x80 to 0xBF therefore decides for GBK: `B5 C4` does so
            // through its 0xB5, while `CF F0` stays Cyrillic.
            bool cyrillicOnly = true;
            for (char c : raw) {
                const auto u = static_cast<unsigned char>(c);
                if (u >= 0x80 && u < 0xC0 && u != 0xA8 && u != 0xB8) cyrillicOnly = false;
            }
            looks = cyrillicOnly ? "CP1251 (Cyrillic)" : "GBK (code page 936)";
        }
    }
    r.Text = "not UTF-8: the first byte that is no UTF-8 is on this line, and the text looks like " + looks +
             "; save it as UTF-8";
    return r;
}

}  // namespace velka
