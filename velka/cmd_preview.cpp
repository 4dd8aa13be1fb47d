// velka preview: what the player will see, drawn by the installer itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Velko.h"
#include "platform/Environment.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/ReplacingFile.h"
#include "platform/Text.h"
#include "velka/Apng.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/PreviewFonts.h"
#include "velka/PreviewPackage.h"
#include "velka/PreviewWait.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

// Also the name that the scratch copy gets in PrepareRun, whatever the file given with --installer
// is called.
constexpr const char* kInstallerExe = "VelkoInstaller.exe";
constexpr const char* kDriverExe = "velka-preview.exe";
constexpr uint16_t kFrameMs = 50;
constexpr int64_t kMaxTimeoutSeconds = 24 * 3600;

// Runs the driver under Wine, for velka on Linux: a 32-bit prefix of velka's
// own (made once) with the font links the package needs, a private Xvfb when
// there is no display, and only our own processes stopped.
constexpr const char* kWineRunner = R"SH(set -u
prefix=$1 driver=$2 fontreg=$3 fontregwin=$4 linked=$5
shift 5
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
command -v wine >/dev/null || { echo "velka: preview needs Wine (and Xvfb where no display is set)" >&2; exit 120; }
if [ ! -f "$prefix/.velko-ready" ]; then
  echo "velka: making the Wine prefix $prefix (once)" >&2
  mkdir -p "$(dirname "$prefix")"
  rm -rf "$prefix"
  DISPLAY= wineboot -i >/dev/null 2>&1 || { echo "velka: wineboot failed for $prefix" >&2; exit 120; }
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  # A crash ends with its backtrace instead of a dialog nobody closes.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.velko-ready"
fi
xvfb=
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/velka-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  if ! read -r -t 20 display <"$fifo"; then
    rm -f "$fifo"; kill "$xvfb" 2>/dev/null
    echo "velka: Xvfb did not start" >&2; exit 120
  fi
  rm -f "$fifo"
  export DISPLAY=":$display"
fi
# The UI font's links, written when they change (a fresh prefix has Wine's
# own), on the display the driver gets: the session's desktop starts with it.
if ! cmp -s "$fontreg" "$prefix/.velko-fonts.reg"; then
  if [ "$linked" = 1 ] || [ -f "$prefix/.velko-fonts.reg" ]; then
    wine regedit /S "$fontregwin" >/dev/null 2>&1 || echo "velka: warning: the font links of $prefix could not be set" >&2
  fi
  cp "$fontreg" "$prefix/.velko-fonts.reg"
fi
wine "$driver" "$@"
rc=$?
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
exit $rc
)SH";

// The path as Wine's drive Z: shows it.
std::string WinePath(const std::string& path) {
    // Made absolute first, since drive Z: stands for the root of the file system: /tmp/a becomes
    // Z:\tmp\a.
    std::string p = "Z:" + sys::ExpandFileName(path);
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// A variable that is set but empty counts as unset, as it would otherwise put the prefix below the
// root folder. The temporary folder is the last resort, when neither variable helps.
std::string DefaultPrefix() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::string(cache) + "/velka/wineprefix";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/velka/wineprefix";
    return Utf8Path(fs::temp_directory_path() / "velka-wineprefix");
}

// The option's file, else the first of the places a build or an install puts it.
std::string Locate(const std::string& given, const char* name, const char* option) {
    // A path given by the option must exist: a wrong one is an error and does not fall back to the
    // search below, which could quietly run another build's program.
    if (!given.empty()) {
        if (!sys::FileExists(given)) throw Exception(given + ": no such file");
        return sys::ExpandFileName(given);
    }
    const fs::path here = FsPath(sys::ProgramDir());
    // The folder velka is in comes first, so an installed set is preferred to a build tree around
    // it. lexically_normal removes the ".." steps from the text: /b/velka/../wizard becomes
    // /b/wizard. The list is told in words in PreviewUsage too, and the two must agree.
    for (const fs::path& dir : {here, here / ".." / "wizard", here / ".." / "tests" / "e2e",
                                here / ".." / ".." / "win" / "wizard", here / ".." / ".." / "win" / "tests" / "e2e"}) {
        const std::string candidate = Utf8Path((dir / name).lexically_normal());
        if (sys::FileExists(candidate)) return candidate;
    }
    throw Exception(std::string("cannot find ") + name + " beside velka or in the Windows build folder; give it with " +
                    option);
}

// An empty string means that the option was not given; ReadOptions fills in installer and driver,
// while game and prefix may stay empty and are decided later.
struct TPreviewOptions {
    std::string package, out, game, installer, driver, prefix;
    int timeoutSeconds = kPreviewTimeoutSeconds;
};

