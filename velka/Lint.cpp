/*
 * Examines a package's members, settings and scripts and, given a reference game folder, also
 * tries installs, removals and cancels on it; what is wrong comes back as a sorted list of
 * findings. LintPackage fills one shared context first: the settings, then the other texts they
 * name, then the removal script taken out of the uninstall archive. It walks the table of checks
 * twice, first the rows that need no game, then, with the package closed, those that do. A check
 * reads the context and appends findings, which take their name and severity from the row marked
 * as current. At the end the findings are put in table order and later errors on a line already in
 * error are dropped.
 */
#include "velka/Lint.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "animation/VelkoFilmeto.h"
#include "archive/Vcdiff.h"
#include "archive/VelkoArkivo.h"
#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Bitmap.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "settings/wmPrefs.h"
#include "velka/Cli.h"
#include "velka/FolderModel.h"
#include "velka/NameChecks.h"
#include "velka/Project.h"
#include "velka/Simulate.h"

namespace fs = std::filesystem;

namespace velka {

// Where a picture is shown, at 96 DPI: what lies beyond is cut.
inline constexpr int kLogoWidth = 128, kLogoHeight = 64;
// The height also limits the animation strip, which is drawn on the cover from kFilmetoTop
// downwards (see PictureSize).
inline constexpr int kCoverWidth = 500, kCoverHeight = 185;

// What the checks share: the package's members as read once, and the findings.
struct TLintContext {
    // Kept beside the open archive because the game checks open the package again by its path.
    std::string PackagePath;
    TLintOptions Options;
    // Open while texts load and during the checks without a game; LintPackage closes it before the
    // game checks, which must work from the texts already loaded.
    TVelkoArkivo Package;
    // Names in the archive's order, used for suggestions and for the check of non-ASCII names.
    std::vector<std::string> Members;

    // A text member's lines; absent when the member is missing or not UTF-8.
    struct Text {
        std::string Member;
        // Either this or Error is filled. A member the package lacks gets no entry in Texts at
        // all, so a missing member and a badly encoded one stay distinct.
        std::optional<TStringList> Lines;
        std::string Error;   // the decoder's message
        // Counted from 0, as At expects; -1 makes BadText name the member alone.
        int ErrorLine = -1;  // where the first bad byte is, when known
    };
    std::map<std::string, Text> Texts;
    // Stays empty when any step of LoadRemovalScript fails; Scripts then leaves the removal out
    // and RemovalRoundTrip does not run.
    std::optional<TStringList> RemovalLines;  // forigo.txt of the uninstall archive
    std::string RemovalLocation;              // e.g. forigo.velka/forigo.txt
    std::string UninstallMember;              // the member the install extracts as uninstallfile
    // Recorded while loading and reported later by NoRemovalScript, since no check is current at
    // that time.
    std::string UninstallProblem;             // why no removal script could be read
    // The first line beyond ASCII of a removal script that is UTF-8 without
    // a byte-order mark, which the installer reads in the player's code page.
    std::optional<int> UnmarkedUtf8Line;
    std::string UnmarkedUtf8Text;  // that line as written

    std::vector<TFinding> Findings;
    // Set by LintPackage before each check runs. Report and Cause dereference it, so neither may
    // be called from the loading functions.
    const TLintCheck* Current = nullptr;
    std::string ScratchDir;  // this run's own, removed at its end

    // Null when the settings member is missing or not readable as text.
    std::unique_ptr<TWMPrefs> Settings;

    // A name counts as present when LastNamed gives an index; a negative result means the package
    // lacks it.
    bool Has(const std::string& member) const { return LastNamed(Package, member) >= 0; }
    std::string Bytes(const std::string& member) {
        TMemoryStream s;
        Package.ExtractFileToStream(member, s);
        return s.AsString();
    }
    // Without settings each key reads as empty, the same as a key that is not set. A check that
    // must tell the two apart looks at Settings itself, as NoRequiredFiles does.
    std::string Setting(const char* key) const { return Settings ? Settings->GetValue(key) : std::string(); }

    // The finding copies the severity and name of the current check; the name later decides its
    // place in the sorted result.
    void Report(const std::string& location, const std::string& text) {
        Findings.push_back({location, Current->Severity, text, Current->Name});
    }
    // An error of the installer itself, after the finding that says what was
    // tried: a note of its own, so that its text stays alone, in the
    // installer's language.
    void Cause(const std::string& location, const std::string& installerText) {
        // Carries the same check name as the finding before it, so the stable sort in LintPackage
        // keeps the two together.
        Findings.push_back({location, TSeverity::Note, installerText, Current->Name});
    }
    static std::string At(const std::string& member, int line) { return member + ":" + std::to_string(line + 1); }

    // The member of a text the installer reads, with its lines, if readable.
    const TStringList* Lines(const std::string& member) {
        // The pointer leads into a map node, so it stays valid while further texts are added.
        auto it = Texts.find(member);
        return it != Texts.end() && it->second.Lines ? &*it->second.Lines : nullptr;
    }

    // The members the installer reads at start, in its order.
    std::vector<std::string> Required() const {
        // The fixed members come first, then those that settings name. Before the settings are
        // loaded, or without them, the readme and the lists are absent from the result, which is
        // why LoadTexts reads the settings ahead of calling this.
        std::vector<std::string> r{member::Settings, member::Logo, member::Cover, member::Filmeto};
        if (const std::string readme = Setting(keys::Readme); !readme.empty()) r.push_back(member::Prefix + readme);
        r.push_back(member::InstallScript);
        r.push_back(member::CancelScript);
        if (const std::string list = ListMember(); !list.empty()) r.push_back(list);
        for (const std::string& list : AlternativeMembers()) r.push_back(list);
        return r;
    }
    // The lists of other builds (alternativefiles), read only when the first fails.
    std::vector<std::string> AlternativeMembers() const {
        std::vector<std::string> lists;
        // Without a first list there is nothing to fall back from, so alternativefiles is then
        // ignored.
        if (ListMember().empty()) return lists;
        for (const std::string& name : SplitListNames(Setting(keys::AlternativeFiles)))
            lists.push_back(member::Prefix + name);
        return lists;
    }
    bool IsAlternative(const std::string& m) const {
        const std::vector<std::string> alts = AlternativeMembers();
        // A name that stands both as the first list and among the alternatives counts as the first
        // list, so its faults are worded as failing every folder.
        return std::find(alts.begin(), alts.end(), m) != alts.end() && m != ListMember();
    }
    std::string ListMember() const {
        const std::string v = Setting(keys::RequiredFiles);
        // `requiredfiles = false` and an unset key both mean no list here; NoRequiredFiles is
        // where they are told apart.
        return v.empty() || v == keys::False ? std::string() : member::Prefix + v;
    }

