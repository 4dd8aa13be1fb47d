// velka preview: what the player will see, drawn by the installer itself.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "archive/VelkoArkivo.h"
#include "engine/ScriptCommands.h"
#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Environment.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/ReplacingFile.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "velka/Apng.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

constexpr const char* kInstallerExe = "VelkoInstaller.exe";
constexpr const char* kDriverExe = "velka-preview.exe";
constexpr uint16_t kFrameMs = 50;

// Runs the driver under Wine, for velka on Linux: a 32-bit prefix of velka's
// own (made once), a private Xvfb when there is no display, and only our own
// processes stopped.
constexpr const char* kWineRunner = R"SH(set -u
prefix=$1 driver=$2
shift 2
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
command -v wine >/dev/null || { echo "velka: preview needs Wine (and Xvfb where no display is set)" >&2; exit 120; }
if [ ! -f "$prefix/.velko-ready" ]; then
  echo "velka: making the Wine prefix $prefix (once)" >&2
  mkdir -p "$(dirname "$prefix")"
  rm -rf "$prefix"
  DISPLAY= wineboot -i >/dev/null 2>&1 || { echo "velka: wineboot failed for $prefix" >&2; exit 120; }
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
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
wine "$driver" "$@"
rc=$?
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
exit $rc
)SH";

// The path as Wine's drive Z: shows it.
std::string WinePath(const std::string& path) {
    std::string p = "Z:" + sys::ExpandFileName(path);
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

std::string DefaultPrefix() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::string(cache) + "/velka/wineprefix";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/velka/wineprefix";
    return Utf8Path(fs::temp_directory_path() / "velka-wineprefix");
}

// The option's file, else the first of the places a build or an install puts it.
std::string Locate(const std::string& given, const char* name, const char* option) {
    if (!given.empty()) {
        if (!sys::FileExists(given)) throw Exception(given + ": no such file");
        return sys::ExpandFileName(given);
    }
    const fs::path here = FsPath(sys::ProgramDir());
    for (const fs::path& dir : {here, here / ".." / "wizard", here / ".." / "tests" / "e2e",
                                here / ".." / ".." / "win" / "wizard", here / ".." / ".." / "win" / "tests" / "e2e"}) {
        const std::string candidate = Utf8Path((dir / name).lexically_normal());
        if (sys::FileExists(candidate)) return candidate;
    }
    throw Exception(std::string("cannot find ") + name + " beside velka or in the Windows build folder; give it with " +
                    option);
}

// The package with `requiredfiles = false` added, so an empty folder passes.
void WithoutRequiredFiles(const std::string& package, const std::string& scratch, const std::string& out) {
    TVelkoArkivo in;
    OpenLoaded(in, package);
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = in.ArkivoInfo.Compression;
    w.ArkivoInfo.Name = in.ArkivoInfo.Name;
    w.ArkivoInfo.Description = in.ArkivoInfo.Description;
    bool settings = false;
    const auto& list = in.ArkivoInfo.FileList;
    for (size_t i = 0; i < list.size(); ++i) {
        TMemoryStream s;
        in.ExtractFileToStream(static_cast<int32_t>(i), s);
        std::string bytes = s.AsString();
        if (list[i].Name == member::Settings) {
            bytes += std::string("\r\n") + keys::RequiredFiles + " = " + keys::False + "\r\n";
            settings = true;
        }
        const std::string path = Utf8Path(FsPath(scratch) / std::to_string(i));
        TFileStream(path, FileMode::CreateExclusive).Write(bytes.data(), bytes.size());
        w.AddFile(path, list[i].Name);
    }
    if (!settings) {
        const std::string path = Utf8Path(FsPath(scratch) / "settings");
        const std::string bytes = std::string(keys::RequiredFiles) + " = " + keys::False + "\r\n";
        TFileStream(path, FileMode::CreateExclusive).Write(bytes.data(), bytes.size());
        w.AddFile(path, member::Settings);
    }
    in.CloseArchive();
    w.CreateArchive(out);
}