int ParseTimeout(const std::string& text) {
    int64_t n = 0;
    // Six digits are enough for the upper limit, 86400, and keep stoll from overflowing. Signs and
    // spaces are refused with the other non-digits. 000060 passes as 60, while 999999 gets through
    // here and is stopped by the range test.
    const bool digits = !text.empty() && text.size() <= 6 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) n = std::stoll(text);
    if (!digits || n < 1 || n > kMaxTimeoutSeconds)
        throw UsageError("--timeout takes whole seconds from 1 to " + std::to_string(kMaxTimeoutSeconds) + ", not '" +
                         text + "'");
    return static_cast<int>(n);
}

TPreviewOptions ReadOptions(const Args& args) {
    ArgReader r(args);
    TPreviewOptions o;
    std::string operand, timeout;
    while (!r.Done()) {
        if (r.Value({"-o", "--output"}, o.out)) continue;
        if (r.Value({"--game"}, o.game)) continue;
        if (r.Value({"--installer"}, o.installer)) continue;
        if (r.Value({"--driver"}, o.driver)) continue;
        if (r.Value({"--wine-prefix"}, o.prefix)) continue;
        if (r.Value({"--timeout"}, timeout)) continue;
        if (r.Operand(operand)) {
            if (!o.package.empty()) throw UsageError("too many operands");
            o.package = operand;
            continue;
        }
        if (r.Done()) break;
        r.Unknown();
    }
    // Everything the user can get wrong on the command line is told from here on, before a scratch
    // folder is made or Wine is started.
    if (o.package.empty()) throw UsageError("missing PACKAGE");
    if (o.out.empty()) throw UsageError("no folder for the pictures given (-o DIR)");
    if (!timeout.empty()) o.timeoutSeconds = ParseTimeout(timeout);
    if (!o.game.empty() && !sys::DirectoryExists(o.game)) throw Exception(o.game + ": no such folder");
    // From here on both paths are full ones, and each is known to have named a file when it was
    // looked up.
    o.installer = Locate(o.installer, kInstallerExe, "--installer");
    o.driver = Locate(o.driver, kDriverExe, "--driver");
    return o;
}

// The scratch folder's parts: the installer beside the package it installs,
// the game folder it installs into, the driver's pictures and the settings
// that decide its pages.
struct TScratchRun {
    fs::path app, game, shots, settings;
};

// The package and the game folder the run takes: copies of the given ones,
// or a stand-in game and the package fitted to it.
void PlaceGameAndPackage(const TPreviewOptions& o, const fs::path& scratch, const TScratchRun& run) {
    // The copy has a fixed name beside the installer: RunDriver passes on the app folder and no
    // package path.
    const fs::path package = run.app / "datumoj.velka";
    // With a real game folder the package goes in unchanged. The game is copied whole, because the
    // install and the removal then run in the copy and the given folder stays as it is.
    if (!o.game.empty()) {
        fs::copy(FsPath(o.game), run.game, fs::copy_options::recursive);
        fs::copy_file(FsPath(o.package), package);
        return;
    }
    fs::create_directories(run.game);
    MakeStandInGame(o.package, Utf8Path(run.game));
    const TStandInCopy copy = MakeStandInPackage(o.package, Utf8Path(scratch / "members"), Utf8Path(package));
    // copy_file fails when its target exists, so this condition must hold exactly when
    // MakeStandInPackage has written no package: the required-files check was not turned off and
    // no patch line was changed. The given file is then used as it is.
    if (!copy.RequiredFilesOff && copy.PatchLines == 0) fs::copy_file(FsPath(o.package), package);
    if (copy.PatchLines > 0)
        PrintError(
            "note: without --game " +
            (copy.PatchLines == 1 ? std::string("the filepatch line writes its patch")
                                  : "the " + std::to_string(copy.PatchLines) + " filepatch lines write their patches") +
            " over the stand-in's files instead of patching them; give --game GAMEDIR to see the patches applied");
}

// Lays out all that the driver needs and returns the paths. settings is taken by value, since it
// is changed before it is saved.
TScratchRun PrepareRun(const TPreviewOptions& o, const fs::path& scratch, TWMPrefs settings) {
    // The values follow the order of TScratchRun's fields; moving a field there would swap the
    // paths here without an error.
    TScratchRun run{scratch / "app", scratch / "game", scratch / "shots", scratch / "agordoj.txt"};
    // copy_file does not make folders, so app must exist first. The game folder is left to
    // PlaceGameAndPackage, which either copies one there or makes an empty one.
    fs::create_directories(run.app);
    fs::copy_file(FsPath(o.installer), run.app / kInstallerExe);
    PlaceGameAndPackage(o, scratch, run);
    // The driver runs under Wine, which follows links: it writes into a folder
    // of our own, and only velka puts the pictures into `out`, each replacing
    // whatever has its name there (a planted link too) without going through it.
    fs::create_directories(run.shots);
    // The driver walks the pages that these settings show.
    settings.UseUTF8 = true;
    settings.SavePrefs(Utf8Path(run.settings));
    return run;
}