    // Each script the installer runs: its location and lines.
    struct Script {
        std::string Location;
        // Points into the context's Texts or RemovalLines and owns nothing.
        const TStringList* Lines;
    };
    std::vector<Script> Scripts() {
        std::vector<Script> s;
        // A script that is missing or undecodable is left out here; MissingMember, BadText and
        // NoRemovalScript report such cases.
        if (auto l = Lines(member::InstallScript)) s.push_back({member::InstallScript, l});
        if (auto l = Lines(member::CancelScript)) s.push_back({member::CancelScript, l});
        if (RemovalLines) s.push_back({RemovalLocation, &*RemovalLines});
        return s;
    }
};

namespace {

// Gives a key for comparing paths, so that `Data/A.bin` and `data\a.bin` meet. Leading separators
// stay in it, so callers that compare script paths with listed files strip them first.
std::string Folded(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return FoldCase(p);
}

// Counts the insertions, deletions and replacements of bytes that turn one word into the other,
// keeping a single row of the usual table. After round i, row[j] is the distance between the first
// i bytes of a and the first j bytes of b. `extrct` to `extract` gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous round's value here. It is saved before being
            // overwritten because the next column needs it as its diagonal.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Gives an empty text when no candidate is near enough, so callers can append the result to a
// message without a test.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string n = Nearest(word, candidates);
    return n.empty() ? std::string() : " (did you mean `" + n + "`?)";
}

// --- The checks ---

void MissingMember(TLintContext& c) {
    // Tells three cases apart because their effects differ: missing settings disable checks and
    // removal, a missing alternative list costs only that list, and another missing member is one
    // the installer reads at start.
    for (const std::string& m : c.Required())
        if (!c.Has(m)) {
            if (m == member::Settings)
                c.Report(m, "the package has no settings: every caption is empty and no check or removal works");
            else if (c.IsAlternative(m))
                c.Report(m, "the package lacks this member, which alternativefiles names: that list never matches");
            else
                c.Report(m, "the package lacks this member, which the installer reads at start");
        }
}

// Decodes each picture with the class made for its kind and reports the decoder's own message. An
// absent picture is skipped, since MissingMember reports it.
void BadPicture(TLintContext& c) {
    auto tryDecode = [&](const std::string& m, const std::function<void(TMemoryStream&)>& decode) {
        if (!c.Has(m)) return;
        TMemoryStream s;
        c.Package.ExtractFileToStream(m, s);
        // Extraction leaves the position behind the written bytes, so the decoder needs it set
        // back to the start.
        s.SetPosition(0);
        try {
            decode(s);
        } catch (const std::exception& e) {
            c.Report(m, e.what());
        }
    };
    tryDecode(member::Logo, [](TMemoryStream& s) { TBitmap().LoadFromStream(s); });
    tryDecode(member::Cover, [](TMemoryStream& s) {
        // The cover has to decode both as TBitmap and as TBitmap32. The stream is rewound in
        // between because the first decoding has used it up, and the first failure is the one
        // reported.
        TBitmap().LoadFromStream(s);
        s.SetPosition(0);
        TBitmap32().LoadFromStream(s);
    });
    tryDecode(member::Filmeto, [](TMemoryStream& s) { TVelkoFilmeto().LoadFrameSet(s, kFilmetoFrames); });
}

void BadText(TLintContext& c) {
    for (const auto& [m, t] : c.Texts)
        if (!t.Lines && !t.Error.empty()) c.Report(t.ErrorLine >= 0 ? c.At(m, t.ErrorLine) : m, t.Error);
}

// Finds non-blank script lines whose word is not in the command table, and separates three
// reasons: a known command with no blank after it, no word before a blank, and a word that is
// simply unknown.
void UnknownCommand(TLintContext& c) {
    std::vector<std::string> words;
    for (const TVelkoCommandInfo& i : kVelkoCommands) words.push_back(i.Name);
    for (const auto& s : c.Scripts())
        for (int i = 0; i < s.Lines->Count(); ++i) {
            // The trimmed text serves only to skip blank lines and to spot a command standing
            // alone. The split below takes the untrimmed line, because the blank after the word
            // decides whether there is a word at all.
            const std::string line = Trim((*s.Lines)[i]);
            if (line.empty()) continue;
            const TScriptLine l = SplitScriptLine((*s.Lines)[i]);
            if (FindVelkoCommand(l.Word)) continue;
            // A line that holds just a command's name splits into an empty word, yet the whole
            // trimmed line is found in the table; that gets a message of its own rather than
            // `unknown command`.
            if (l.Word.empty() && FindVelkoCommand(line))
                c.Report(c.At(s.Location, i),
                         "`" + line + "` needs a blank after it; alone on its line it does nothing");
            else if (l.Word.empty())
                c.Report(c.At(s.Location, i),
                         "no command word before a blank (a tab does not count): the line does nothing");
            else
                c.Report(c.At(s.Location, i), "unknown command `" + l.Word + "`: the line does nothing" +
                                                  DidYouMean(LowerAscii(l.Word), words));
        }
}

// Each line that names a command, as its row reads it.
template <class Fn>
void ForEachCommand(TLintContext& c, Fn fn) {
    // Passes fn the location, the line counted from 0 and the parsed line. Lines without a Row are
    // skipped, so fn may use l.Row without testing it. There is no way to stop early.
    for (const auto& s : c.Scripts())
        for (int i = 0; i < s.Lines->Count(); ++i) {
            const TCommandLine l = ParseCommandLine((*s.Lines)[i]);
            if (l.Row) fn(s.Location, i, l);
        }
}

void MissingSource(TLintContext& c) {
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        // Covers each command whose source is a member, filepatch included. A line without a colon
        // is left to BadArgument, as its source cannot be told from its target.
        if (!l.Row->SourceIsMember || !l.HasColon) return;
        if (c.Has(l.Source)) return;
        c.Report(c.At(loc, i), "the package has no member `" + l.Source + "`: the line extracts nothing" +
                                   DidYouMean(l.Source, c.Members));
    });
}