// A folder the install script can run in without the game: the folders its
// targets lie in, and an empty file for each file it moves or reads without
// having made it first.
void StandInGame(const std::string& package, const fs::path& game) {
    TVelkoArkivo a;
    OpenLoaded(a, package);
    TMemoryStream s;
    a.ExtractFileToStream(member::InstallScript, s);
    s.SetPosition(0);
    TStringList lines;
    lines.LoadFromStreamUtf8(s);
    std::set<std::string> made;
    auto folderOf = [&](const std::string& rel) {
        const fs::path p = (game / FsPath(sys::NativePath(rel))).parent_path();
        std::error_code ec;
        fs::create_directories(p, ec);
    };
    for (int i = 0; i < lines.Count(); ++i) {
        const TCommandLine l = ParseCommandLine(lines[i]);
        const std::vector<std::string> paths = l.GamePaths();
        if (!l.Row || paths.empty() || !std::all_of(paths.begin(), paths.end(), IsSafeScriptPath)) continue;
        const std::string& target = paths.back();
        const unsigned touches = l.Row->Touches;
        // What the line reads must be there: a stand-in unless a line before made it.
        const bool moves = touches & Touches_Moves;
        if (moves || (touches & Touches_Reads)) {
            const std::string& read = moves ? paths.front() : target;
            if (!made.count(FoldCase(read))) {
                folderOf(read);
                TFileStream(Utf8Path(game / FsPath(sys::NativePath(read))), FileMode::CreateExclusive);
                // A moved file is gone; one that is read stays.
                if (!moves) made.insert(FoldCase(read));
            }
        }
        if (touches & (Touches_Creates | Touches_Moves)) {
            folderOf(target);
            made.insert(FoldCase(target));
        }
    }
}

}  // namespace

const char* PreviewUsage() {
    static const std::string usage =
        std::string(
            "Usage: velka preview PACKAGE -o DIR [--game GAMEDIR] [--installer EXE] [--driver EXE]\n"
            "\n"
            "Writes into DIR what the player will see, drawn by the installer itself\n"
            "(under Wine on Linux, with a private Xvfb when no display is set): every\n"
            "page of an install and of a removal, the About box and the questions, as\n"
            "PNG pictures, and the finish animation as an animated PNG\n"
            "(07-finish-animation.png, 50 ms a frame). The install and the removal\n"
            "run in a scratch copy of GAMEDIR; without --game in a stand-in folder\n"
            "with the folders and files the install script needs, and the package's\n"
            "required-files check is switched off for the preview.\n"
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
            "  --driver EXE          velka-preview.exe to use\n") +
        (sys::RunningOnWindows() ? ""
                                 : "  --wine-prefix DIR     Wine prefix (default ~/.cache/velka/wineprefix,\n"
                                   "                        made on first use)\n") +
        "  -h, --help            show this help\n";
    return usage.c_str();
}

