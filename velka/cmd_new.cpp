// velka new: a translation project that builds as it is, with every setting,
// pictures of the sizes the wizard shows, a readme and a note for the
// translator on what each file and key does.
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <vector>

#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/ImageWrite.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/PlayerTexts.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- Pictures, drawn here so a new project needs no drawing program ---

struct TRgb {
    // Channels run from 0 to 255 but stay fractional, so that layers can be blended one over
    // another and rounded once, in Argb.
    double r, g, b;
};

// Takes alpha from 0 to 1 and channels from 0 to 255. Each value is clamped before it is shifted,
// since one above 255 would spill into the channel beside it. Halves round up: alpha 0.5 gives
// 127.5, stored as 128.
TColor32 Argb(double a, TRgb c) {
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return (byte(a * 255) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// Gives a at t = 0 and b at t = 1. t is not clamped here; the callers pass shares that already lie
// in that range.
TRgb Mix(TRgb a, TRgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The share of the pixel's 4 x 4 samples that lie inside.
double Coverage(int x, int y, const std::function<bool(double, double)>& inside) {
    // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel in both directions, so none
    // lies on its border. With 8 of the 16 inside the result is 0.5, which is what smooths the
    // edges of the shapes.
    int n = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) n += inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
    return n / 16.0;
}

// Builds the star's ten corners, outer and inner by turns and 36 degrees apart, and then tests the
// point against that polygon. The first corner is at -90 degrees, which points up because y grows
// downwards.
bool InStar(double x, double y, double cx, double cy, double outer, double inner) {
    std::vector<std::pair<double, double>> p;
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? inner : outer, a = -kPi / 2 + k * kPi / 5;
        p.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    // Even-odd rule: each edge crossed by a ray from the point to the right flips the answer. The
    // first test takes only edges with one end above the ray and one not, so a corner shared by
    // two edges is not counted double, and a level edge is skipped before its zero height could be
    // a divisor.
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
            in = !in;
    return in;
}

// A point on the outline counts as inside. Both radii are divisors and must not be zero.
bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// Blends the colour over what px already holds, by the share of each pixel that the shape covers.
// Later calls therefore lie on top of earlier ones, and px must hold w * h pixels, row by row from
// the top.
void Paint(std::vector<TRgb>& px, int w, int h, TRgb colour, const std::function<bool(double, double)>& inside) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (double a = Coverage(x, y, inside); a > 0) px[y * w + x] = Mix(px[y * w + x], colour, a);
}

std::string Bmp(const std::vector<TRgb>& px, int w, int h) {
    std::vector<TColor32> out;
    for (const TRgb& c : px) out.push_back(Argb(1, c));
    return EncodeBmp(w, h, out.data(), 24);
}

std::string Logo() {
    const int w = 128, h = 64;
    std::vector<TRgb> px(w * h, TRgb{255, 255, 255});
    Paint(px, w, h, {31, 122, 52}, [](double x, double y) { return InStar(x, y, 31, 33, 27, 11); });
    // A smaller white star on the same centre, painted after the green one, leaves the green star
    // with a hollow middle.
    Paint(px, w, h, {255, 255, 255}, [](double x, double y) { return InStar(x, y, 31, 33, 8, 3.2); });
    // Where the translation's name goes: three bars standing for lines of text.
    for (int i = 0; i < 3; ++i)
        Paint(px, w, h, Mix({31, 95, 44}, {140, 180, 150}, i / 2.0),
              [i](double x, double y) { return x >= 64 && x <= 118 - i * 12 && y >= 18 + i * 11 && y <= 24 + i * 11; });
    return Bmp(px, w, h);
}

std::string Cover() {
    const int w = 500, h = 185;
    std::vector<TRgb> px(w * h);
    // The sky fills the picture first and everything else is painted over it. Dividing by h - 1
    // lets the last row, 184, reach the lower colour exactly.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = Mix({214, 233, 248}, {245, 250, 240}, y / double(h - 1));
    Paint(px, w, h, {255, 246, 200}, [](double x, double y) { return InEllipse(x, y, 452, 36, 24, 24); });
    // Inside means below the curve, as y grows downwards. The land's edge is at y = 146 where x is
    // 380, and the exponential flattens the wave with distance, so that at the left side the edge
    // is close to 132.
    Paint(px, w, h, {185, 223, 174}, [](double x, double y) {
        return y > 132 + 14 * std::cos((x - 380) / 70) * std::exp(-std::pow((x - 380) / 160, 2));
    });
    // The nearer land comes last so that it covers the farther one; its edge waves between y =
    // 146.5 and 151.5.
    Paint(px, w, h, {140, 203, 126}, [](double x, double y) { return y > 149 + 2.5 * std::sin(x / 37); });
    return Bmp(px, w, h);
}

// 36 frames of 100 x 100: a ball hopping three times, squashed on landing.
std::string Strip() {
    // The frames share one wide bitmap, so a row of the output is w pixels long, not fw. A frame's
    // pixel x lies at i * fw + x in its row.
    const int fw = 100, fh = 100, w = fw * kFilmetoFrames;
    std::vector<TColor32> out(static_cast<size_t>(w) * fh, 0);
    // A hop takes 12 frames. Frame 0 is the landing, frame 6 has t = 0.5 and the full lift of 4 *
    // 38 * 0.25 = 38 pixels, and the frame after the last of 36 would be frame 0 again, so the
    // strip loops without a jump.
    for (int i = 0; i < kFilmetoFrames; ++i) {
        const double t = (i % 12) / 12.0, lift = 4 * 38 * t * (1 - t);
        // On the ground the ball is flat and wide. In the air it is longest near the ground, about
        // 1.13 high at frame 1, and round at the top; taking sx as 1 / sqrt(sy) keeps sx * sx * sy
        // at 1, so it seems to keep its volume.
        const double sy = t == 0 ? 0.76 : 1 + 0.16 * std::abs(1 - 2 * t), sx = t == 0 ? 1.22 : 1 / std::sqrt(sy);
        // cy is worked out from ry so that the ball's lower edge, not its centre, stands on y = 92
        // whatever the squash. k scales the shadow: 1 on the ground, 1 - 38 / 60.8 = 0.375 at the
        // top, where the shadow is both smaller and fainter. It stays above zero, and so do the
        // shadow's radii.
        const double rx = 20 * sx, ry = 20 * sy, cx = 50, cy = 92 - ry - lift, k = 1 - lift / (1.6 * 38);
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
                // The shadow is worked out first, as a dark colour with at most 0.30 alpha; the
                // ball, where it covers the pixel, is laid over it below.
                double a = 0.30 * k * Coverage(x, y, [&](double px, double py) {
                               return InEllipse(px, py, 50, 93, 20 * k + 2, 4 * k + 1);
                           });
                TRgb c{20, 60, 20};
                if (double rim =
                        Coverage(x, y, [&](double px, double py) { return InEllipse(px, py, cx, cy, rx + 1, ry + 1); });
                    rim > 0) {
                    // The body is 2 pixels smaller in radius than the rim. Where both cover the
                    // pixel fully the share is 1 and the colour light; where only the rim does it
                    // is 0, which draws the dark outline.
                    const double body =
                        Coverage(x, y, [&](double px, double py) { return InEllipse(px, py, cx, cy, rx - 1, ry - 1); });
                    c = Mix({30, 107, 39}, {63, 174, 73}, rim > 0 ? body / rim : 0);
                    // The highlight is tested at the pixel's centre alone, without smoothing. Its
                    // place and size follow sx and sy, so it is squashed along with the ball.
                    if (InEllipse(x + 0.5, y + 0.5, cx - 7 * sx, cy - 9 * sy, 6 * sx, 3.5 * sy))
                        c = Mix(c, {255, 255, 255}, 0.5);
                    // Lays the ball's alpha over the shadow's: a rim share of 0.5 over a shadow of
                    // 0.30 gives 0.5 + 0.30 * 0.5 = 0.65. The colour is the ball's own, so only
                    // the alpha carries the shadow through.
                    a = rim + a * (1 - rim);
                }
                out[static_cast<size_t>(y) * w + i * fw + x] = Argb(a, c);
            }
    }
    return EncodePng(w, fh, out.data());
}