// Needs a line with a Row, as ForEachCommand delivers it.
bool IsFilePatch(const TCommandLine& l) { return l.Row->Command == TVelkoCommand::filepatch; }

void PatchDigests(TLintContext& c) {
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        // When the patch itself is missing, MissingSource already says so, and asking for its
        // digests as well would add nothing.
        if (!IsFilePatch(l) || !l.HasColon || !c.Has(l.Source)) return;
        const std::string digests = l.Source + kPatchDigestsSuffix;
        if (!c.Has(digests))
            c.Report(c.At(loc, i), "the package has no member `" + digests +
                                       "`, the digests the line checks the game file with: the line stops the install");
    });
}

void NeedsPatchingInstaller(TLintContext& c) {
    // One note at the first filepatch line stands for the whole package; the flag is needed
    // because ForEachCommand goes on through the remaining lines.
    bool reported = false;
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        if (!IsFilePatch(l) || reported) return;
        reported = true;
        c.Report(c.At(loc, i),
                 "the package patches game files (filepatch): it needs an installer that knows the "
                 "command; an older one skips such lines and leaves the files as they were");
    });
}

void BadArgument(TLintContext& c) {
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        // Applies to commands of the SourceTarget shape only; those that take a single path need
        // no colon.
        if (l.Row->Shape != TArgShape::SourceTarget || l.HasColon) return;
        c.Report(c.At(loc, i),
                 std::string(l.Row->Name) + " needs SOURCE : TARGET; without a colon the line does nothing");
    });
}

// Separates two grades: a path the installer refuses, whose line then does nothing, and one it
// accepts but that Windows cannot create.
void UnsafePath(TLintContext& c) {
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        for (const std::string& p : l.GamePaths()) {
            // Worked out before the branches because both use it: as an added reason for a refused
            // path, and as the whole fault for an accepted one. Leading separators are removed so
            // that they do not count as part of a name.
            const std::string why = WindowsNameFault(std::string(WithoutLeadingSeparators(p)));
            if (!IsSafeScriptPath(p))
                c.Report(c.At(loc, i), "the installer refuses the path `" + p +
                                           "` (it must name a place inside the game folder" +
                                           (why.empty() ? std::string() : "; " + why) + "): the line does nothing");
            else if (!why.empty())
                c.Report(c.At(loc, i), "Windows cannot create `" + p + "`: " + why);
        }
    });
}

// The line of the settings that sets key, for a finding about its value.
std::string SettingLocation(TLintContext& c, const char* key) {
    // Searches from the last line backwards, so of several lines that set one key the last is
    // named. When no line sets it, or the settings are unreadable, the location is the member
    // without a line number.
    if (const TStringList* lines = c.Lines(member::Settings))
        for (int i = lines->Count() - 1; i >= 0; --i) {
            const std::string& l = (*lines)[i];
            const size_t eq = l.find('=');
            if (eq != std::string::npos && Trim(l.substr(0, eq)) == key) return c.At(member::Settings, i);
        }
    return member::Settings;
}

void LongPath(TLintContext& c) {
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        std::string p;
        const TVelkoCommand cmd = l.Row->Command;
        // Only paths that the line brings into being are measured: the folder of makedir and the
        // targets of extract and filemove. With the 160 characters that the table names as the
        // limit, a library path of 100 already reaches 260.
        if (cmd == TVelkoCommand::makedir) p = l.Argument;
        if (cmd == TVelkoCommand::extract || cmd == TVelkoCommand::filemove) p = l.Target;
        if (!p.empty() && PathLength(p) > kLongPath)
            c.Report(c.At(loc, i), "the path inside the game folder is " + std::to_string(PathLength(p)) +
                                       " characters long: a game in a usual Steam library (60 to 100 characters "
                                       "more) comes near the 260 that Windows programs can open");
    });
}

void NonAsciiName(TLintContext& c) {
    // One finding covers the whole package, placed at the first such name. The count goes up for
    // non-ASCII names alone, so with three of them the text reads `this and 2 more member names
    // are`.
    size_t n = 0;
    std::string first;
    for (const std::string& m : c.Members)
        if (!IsAscii(m) && n++ == 0) first = m;
    if (n == 0) return;
    // Decides the wording: without a recorded code page every installer depends on the player's
    // system, with one only older installers do.
    const std::string cp = c.Setting(keys::CodePage);
    c.Report(
        first,
        (n == 1 ? std::string("this member name is") : "this and " + std::to_string(n - 1) + " more member names are") +
            " not ASCII: " +
            (cp.empty()
                 ? std::string(
                       "the package records no code page (codepage), so every installer reads them in the player's own")
                 : "this installer reads them in code page " + cp +
                       ", as the package records, but older installers read them in the player's code page") +
            " and does not find them on a system set to another one");
}

// What the installer ignores without a word in the settings and scripts.
void SilentSetting(TLintContext& c) {
    // Blank lines are left out, since ignoring them loses nothing.
    if (const TStringList* lines = c.Lines(member::Settings))
        for (int i = 0; i < lines->Count(); ++i)
            if (!Trim((*lines)[i]).empty() && (*lines)[i].find('=') == std::string::npos)
                c.Report(c.At(member::Settings, i), "the line has no `=`: the installer ignores it");
    ForEachCommand(c, [&](const std::string& loc, int i, const TCommandLine& l) {
        const std::string& arg = l.Argument;
        // Catches values equal to `true` but for letter case, such as `True`. Exactly `true`
        // works, and a different word such as `false` is taken as meant.
        if (l.Row->Command == TVelkoCommand::allowcancel && arg != keys::True && SameText(arg, keys::True))
            c.Report(c.At(loc, i),
                     "allowcancel " + arg + " switches cancelling off: only exactly `true` switches it on");
    });
}