// The registry file that links the prefix's UI font to a font of the
// machine for the scripts of the package that Wine has none for; whether it
// links one. Warns of a script that no font of the machine covers.
std::pair<fs::path, bool> PrefixFonts(const TPreviewOptions& o, const fs::path& scratch) {
    const fs::path texts = scratch / "texts";
    fs::create_directories(texts);
    const std::vector<std::string> scripts = ScriptsWithoutWineFont(PackageTexts(o.package, Utf8Path(texts)));
    std::optional<THostFont> font;
    // The font search runs only when the package has a script that Wine lacks. When it finds
    // nothing the preview goes on with a warning, and font stays empty.
    if (!scripts.empty() && !(font = FindCjkFont())) PrintError(MissingFontWarning(scripts));
    const fs::path reg = scratch / "fonts.reg";
    // The file is written without a font too, because the runner compares it with the one last
    // used for the prefix. If they differ, it is imported when it links a font or when an earlier
    // one was recorded, so a change back to no links reaches the prefix as well.
    const std::string bytes = TahomaLinksReg(font);
    // The stream is a temporary and ends with this statement, before the path is handed on to the
    // runner.
    TFileStream(Utf8Path(reg), FileMode::CreateNew).Write(bytes.data(), bytes.size());
    return {reg, font.has_value()};
}

// Returns the driver's exit code, a negative number when the program could not be started, or 120
// when the Wine runner gave up before the driver ran.
int RunDriver(const TPreviewOptions& o, const TScratchRun& run, const fs::path& scratch) {
    const std::string timeout = std::to_string(o.timeoutSeconds);
    if (sys::RunningOnWindows())
        return sys::RunProgram(
            {o.driver, Utf8Path(run.app), Utf8Path(run.game), Utf8Path(run.shots), Utf8Path(run.settings), timeout});
    const auto [fonts, linked] = PrefixFonts(o, scratch);
    // With bash -c the word after the script becomes $0, so the prefix is $1 and the link flag $5.
    // The runner shifts those five away and passes on the rest, the same five arguments in the
    // same order as on Windows. The font file goes in twice: as a host path for cmp and cp, and as
    // a Wine path for regedit.
    return sys::RunProgram({"bash", "-c", kWineRunner, "velka-preview", o.prefix.empty() ? DefaultPrefix() : o.prefix,
                            WinePath(o.driver), Utf8Path(fonts), WinePath(Utf8Path(fonts)), linked ? "1" : "0",
                            WinePath(Utf8Path(run.app)), WinePath(Utf8Path(run.game)), WinePath(Utf8Path(run.shots)),
                            WinePath(Utf8Path(run.settings)), timeout});
}

// Puts the driver's pictures and the finish animation into `out`; their
// paths, one a line, sorted.
std::string PutPictures(const fs::path& shots, const std::string& out) {
    std::error_code ec;
    std::vector<TBitmap32> frames;
    // Reads 000.png, 001.png and so on up to the first number that is missing, so the frames are
    // in playing order; a picture after a gap would not be taken.
    for (int i = 0;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.png", i);
        const fs::path f = shots / "frames" / name;
        if (!fs::exists(f, ec)) break;
        frames.emplace_back();
        frames.back().LoadFromFile(Utf8Path(f));
    }
    std::vector<std::string> written;
    // Each picture is written through a TReplacingFile and counts as written only after Commit, so
    // the list returned at the end does not name one that failed.
    auto put = [&](const std::string& name, const std::string& bytes) {
        TReplacingFile f(Utf8Path(FsPath(out) / FsPath(name)));
        f.Write(bytes.data(), bytes.size());
        f.Commit();
        written.push_back(name);
    };
    // Takes only the top level of shots; the single frames in its subfolder go into the animation
    // instead. If the folder cannot be opened the loop has nothing to do.
    for (const auto& e : fs::directory_iterator(shots, ec))
        if (e.path().extension() == ".png" && e.is_regular_file(ec))
            put(Utf8Path(e.path().filename()), ReadFileBytes(Utf8Path(e.path())));
    if (!frames.empty()) put("07-finish-animation.png", EncodeApng(frames, kFrameMs));
    // Folder order is not fixed, and the animation was added last; sorting puts it among the pages
    // by its number.
    std::sort(written.begin(), written.end());
    std::string text;
    for (const std::string& w : written) text += Utf8Path(FsPath(out) / FsPath(w)) + "\n";
    return text;
}