int RunPreview(const Args& args) {
    ArgReader r(args);
    std::string package, out, game, installer, driver, prefix, operand;
    while (!r.Done()) {
        if (r.Value({"-o", "--output"}, out)) continue;
        if (r.Value({"--game"}, game)) continue;
        if (r.Value({"--installer"}, installer)) continue;
        if (r.Value({"--driver"}, driver)) continue;
        if (r.Value({"--wine-prefix"}, prefix)) continue;
        if (r.Operand(operand)) {
            if (!package.empty()) throw UsageError("too many operands");
            package = operand;
            continue;
        }
        if (r.Done()) break;
        r.Unknown();
    }
    if (package.empty()) throw UsageError("missing PACKAGE");
    if (out.empty()) throw UsageError("no folder for the pictures given (-o DIR)");
    if (!game.empty() && !sys::DirectoryExists(game)) throw Exception(game + ": no such folder");
    installer = Locate(installer, kInstallerExe, "--installer");
    driver = Locate(driver, kDriverExe, "--driver");

    bool checksFiles = false;
    std::optional<TWMPrefs> settings;
    {
        // The installer must load the package, or there is nothing to see.
        TVelko velko(package);
        settings = velko.Options;
        const std::string required = velko.Options.GetValue(keys::RequiredFiles);
        checksFiles = !required.empty() && required != keys::False;
    }

    std::error_code ec;
    fs::create_directories(FsPath(out), ec);
    if (!sys::DirectoryExists(out)) throw Exception(out + ": cannot be made (" + ec.message() + ")");
    TStageFolder scratch(Utf8Path(fs::temp_directory_path()));
    const fs::path app = FsPath(scratch.Path()) / "app", gameCopy = FsPath(scratch.Path()) / "game";
    fs::create_directories(app);
    fs::copy_file(FsPath(installer), app / kInstallerExe);
    if (!game.empty()) {
        fs::copy(FsPath(game), gameCopy, fs::copy_options::recursive);
        fs::copy_file(FsPath(package), app / "datumoj.velka");
    } else {
        fs::create_directories(gameCopy);
        StandInGame(package, gameCopy);
        const fs::path members = FsPath(scratch.Path()) / "members";
        fs::create_directories(members);
        if (checksFiles)
            WithoutRequiredFiles(package, Utf8Path(members), Utf8Path(app / "datumoj.velka"));
        else
            fs::copy_file(FsPath(package), app / "datumoj.velka");
    }
    // The driver runs under Wine, which follows links: it writes into a folder
    // of our own, and only velka puts the pictures into `out`, each replacing
    // whatever has its name there (a planted link too) without going through it.
    const fs::path shots = FsPath(scratch.Path()) / "shots";
    fs::create_directories(shots);
    const fs::path frames = shots / "frames";
    // The driver walks the pages that these settings show.
    const fs::path settingsCopy = FsPath(scratch.Path()) / "agordoj.txt";
    settings->UseUTF8 = true;
    settings->SavePrefs(Utf8Path(settingsCopy));

    const int rc =
        sys::RunningOnWindows()
            ? sys::RunProgram({driver, Utf8Path(app), Utf8Path(gameCopy), Utf8Path(shots), Utf8Path(settingsCopy)})
            : sys::RunProgram({"bash", "-c", kWineRunner, "velka-preview", prefix.empty() ? DefaultPrefix() : prefix,
                               WinePath(driver), WinePath(Utf8Path(app)), WinePath(Utf8Path(gameCopy)),
                               WinePath(Utf8Path(shots)), WinePath(Utf8Path(settingsCopy))});
    if (rc < 0) throw Exception("cannot start the preview driver " + driver);
    if (rc == 120) throw Exception("the preview could not run the installer");

    std::vector<TBitmap32> pictures;
    for (int i = 0;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.png", i);
        const fs::path f = frames / name;
        if (!fs::exists(f, ec)) break;
        pictures.emplace_back();
        pictures.back().LoadFromFile(Utf8Path(f));
    }
    std::vector<std::string> written;
    auto put = [&](const std::string& name, const std::string& bytes) {
        TReplacingFile f(Utf8Path(FsPath(out) / FsPath(name)));
        f.Write(bytes.data(), bytes.size());
        f.Commit();
        written.push_back(name);
    };
    for (const auto& e : fs::directory_iterator(shots, ec))
        if (e.path().extension() == ".png" && e.is_regular_file(ec))
            put(Utf8Path(e.path().filename()), ReadFileBytes(Utf8Path(e.path())));
    if (!pictures.empty()) put("07-finish-animation.png", EncodeApng(pictures, kFrameMs));
    std::sort(written.begin(), written.end());
    std::string text;
    for (const std::string& w : written) text += Utf8Path(FsPath(out) / FsPath(w)) + "\n";
    WriteText(stdout, text);
    if (rc != 0)
        throw Exception(std::to_string(rc) + " steps of the preview did not come off; the pictures above were taken");
    return 0;
}

}  // namespace velka