void NoRequiredFiles(TLintContext& c) {
    // With no settings at all the key would look unset; the missing or unreadable member is
    // reported elsewhere.
    if (!c.Settings) return;
    const std::string v = c.Setting(keys::RequiredFiles);
    // An explicit `false` is a stated choice and gives no warning, unlike a key left unset.
    if (v == keys::False) return;
    if (v.empty()) {
        c.Report(SettingLocation(c, keys::RequiredFiles),
                 "requiredfiles is not set: any folder at all passes the check (write `requiredfiles = false` if that "
                 "is meant)");
        return;
    }
    if (const TStringList* lines = c.Lines(c.ListMember())) {
        for (int i = 0; i < lines->Count(); ++i)
            if (!Trim((*lines)[i]).empty()) return;
        c.Report(c.ListMember(), "the required-files list is empty: any folder at all passes the check");
    }
}

void UninstallNotCreated(TLintContext& c) {
    const std::string file = c.Setting(keys::UninstallFile);
    // Without this key there is no file to look for, and without a readable install script no line
    // to look in; both cases end the check silently.
    if (file.empty()) return;
    const TStringList* install = c.Lines(member::InstallScript);
    if (!install) return;
    for (int i = 0; i < install->Count(); ++i) {
        const TCommandLine l = ParseCommandLine((*install)[i]);
        // One creating line is enough. The comparison goes through Folded, so a different slash or
        // letter case does not count as a miss.
        if (l.CreatesTarget() && Folded(l.Target) == Folded(file)) return;
    }
    c.Report(SettingLocation(c, keys::UninstallFile),
             "uninstallfile is `" + file + "`, but no install line creates it: the translation can never be removed");
}

void NoRemovalScript(TLintContext& c) {
    // LoadRemovalScript leaves the problem empty when no install line extracts the archive or its
    // member is missing; UninstallNotCreated and MissingSource look at those cases.
    if (!c.UninstallProblem.empty()) c.Report(c.UninstallMember, c.UninstallProblem);
}

void UnmarkedRemovalScript(TLintContext& c) {
    if (!c.UnmarkedUtf8Line) return;
    const std::string line = Trim(c.UnmarkedUtf8Text);
    // Quotes the line as written and as code page 1252 would show it, so the damage is visible:
    // the two UTF-8 bytes of `é` come out as `Ã©`.
    c.Report(c.At(c.RemovalLocation, *c.UnmarkedUtf8Line),
             "the removal script is UTF-8 without a byte-order mark, which the installer reads in the player's code "
             "page: `" +
                 line + "` reads as `" + Trim(enc::CodePageToUtf8(line, 1252)) +
                 "` on a Western system (1252), so the removal misses what it names; save the script with the mark, "
                 "as velka build packs it");
}

// The form in which digests are compared: exactly 32 characters, digits or capital A to F.
// BadRequiredLines applies it twice, first to the upper-cased digest to judge its form, then to
// the digest as written to judge its letter case.
bool IsUpperHex(const std::string& d) {
    return d.size() == 32 && std::all_of(d.begin(), d.end(),
                                         [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); });
}

// Gives at most one fault per line, the first that applies. The order matters: each later test
// relies on the earlier ones, so the digest is judged only once there is an `=` and a usable file
// name.
void BadRequiredLines(TLintContext& c, const std::string& list, const TStringList& lines, bool alternative) {
    // A fault in the first list fails every folder; in another, only that list.
    const std::string fails = alternative ? "so this list never matches" : "so every folder fails the check";
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        const size_t eq = line.find('=');
        // With no `=` in the line, eq is npos and substr gives the whole line, so the file name is
        // still there for the tests below.
        const std::string file = Trim(line.substr(0, eq));
        const std::string digest = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        std::string fault;
        if (Trim(line).empty())
            fault = "an empty line names the game folder itself, " + fails;
        else if (eq == std::string::npos)
            fault = alternative ? "no `= DIGEST` after the file name, " + fails
                                : "no `= DIGEST` after the file name ('velka build --game' fills it in), so every "
                                  "folder fails";
        else if (file.empty())
            fault = "no file name before `=`, " + fails;
        else if (!IsSafeScriptPath(file))
            fault = "`" + file + "` is no path inside the game folder, " + fails;
        else if (!IsUpperHex(UpperAscii(digest)))
            fault = "`" + digest + "` is not an MD5 digest of 32 hexadecimal digits, " + fails;
        else if (!IsUpperHex(digest))
            fault =
                "the digest is written in lower-case letters, which never match: write `" + UpperAscii(digest) + "`";
        if (!fault.empty()) c.Report(c.At(list, i), fault);
    }
}

void BadRequiredLine(TLintContext& c) {
    std::vector<std::string> lists = c.AlternativeMembers();
    // The first list goes to the front so that its findings come ahead of those of the
    // alternatives.
    if (!c.ListMember().empty()) lists.insert(lists.begin(), c.ListMember());
    for (const std::string& list : lists)
        if (const TStringList* lines = c.Lines(list)) BadRequiredLines(c, list, *lines, c.IsAlternative(list));
}

void RequiredFile(TLintContext& c) {
    // Compares the first list alone with the reference game. Alternatives describe other builds,
    // so differing from this folder is no fault in them.
    const std::string list = c.ListMember();
    const TStringList* lines = list.empty() ? nullptr : c.Lines(list);
    if (!lines) return;
    // GameDir can be dereferenced because the table marks this check as needing the game, and
    // LintPackage skips those checks when none is given.
    const std::string& game = *c.Options.GameDir;
    for (int i = 0; i < lines->Count(); ++i) {
        const std::string& line = (*lines)[i];
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string file = Trim(line.substr(0, eq)), digest = Trim(line.substr(eq + 1));
        // Lines with a faulty form are passed over; BadRequiredLine has reported them, and a
        // digest not in capitals could never equal the computed one.
        if (file.empty() || !IsSafeScriptPath(file) || !IsUpperHex(digest)) continue;
        const sys::TPlace path = GameFile(game, file);
        if (sys::EntryKindAt(path) != sys::TEntryKind::File)
            c.Report(c.At(list, i), file + " is not in the reference game " + game);
        else if (const std::string actual = FileMD5Hex(path); actual != digest)
            c.Report(c.At(list, i), file + " differs in the reference game (its digest is " + actual + ")");
    }
}