std::string ProjectReadme() {
    std::string t =
        "# A VelkoInstaller translation project\n"
        "\n"
        "Build it with\n"
        "\n"
        "    velka build . --game /path/to/a/copy/of/the/game -o out/datumoj.velka\n"
        "\n"
        "`--game` names a copy of the game as it is before the translation: the\n"
        "required files get their digests from it, the scripts are generated from\n"
        "`traduko/`, and the install, the removal and a cancel at every line are\n"
        "tried on a scratch copy.\n"
        "\n"
        "    velka lint . --game /path/to/a/copy/of/the/game\n"
        "\n"
        "checks the project the same way without writing anything (with scripts\n"
        "written by hand it needs no `--game`), and\n"
        "\n"
        "    velka preview out/datumoj.velka -o shots\n"
        "\n"
        "draws the wizard's pages of the built package.\n"
        "\n"
        "## Files\n"
        "\n"
        "| File | What it is |\n"
        "|---|---|\n"
        "| `Velko/agordoj.txt` | the settings, `key = value` lines (UTF-8); the keys are below |\n"
        "| `Velko/logotipo.bmp` | the logo in every page's header, 128 x 64 pixels (BMP) |\n"
        "| `Velko/kovrilo.bmp` | the cover picture behind the pages' texts, 500 x 185 pixels (BMP) |\n"
        "| `Velko/filmeto.png` | the finish page's animation: 36 frames side by side (PNG with alpha), drawn on the "
        "cover 56 pixels from its top |\n"
        "| `Velko/legumin.txt` | the readme page's text (UTF-8) |\n"
        "| `Velko/dosieroj.txt` | the game files the installer looks for, one a line: `FILE = MD5`, or only `FILE` and "
        "`velka build --game` fills in the digest |\n"
        "| `traduko/` | the translated files, laid out as in the game folder: a file that is in the game replaces it "
        "(the original is kept and comes back on removal), any other is added |\n"
        "| `Velko/skripto.txt`, `Velko/nuligo.txt`, `forigo.txt` | the install, cancel and removal scripts: leave all "
        "three out to have them generated, or write all three by hand |\n"
        "\n"
        "Every other file in `Velko/` goes into the package as `Velko\\NAME`.\n"
        "\n"
        "## Settings\n"
        "\n"
        "| Key | What it does |\n"
        "|---|---|\n";
    // The rows come from the same table that RunNew writes the settings file from, so a key added
    // there turns up in both without a change here.
    for (const keys::TKeyInfo& k : keys::kAll) t += std::string("| `") + k.Name + "` | " + k.Summary + " |\n";
    t += "\n"
         "Keys are written in lower case; `logo`, `cover` and `detectpathfromreg` count only\n"
         "when they are exactly `true`.\n";
    return t;
}