// The driver's failures, each on a line of its own, then the count.
[[noreturn]] void TellFailures(const fs::path& shots, int rc) {
    // The driver's list of failures is optional: without it nothing is printed here, and the
    // exception carries the exit code with a count of 0.
    const std::string failures = Utf8Path(shots / "failures.txt");
    int told = 0;
    if (sys::FileExists(failures)) {
        const std::string text = ReadFileBytes(failures);
        size_t at = 0;
        while (at < text.size()) {
            // A last line without a newline still counts, and empty lines are skipped: "a", an
            // empty line and "b" give a count of 2. at moves past the newline each time, so the
            // loop ends even on a text of newlines alone.
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) {
                PrintError(text.substr(at, end - at));
                ++told;
            }
            at = end + 1;
        }
    }
    throw Exception(DriverFailureText(rc, told));
}

}  // namespace

const char* PreviewUsage() {
    // Kept in a static so that the returned pointer stays valid. The default timeout is put in
    // from the constant, and the Wine option is left out on Windows, where RunDriver does not use
    // a prefix.
    static const std::string usage =
        std::string(
            "Usage: velka preview PACKAGE -o DIR [--game GAMEDIR] [--timeout SECONDS]\n"
            "                     [--installer EXE] [--driver EXE]\n"
            "\n"
            "Writes into DIR what the player will see, drawn by the installer itself\n"
            "(under Wine on Linux, with a private Xvfb when no display is set): every\n"
            "page of an install and of a removal, the About box and the questions, as\n"
            "PNG pictures, and the finish animation as an animated PNG\n"
            "(07-finish-animation.png, 50 ms a frame). The install and the removal\n"
            "run in a scratch copy of GAMEDIR; without --game in a stand-in folder\n"
            "with the folders and empty files the install script needs: the\n"
            "preview's copy of the package then skips the required-files check, and\n"
            "its filepatch lines write the patch in place of the file they would\n"
            "patch (no stand-in is the file a patch was made for).\n"
            "\n"
            "VelkoInstaller.exe and velka-preview.exe (the program that plays the\n"
            "user and takes the pictures; the Windows build makes both) are looked\n"
            "for beside velka, then in the build folders ../wizard and ../tests/e2e\n"
            "(velka of the Windows build) or ../../win/wizard and ../../win/tests/e2e\n"
            "(velka of the native build) from velka's folder, unless given.\n"
            "\n"
            "Options:\n"
            "  -o, --output DIR      the folder for the pictures (made if missing)\n"
            "  --game GAMEDIR        a copy of the game to install into (not changed)\n"
            "  --installer EXE       VelkoInstaller.exe to use\n"
            "  --driver EXE          velka-preview.exe to use\n"
            "  --timeout SECONDS     how long a wait for the installer's next page or\n"
            "                        window may go on with nothing moving on its window\n"
            "                        (the page, the progress bar, the current file);\n"
            "                        default " +
            std::to_string(kPreviewTimeoutSeconds) +
            ". A run that keeps moving is waited for\n"
            "                        to its end, however long it takes\n") +
        (sys::RunningOnWindows() ? ""
                                 : "  --wine-prefix DIR     Wine prefix (default ~/.cache/velka/wineprefix,\n"
                                   "                        made on first use)\n") +
        "  -h, --help            show this help\n";
    return usage.c_str();
}

int RunPreview(const Args& args) {
    const TPreviewOptions o = ReadOptions(args);
    // The installer must load the package, or there is nothing to see.
    TWMPrefs settings = TVelko(o.package).Options;
    std::error_code ec;
    // The error code alone does not decide: what counts is whether the folder is there afterwards,
    // so one that already existed is fine. ec only supplies the reason for the message.
    fs::create_directories(FsPath(o.out), ec);
    if (!sys::DirectoryExists(o.out)) throw Exception(o.out + ": cannot be made (" + ec.message() + ")");
    // Declared here so that it lives until the function returns: PutPictures and TellFailures
    // still read from it after the driver has ended.
    TStageFolder scratch(Utf8Path(fs::temp_directory_path()));
    const TScratchRun run = PrepareRun(o, FsPath(scratch.Path()), std::move(settings));
    const int rc = RunDriver(o, run, FsPath(scratch.Path()));
    // Neither of these two codes comes with a list of failures to tell. For 120 the runner has
    // already printed its reason, such as Wine missing or Xvfb not starting.
    if (rc < 0) throw Exception("cannot start the preview driver " + o.driver);
    if (rc == 120) throw Exception("the preview could not run the installer");
    // The pictures are put in place before a failure is told, so a run that broke off halfway
    // still leaves the pages it reached for the user to look at.
    WriteText(stdout, PutPictures(run.shots, o.out));
    if (rc != 0) TellFailures(run.shots, rc);
    return 0;
}

}  // namespace velka