// An install line that replaces or removes a file the required-files list
// names: after the install the folder no longer passes the check.
void ReplacesRequiredFile(TLintContext& c) {
    const std::string list = c.ListMember();
    const TStringList* lines = list.empty() ? nullptr : c.Lines(list);
    const TStringList* install = c.Lines(member::InstallScript);
    if (!lines || !install) return;
    // emplace keeps the first entry, so a file listed twice is located at its first line.
    std::map<std::string, int> listed;  // folded name, line
    for (int i = 0; i < lines->Count(); ++i) {
        // Without an `=` the search gives npos and the whole line is taken as the name, so a list
        // whose digests are not filled in yet is still checked.
        const std::string file = Trim((*lines)[i].substr(0, (*lines)[i].find('=')));
        if (IsSafeScriptPath(file)) listed.emplace(Folded(std::string(WithoutLeadingSeparators(file))), i);
    }
    std::set<std::string> reported;
    for (int i = 0; i < install->Count(); ++i) {
        const TCommandLine l = ParseCommandLine((*install)[i]);
        // Leaves out folder commands and rows that neither create, remove nor move. A filepatch
        // line counts, since its row creates as well as reads.
        if (!l.Row || l.Row->Folder || !(l.Row->Touches & (Touches_Creates | Touches_Removes | Touches_Moves)))
            continue;
        for (const std::string& p : l.GamePaths()) {
            const std::string key = Folded(std::string(WithoutLeadingSeparators(p)));
            const auto it = listed.find(key);
            // The lookup comes first, so only listed files enter `reported`; a file touched by
            // several install lines is reported at the first of them.
            if (it == listed.end() || !reported.insert(key).second) continue;
            c.Report(c.At(member::InstallScript, i), "`" + p + "` is a required file (" + c.At(list, it->second) +
                                                         "): after the install the game folder fails the check");
        }
    }
}

// Every path that any script line names, for the simulation's scratch copy.
std::vector<std::string> NamedPaths(TLintContext& c) {
    // Collects the uninstall file and the paths in the install, cancel and removal scripts. Paths
    // the installer refuses are dropped, as its lines do nothing with them. Duplicates remain.
    std::vector<std::string> paths{c.Setting(keys::UninstallFile)};
    ForEachCommand(c, [&](const std::string&, int, const TCommandLine& l) {
        for (std::string& p : l.GamePaths()) paths.push_back(std::move(p));
    });
    std::vector<std::string> safe;
    for (const std::string& p : paths)
        if (IsSafeScriptPath(p)) safe.push_back(p);
    return safe;
}

bool CanSimulate(TLintContext& c) {
    // The installer object must load, and the folder must pass as the wizard checks it.
    try {
        // The object lives only inside this block, so the package is released before a simulator
        // opens it. Uninstall is read after CheckInstallDir because that order is what the
        // wizard's check follows here; if either fails, or loading throws, the round trips are
        // skipped without a finding.
        TVelko velko(c.PackagePath);
        return velko.CheckInstallDir(*c.Options.GameDir) && !velko.Uninstall;
    } catch (const std::exception&) {
        return false;
    }
}

// Each round trip gets a simulator of its own, working in the run's scratch folder on the paths
// the scripts name.
std::unique_ptr<TSimulator> MakeSimulator(TLintContext& c) {
    return std::make_unique<TSimulator>(c.PackagePath, *c.Options.GameDir, NamedPaths(c), c.ScratchDir);
}

void RemovalRoundTrip(TLintContext& c) {
    // Without a readable removal script there is nothing to try, and a folder that does not pass
    // the installer's check would stop the run for a reason unrelated to the scripts.
    if (!c.RemovalLines || !CanSimulate(c)) return;
    if (c.Options.OnStep) c.Options.OnStep("trying the install and the removal");
    const TSimOutcome r = MakeSimulator(c)->InstallThenRemove();
    // An error is tested before Ok because a run that stopped has no meaningful difference to
    // show; its own text follows as a separate note.
    if (!r.Error.empty()) {
        c.Report(c.RemovalLocation, "an install followed by the removal stopped with the installer's error below");
        c.Cause(c.RemovalLocation, r.Error);
    } else if (!r.Ok)
        c.Report(c.RemovalLocation,
                 "an install followed by the removal does not give back the reference game: " + r.Difference);
}