// Makes the parent folders first, since opening a file does not. This is also how DIR itself and
// its subfolders come into being; RunNew has no step of its own for them.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    TFileStream f(Utf8Path(path), FileMode::CreateNew);
    f.Write(bytes.data(), bytes.size());
}

}  // namespace

// The file list and the picture sizes are written out by hand here and again in ProjectReadme. A
// change to what RunNew writes, or to the sizes in Logo, Cover and Strip, has to be made in both
// texts.
const char* NewUsage() {
    return "Usage: velka new DIR\n"
           "\n"
           "Makes a translation project in DIR (a new or empty folder) that\n"
           "'velka build DIR --game GAMEDIR' builds as it is:\n"
           "\n"
           "  Velko/agordoj.txt     the settings, every key the installer reads, with\n"
           "                        sample values\n"
           "  Velko/logotipo.bmp    the logo, 128 x 64\n"
           "  Velko/kovrilo.bmp     the cover picture, 500 x 185\n"
           "  Velko/filmeto.png     the finish animation, 36 frames side by side\n"
           "  Velko/legumin.txt     the readme page's text\n"
           "  Velko/dosieroj.txt    the required game files (FILE, or FILE = MD5)\n"
           "  traduko/              the translated files, laid out as in the game\n"
           "  README.md             what each file and key does\n"
           "\n"
           "Files of Velko/ are packed as Velko\\NAME, files of traduko/ as\n"
           "traduko\\PATH. The scripts (Velko/skripto.txt, Velko/nuligo.txt and\n"
           "forigo.txt, the removal script) may be written by hand, all three, or\n"
           "left out to have 'velka build --game' generate them.\n"
           "\n"
           "Options:\n"
           "  -h, --help    show this help\n";
}

int RunNew(const Args& args) {
    ArgReader r(args);
    std::string dir, operand;
    while (!r.Done()) {
        if (r.Operand(operand)) {
            if (!dir.empty()) throw UsageError("too many operands");
            dir = operand;
            continue;
        }
        r.Unknown();
    }
    if (dir.empty()) throw UsageError("missing DIR");
    const fs::path root = FsPath(dir);
    std::error_code ec;
    // A missing DIR is fine, as Write makes it. For one that exists, is_directory and is_empty
    // answer false when they fail, so a folder that cannot be read is refused like a full one.
    // This runs before the first write, so a refused folder is left as it was.
    if (fs::exists(root, ec) && (!fs::is_directory(root, ec) || !fs::is_empty(root, ec)))
        throw Exception(dir + ": exists and is not an empty folder");

    std::string settings;
    // A key without a sample value is still written, with nothing after the equals sign, so the
    // translator sees that it exists.
    for (const keys::TKeyInfo& k : keys::kAll) {
        auto it = player::kSampleValues.find(k.Name);
        settings += std::string(k.Name) + " = " + (it == player::kSampleValues.end() ? "" : it->second) + "\r\n";
    }
    const fs::path own = root / project::OwnFolder;
    Write(own / "agordoj.txt", settings);
    Write(own / "logotipo.bmp", Logo());
    Write(own / "kovrilo.bmp", Cover());
    Write(own / "filmeto.png", Strip());
    Write(own / "legumin.txt", player::kSampleReadme);
    // The list starts out empty, as the sample project names no game file to look for.
    Write(own / "dosieroj.txt", "");
    Write(root / project::TranslationFolder / "legu-min-eo.txt", player::kSampleTranslatedFile);
    Write(root / "README.md", ProjectReadme());
    // Told only once all files are written. If a write fails its error goes up instead, the files
    // made so far stay, and a second run refuses the folder until it is emptied.
    WriteText(stdout, "made the translation project " + dir + "; see " + Utf8Path(root / "README.md") + "\n");
    return 0;
}

}  // namespace velka