// Asks of install lines whether a cancel just before them restores the reference game. It picks
// the lines, lets the folder model answer where it can, confirms that model with real runs, and
// reports the first bad cancel with a count of the others.
void CancelRoundTrip(TLintContext& c) {
    const TStringList* install = c.Lines(member::InstallScript);
    if (!install || !c.Lines(member::CancelScript) || !CanSimulate(c)) return;
    const int n = install->Count();
    std::vector<int> at;
    // Lines are tried one by one up to this many; beyond that a sample spread over the rest stands
    // for them.
    const int every = std::min(n, c.Options.CancelEveryLineUpTo);
    for (int i = 0; i < every; ++i) at.push_back(i);
    const int rest = n - every, sample = std::min(rest, c.Options.CancelSampleBeyond);
    // Spreads the sample evenly and ends on the last line. Taking 1000 lines, 200 tried singly and
    // a sample of 50, rest is 800: k = 1 gives 199 + 16 = 215 and k = 50 gives 199 + 800 = 999. As
    // sample never exceeds rest, the numbers keep rising, which ModelCancels requires. The 64-bit
    // product avoids overflow.
    for (int k = 1; k <= sample; ++k)
        at.push_back(every - 1 + static_cast<int>(static_cast<int64_t>(rest) * k / sample));
    // An empty script, or limits of zero, leaves nothing to try, and front and back below need at
    // least one entry.
    if (at.empty()) return;
    auto sim = MakeSimulator(c);
    // The folder model tells most cancels from the state after each prefix;
    // real runs tell those it cannot, word the first fault found, and check
    // the model at both ends of the script: a model wrong there is trusted
    // nowhere. Real runs go one after another: their folders share the
    // game's files as hard links, and a file's lock is its inode's, so runs
    // at once would find each other's files in use.
    std::vector<TModelCancel> model;
    try {
        model = sim->ModelCancels(at);
    } catch (const std::exception&) {
        // Every cancel is then tried for real.
    }
    // After an exception the list is empty; the entries added here have the kind Unknown, which
    // sends each cancel to a real run.
    model.resize(at.size());
    std::vector<std::optional<TSimOutcome>> real(at.size());
    // Runs a cancel for real at most once and keeps the outcome, so the runs made at both ends are
    // reused by the loop below. The returned reference holds because `real` is not resized
    // afterwards.
    auto tryReal = [&](size_t k) -> const TSimOutcome& {
        if (!real[k]) real[k] = sim->CancelBefore(at[k]);
        return *real[k];
    };
    // A modelled difference must match the real one word for word, while for a failure it is
    // enough that the real run stopped with an error, as the model has no error text. Unknown
    // claims nothing and so agrees with any outcome.
    auto agrees = [](const TModelCancel& m, const TSimOutcome& r) {
        switch (m.Kind) {
        case TModelCancel::Same: return r.Ok;
        case TModelCancel::Differs: return !r.Ok && r.Error.empty() && r.Difference == m.Difference;
        case TModelCancel::Fails: return !r.Ok && !r.Error.empty();
        case TModelCancel::Unknown: break;
        }
        return true;
    };
    // If the first cancel already disagrees, the last one is not run here. With a single line both
    // tests use the same stored outcome.
    bool trusted = agrees(model.front(), tryReal(0)) && agrees(model.back(), tryReal(at.size() - 1));
    int bad = 0;
    // Index of the one finding whose text is extended after the loop; meaningful only once bad is
    // above zero.
    size_t finding = 0;
    for (size_t k = 0; k < at.size(); ++k) {
        TSimOutcome r;
        // A real outcome goes before the model's answer wherever one exists, and is obtained when
        // the model is not trusted or cannot tell.
        if (real[k] || !trusted || model[k].Kind == TModelCancel::Unknown) {
            r = tryReal(k);
        } else if (model[k].Kind != TModelCancel::Same) {
            // For a later fault this flag is all that is needed, since it is merely counted. The
            // first fault is replaced by its real run below; if that run contradicts the model,
            // the remaining cancels are run for real too.
            r.Ok = false;
            // The finding's words are the real run's.
            if (bad == 0 && !agrees(model[k], r = tryReal(k))) trusted = false;
        }
        // Called once per cancel, whether the model or a real run answered, so the caller can
        // count up to the total it is given.
        if (c.Options.OnCancelTried) c.Options.OnCancelTried(at.size());
        if (r.Ok) continue;
        if (bad++ == 0) {
            const std::string where = TLintContext::At(member::InstallScript, at[k]);
            // Taken before Report appends, so it points at the finding itself and not at the note
            // that Cause may add behind it.
            finding = c.Findings.size();
            if (r.Error.empty()) {
                c.Report(where, "a cancel before this line does not give back the reference game: " + r.Difference);
            } else {
                c.Report(where, "a cancel before this line stopped with the installer's error below");
                c.Cause(where, r.Error);
            }
        }
    }
    // The first bad cancel is already described, hence the minus one: 4 bad out of 20 reads `and 3
    // more of the 20 cancels tried`.
    if (bad > 1)
        c.Findings[finding].Text +=
            " (and " + std::to_string(bad - 1) + " more of the " + std::to_string(at.size()) + " cancels tried)";
}

void UnknownKey(TLintContext& c) {
    const TStringList* lines = c.Lines(member::Settings);
    if (!lines) return;
    std::vector<std::string> known;
    for (const keys::TKeyInfo& k : keys::kAll) known.push_back(k.Name);
    for (int i = 0; i < lines->Count(); ++i) {
        const std::string& l = (*lines)[i];
        const size_t eq = l.find('=');
        // Lines without `=` belong to SilentSetting.
        if (eq == std::string::npos) continue;
        const std::string key = Trim(l.substr(0, eq));
        // The match is exact, letter case included, so a known key in other capitals is reported
        // too; the suggestion ignores case and names the right spelling.
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        c.Report(c.At(member::Settings, i), "the installer reads no key `" + key + "`" + DidYouMean(key, known));
    }
}

void SwitchValue(TLintContext& c) {
    // Finds values that look like `true` but are not exactly that, such as `True` or `tr ue`.
    // Other words, `yes` among them, are not reported.
    for (const char* key : {keys::Logo, keys::Cover, keys::DetectPathFromReg}) {
        const std::string v = c.Setting(key);
        std::string squeezed;
        for (char ch : v)
            if (static_cast<unsigned char>(ch) > ' ') squeezed += ch;
        if (v != keys::True && SameText(squeezed, keys::True))
            c.Report(SettingLocation(c, key),
                     std::string(key) + " = " + v + " counts as off: only exactly `true` switches it on");
    }
}

struct TPictureSize {
    int Width = 0, Height = 0;
};
// Gives nothing for a picture that is missing or does not decode, so the size checks stay quiet
// about what MissingMember and BadPicture report. The flag chooses TBitmap32 over TBitmap.
std::optional<TPictureSize> SizeOf(TLintContext& c, const std::string& m, bool png) {
    if (!c.Has(m)) return std::nullopt;
    TMemoryStream s;
    c.Package.ExtractFileToStream(m, s);
    s.SetPosition(0);
    try {
        if (png) {
            TBitmap32 b;
            b.LoadFromStream(s);
            return TPictureSize{b.Width(), b.Height()};
        }
        TBitmap b;
        b.LoadFromStream(s);
        return TPictureSize{b.Width(), b.Height()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PictureSize(TLintContext& c) {
    // A picture exactly as large as its place passes; one pixel more in either direction is
    // reported.
    auto area = [&](const std::string& m, int w, int h, const char* where) {
        if (auto s = SizeOf(c, m, false); s && (s->Width > w || s->Height > h))
            c.Report(m, std::to_string(s->Width) + " x " + std::to_string(s->Height) + " is larger than " + where +
                            " (" + std::to_string(w) + " x " + std::to_string(h) + "): the rest is cut off");
    };
    area(member::Logo, kLogoWidth, kLogoHeight, "the logo's place in the page header");
    area(member::Cover, kCoverWidth, kCoverHeight, "the cover's place on the pages");
    // Only the part of the cover below the animation's top edge can show it: with the 56 pixels
    // that the finding names, 185 - 56 leaves 129, so a strip 130 pixels high is cut.
    if (auto s = SizeOf(c, member::Filmeto, true); s && s->Height > kCoverHeight - kFilmetoTop)
        c.Report(member::Filmeto, "frames " + std::to_string(s->Height) + " pixels high are cut at " +
                                      std::to_string(kCoverHeight - kFilmetoTop) +
                                      ": the animation is drawn on the cover from 56 pixels down");
}

void StripWidth(TLintContext& c) {
    // The frames share the strip's width equally. With 36 frames, 3600 pixels give 100 each, while
    // 3610 leave 10 over.
    if (auto s = SizeOf(c, member::Filmeto, true); s && s->Width % kFilmetoFrames != 0)
        c.Report(member::Filmeto, "the strip is " + std::to_string(s->Width) +
                                      " pixels wide, not a multiple of 36: "
                                      "the frames drift and the last pixels are never shown");
}

// The order carries meaning: checks run in it, findings are sorted by it, and of several errors on
// one line the one from the earliest row survives. Names must be unique, as findings are traced
// back to their row by name. The fourth column says whether the check needs a reference game.
const TLintCheck kChecks[] = {
    {"missing-member", TSeverity::Error, "a member the installer reads at start is missing", false, MissingMember},
    {"bad-picture", TSeverity::Error, "the logo, cover or strip does not decode (the wizard's error)", false,
     BadPicture},
    {"bad-text", TSeverity::Error, "a text member is not UTF-8 (the wizard's error)", false, BadText},
    {"unknown-command", TSeverity::Error, "a script line whose command word is no command", false, UnknownCommand},
    {"missing-source", TSeverity::Error, "an extract line names a member the package lacks", false, MissingSource},
    {"patch-digests", TSeverity::Error, "a filepatch line whose patch has no digests member", false, PatchDigests},
    {"bad-argument", TSeverity::Error, "a filemove or extract line without SOURCE : TARGET", false, BadArgument},
    {"unsafe-path", TSeverity::Error, "a path the installer refuses to use", false, UnsafePath},
    {"uninstall-not-created", TSeverity::Error, "no install line creates the file uninstallfile names", false,
     UninstallNotCreated},
    {"no-removal-script", TSeverity::Error, "the uninstall archive is missing, damaged or lacks forigo.txt", false,
     NoRemovalScript},
    {"bad-required-line", TSeverity::Error, "a required-files line that no folder can pass", false, BadRequiredLine},
    {"required-file", TSeverity::Error, "a required file missing or different in the reference game", true,
     RequiredFile},
    {"removal-round-trip", TSeverity::Error, "install then removal does not give back the reference game", true,
     RemovalRoundTrip},
    {"cancel-round-trip", TSeverity::Error, "a cancel at some line does not give back the reference game", true,
     CancelRoundTrip},
    {"replaces-required-file", TSeverity::Warning, "an install line replaces or removes a required file", false,
     ReplacesRequiredFile},
    {"unknown-key", TSeverity::Warning, "a settings key the installer does not read", false, UnknownKey},
    {"silent-setting", TSeverity::Warning, "a settings line without `=`, or allowcancel True (only true works)", false,
     SilentSetting},
    {"no-required-files", TSeverity::Warning, "no required-files list, or an empty one: any folder passes", false,
     NoRequiredFiles},
    {"long-path", TSeverity::Warning, "a script path of more than 160 characters", false, LongPath},
    {"non-ascii-name", TSeverity::Warning, "member names older installers read in the player's code page", false,
     NonAsciiName},
    {"unmarked-removal-script", TSeverity::Warning,
     "a removal script beyond ASCII without a byte-order mark (read in the player's code page)", false,
     UnmarkedRemovalScript},
    {"switch-value", TSeverity::Warning, "logo, cover or detectpathfromreg is `true` but for case or blanks", false,
     SwitchValue},
    {"picture-size", TSeverity::Warning, "a picture larger than the place that shows it", false, PictureSize},
    {"strip-width", TSeverity::Warning, "the strip's width is not a multiple of 36", false, StripWidth},
    {"patching-installer", TSeverity::Note, "the package needs an installer that knows filepatch", false,
     NeedsPatchingInstaller},
};

void LoadTexts(TLintContext& c) {
    auto load = [&](const std::string& m) {
        // A member is loaded once even when the settings name it twice. One the package lacks gets
        // no entry, which leaves it to MissingMember.
        if (c.Texts.count(m) || !c.Has(m)) return;
        TLintContext::Text t{m, std::nullopt, {}};
        TMemoryStream s;
        c.Package.ExtractFileToStream(m, s);
        s.SetPosition(0);
        try {
            TStringList lines;
            lines.LoadFromStreamUtf8(s);
            t.Lines = std::move(lines);
        } catch (const EEncodingError&) {
            // The raw bytes are examined again to find out which line holds the first bad byte,
            // for the finding's location.
            const TNotUtf8 d = DescribeNotUtf8(s.AsString());
            t.Error = d.Text;
            t.ErrorLine = d.Line;
        } catch (const std::exception& e) {
            t.Error = e.what();
        }
        c.Texts.emplace(m, std::move(t));
    };
    // The settings go first because Required asks them for the readme and the list names; without
    // them only the fixed members are loaded.
    load(member::Settings);
    if (const TStringList* l = c.Lines(member::Settings)) c.Settings = std::make_unique<TWMPrefs>(*l);
    for (const std::string& m : c.Required())
        if (m != member::Logo && m != member::Cover && m != member::Filmeto) load(m);
}

// The removal script: the member that an install line extracts as uninstallfile.
void LoadRemovalScript(TLintContext& c, const std::string& scratch) {
    const std::string file = c.Setting(keys::UninstallFile);
    const TStringList* install = c.Lines(member::InstallScript);
    // With no file named, or no install script to search, the removal fields stay empty and the
    // checks that use them do nothing.
    if (file.empty() || !install) return;
    // The line that writes a member whole as the file.
    for (int i = 0; i < install->Count(); ++i) {
        const TCommandLine l = ParseCommandLine((*install)[i]);
        // Touches must be exactly Creates, which leaves out filepatch: it reads as well, and its
        // source is a patch rather than the archive. The loop does not stop at a match, so the
        // last such line counts, as the last one written is what stays.
        if (l.Row && l.Row->SourceIsMember && l.Row->Touches == Touches_Creates && Folded(l.Target) == Folded(file))
            c.UninstallMember = l.Source;
    }
    if (c.UninstallMember.empty() || !c.Has(c.UninstallMember)) return;
    c.RemovalLocation = c.UninstallMember + "/" + member::RemovalScript;
    // The archive is opened by path, so the member is first written to a file in the scratch
    // folder.
    const std::string path = Utf8Path(FsPath(scratch) / "uninstall.velka");
    c.Package.ExtractFile(c.UninstallMember, path);
    TVelkoArkivo u;
    try {
        OpenLoaded(u, path);
    } catch (const std::exception&) {
        c.UninstallProblem = "the uninstall archive is not an archive the installer can read: a removal runs nothing";
        return;
    }
    // Reported apart from an unreadable archive, since here the archive opens but lacks the
    // script.
    if (LastNamed(u, member::RemovalScript) < 0) {
        c.UninstallProblem =
            std::string("the uninstall archive holds no ") + member::RemovalScript + ": a removal runs nothing";
        return;
    }
    TMemoryStream s;
    u.ExtractFileToStream(member::RemovalScript, s);
    s.SetPosition(0);
    // The bytes are kept because LoadFromStreamByBom decodes by the byte-order mark, and the
    // decoded lines no longer show what encoding the script was saved in.
    const std::string bytes = s.AsString();
    s.SetPosition(0);
    TStringList lines;
    lines.LoadFromStreamByBom(s);
    // The lines are kept even when the mark is missing, so the checks work on the script as the
    // installer would read it.
    c.RemovalLines = std::move(lines);
    if (!IsUnmarkedUtf8(bytes)) return;
    TStringList written;
    // Splits the undecoded bytes into lines, so that the finding can quote the first non-ASCII
    // line as it was written. A script of pure ASCII reads the same in both ways and sets nothing.
    written.SetText(bytes);
    for (int i = 0; i < written.Count(); ++i)
        if (!IsAscii(written[i])) {
            c.UnmarkedUtf8Line = i;
            c.UnmarkedUtf8Text = written[i];
            break;
        }
}

}  // namespace

std::span<const TLintCheck> LintChecks() { return kChecks; }

// Compares without regard to ASCII letter case but returns the candidate as spelled. Of equally
// near candidates the first wins, and an empty result means none was near enough.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    // The smaller-than test below makes the allowed distance the greater of 2 and a third of the
    // word's length: a word of 5 bytes may differ by 2, one of 12 by 4.
    size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& cand : candidates) {
        const size_t d = EditDistance(LowerAscii(word), LowerAscii(cand));
        if (d < bestDistance) {
            bestDistance = d;
            best = cand;
        }
    }
    return best;
}

std::vector<TFinding> LintPackage(const std::string& package, const TLintOptions& o) {
    TLintContext c;
    c.PackagePath = package;
    c.Options = o;
    // An archive that cannot be opened is no finding: the exception leaves this function and
    // reaches the caller.
    OpenLoaded(c.Package, package);
    for (const TVelkoArkivoFile& f : c.Package.ArkivoInfo.FileList) c.Members.push_back(f.Name);
    // Must come before LoadRemovalScript, which needs the settings and the install script.
    LoadTexts(c);
    // Declared at function level so that the folder outlives both passes; the simulators work in
    // it.
    TStageFolder scratch(o.ScratchNear ? *o.ScratchNear : Utf8Path(fs::temp_directory_path()));
    c.ScratchDir = scratch.Path();
    LoadRemovalScript(c, scratch.Path());
    // The runs open the package themselves, and the installer holds it unshared.
    for (bool withGame : {false, true}) {
        if (withGame) {
            // Without a reference game the second pass is left out altogether, which is what lets
            // its checks dereference GameDir.
            if (!o.GameDir) break;
            c.Package.CloseArchive();
        }
        for (const TLintCheck& check : kChecks) {
            if (check.NeedsGame != withGame) continue;
            c.Current = &check;
            check.Run(c);
        }
    }
    // Gives the row of the check that made the finding; a name not in the table would sort behind
    // the others.
    auto rank = [](const TFinding& f) {
        for (size_t i = 0; i < std::size(kChecks); ++i)
            if (f.Check == kChecks[i].Name) return i;
        return std::size(kChecks);
    };
    // Within one check the findings keep the order in which they were made, which a plain sort
    // would not promise.
    std::stable_sort(c.Findings.begin(), c.Findings.end(),
                     [&](const TFinding& a, const TFinding& b) { return rank(a) < rank(b); });
    // One fault, one finding: what a later check says of a line already found at fault follows from it.
    std::vector<TFinding> kept;
    std::set<std::string> faultyLines;
    for (TFinding& f : c.Findings) {
        const size_t colon = f.Location.rfind(':');
        // Only a location that ends in a colon and digits, like `a.txt:12`, names a line. Findings
        // about a whole member can therefore repeat without being dropped.
        const bool line = colon != std::string::npos && colon + 1 < f.Location.size() &&
                          f.Location.find_first_not_of("0123456789", colon + 1) == std::string::npos;
        // The severity is tested before the insert, so warnings and notes neither mark a line as
        // faulty nor are dropped for standing on one. An unknown member and an unusable target on
        // one line thus give one error, from the earlier row of the table.
        if (line && f.Severity == TSeverity::Error && !faultyLines.insert(f.Location).second) continue;
        kept.push_back(std::move(f));
    }
    return kept;
}

std::string FormatFinding(const TFinding& f, bool werror) {
    // Notes are settled first, so werror raises warnings to errors but leaves notes as they are.
    if (f.Severity == TSeverity::Note) return f.Location + ": note: " + f.Text;
    const bool error = f.Severity == TSeverity::Error || werror;
    return f.Location + (error ? ": error: " : ": warning: ") + f.Text;
}

bool HasError(const std::vector<TFinding>& findings, bool werror) {
    // Follows the same rule as FormatFinding, so the result is true exactly when some finding
    // would be printed as an error.
    return std::any_of(findings.begin(), findings.end(), [&](const TFinding& f) {
        return f.Severity == TSeverity::Error || (werror && f.Severity == TSeverity::Warning);
    });
}

}  // namespace velka
