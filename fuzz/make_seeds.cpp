// Writes the seed corpus of every fuzz target into OUT/<target>/, each input
// made by our own writers (archives, PNG and BMP) or spelled out as text here:
//   make_seeds OUT
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "archive/ArkivoCodec.h"
#include "archive/VelkoArkivo.h"
#include "fuzz/harness/RequiredFilesHarness.h"
#include "platform/Errors.h"
#include "platform/ImageWrite.h"
#include "platform/Md5.h"

namespace fs = std::filesystem;

namespace {

// Set once by main before any seed is written; Seed and Archive build their paths below it.
fs::path g_out;

// Writes one input as OUT/target/name. A second run replaces a file of the same name, because the
// stream opens it truncated.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = g_out / target;
    fs::create_directories(dir);
    // Binary mode matters: a text stream on Windows would turn each LF into CR LF and spoil the
    // seeds that are about line ends.
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An archive of the given members, written by the archive writer.
std::string Archive(uint8_t mode, const std::vector<std::pair<std::string, std::string>>& members) {
    // The work folder lies beside the target folders, so it has to be gone again before the
    // function returns.
    const fs::path work = g_out / ".work";
    fs::create_directories(work);
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = mode;
    for (size_t i = 0; i < members.size(); ++i) {
        // Sources are named by index, since member names may repeat ("dup") or hold a backslash;
        // the real name goes to AddFile separately.
        const fs::path src = work / std::to_string(i);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the writer is given its path.
        std::ofstream(src, std::ios::binary) << members[i].second;
        w.AddFile(src.string(), members[i].first);
    }
    const fs::path file = work / "archive";
    w.CreateArchive(file.string());
    std::string bytes = Slurp(file);
    fs::remove_all(work);
    return bytes;
}

// Fills px with a fixed pattern, so every run gives the same seeds. Only the low 24 bits of the
// product are kept, which makes the width of size_t irrelevant. With alpha, pixel 1 is 0x253779B1
// (alpha 37); without it, 0xFF3779B1.
void Pixels(int32_t w, int32_t h, bool alpha, std::vector<TColor32>& px) {
    px.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (alpha ? static_cast<TColor32>((i * 37) & 0xFF) << 24 : 0xFF000000u) |
                static_cast<TColor32>(i * 2654435761u & 0xFFFFFF);
}

// Most significant byte first, as PNG stores its numbers; the Le helpers below serve the BMP
// headers.
std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// The length counts the data alone, while the CRC covers type and data, hence the joined string.
std::string Chunk(const std::string& type, const std::string& data) {
    const std::string td = type + data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()));
    return Be32(static_cast<uint32_t>(data.size())) + td + Be32(static_cast<uint32_t>(crc));
}

// Gives a zlib stream, the form IDAT needs. The buffer starts at the worst-case size; compress2
// sets len to the bytes really written, and the resize cuts off the rest.
std::string Deflate(const std::string& raw) {
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    out.resize(len);
    return out;
}

// A PNG of another colour type and depth than our writer's RGBA: rows of
// `rowBytes` filter-0 bytes, with an optional palette and transparency.
std::string PngOf(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, size_t rowBytes,
                  const std::string& extraChunks) {
    // 13 bytes: the two sizes, depth, colour type, then zero for compression, filter method and no
    // interlacing.
    std::string ihdr =
        Be32(w) + Be32(h) + std::string{static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row starts with its filter type, 0 for none, which rowBytes doesn't count. The
        // caller must pass the width in whole bytes: 7 pixels of 2 bits are 14 bits, so 2.
        raw += '\0';
        for (size_t x = 0; x < rowBytes; ++x) raw += static_cast<char>((x * 31 + y * 7) & 0xFF);
    }
    // The extra chunks go between IHDR and IDAT because a palette must come before the pixel data.
    return std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", ihdr) + extraChunks + Chunk("IDAT", Deflate(raw)) +
           Chunk("IEND", "");
}

// A bottom-up BMP with a palette of 2^bits entries under a 40-byte header.
std::string PaletteBmp(int32_t w, int32_t h, uint16_t bits) {
    // Rows are padded to a multiple of 4 bytes: 9 pixels of 1 bit give (9 + 31) / 32 * 4 = 4, and
    // 5 pixels of 8 bits give 71 / 32 * 4 = 8.
    const uint32_t entries = 1u << bits, stride = (static_cast<uint32_t>(w) * bits + 31) / 32 * 4;
    // Pixels start after both headers and the palette: at 8 bits, 14 + 40 + 1024 = 1078.
    const uint32_t offset = 14 + 40 + 4 * entries, size = offset + stride * static_cast<uint32_t>(h);
    std::string b = "BM" + Le32(size) + Le32(0) + Le32(offset);
    // The positive height is what makes the rows bottom-up, and the zero count of used colours
    // stands for the full 2^bits palette.
    b += Le32(40) + Le32(static_cast<uint32_t>(w)) + Le32(static_cast<uint32_t>(h)) + Le16(1) + Le16(bits) + Le32(0) +
         Le32(stride * static_cast<uint32_t>(h)) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    // Entry 1 is stored as the bytes 3, 2, 1, 0 (blue, green, red, reserved). The mask keeps the
    // reserved byte zero for entry 255, whose product exceeds 24 bits.
    for (uint32_t i = 0; i < entries; ++i) b += Le32(i * 0x010203u & 0xFFFFFF);
    for (uint32_t i = 0; i < stride * static_cast<uint32_t>(h); ++i) b += static_cast<char>(i * 13);
    return b;
}

void ArchiveSeeds() {
    const std::string big(5000, 'a');
    std::string noise;
    // The product wraps at 32 bits and its top byte is taken, so i = 1 gives 0x9E and i = 2 gives
    // 0x3C: bytes with little to compress, against the long run in big.
    for (int i = 0; i < 700; ++i) noise += static_cast<char>(i * 2654435761u >> 24);
    const std::vector<std::pair<std::string, std::string>> members = {
        {"a.txt", "abc"},  {"Velko\\agordoj.txt", "uninstallfile = forigo.velka\r\n"},
        {"malplena", ""},  {"dup", "first"},
        {"dup", "second"}, {"granda", big},
        {"bruo", noise}};
    // Going through the codec table gives a newly added mode its seeds too; the mode number in the
    // name keeps the sets apart.
    for (const arkivo::TMode* codec : arkivo::Modes()) {
        const uint8_t mode = codec->code;
        const std::string m = std::to_string(mode);
        Seed("archive", "members-mode" + m, Archive(mode, members));
        Seed("archive", "empty-mode" + m, Archive(mode, {}));
        Seed("archive", "one-mode" + m, Archive(mode, {{"a.txt", "abc"}}));
    }
}

void SettingsSeeds() {
    // Holds edge cases beside ordinary pairs: 2147483648 is one above the largest int32_t, one
    // pair has an empty key, one line has no '=', and "a = b = c" splits at the first '=' into "a"
    // and "b = c".
    const std::string settings =
        "windowcaption = Traduko\r\nlogo = true\r\ncover = True\r\nreadme = legumin.txt\r\n"
        "uninstallfile = forigo.velka\r\nrequiredfiles = dosieroj.txt\r\n"
        "regrootkey = HKEY_LOCAL_MACHINE\r\nregkeypath = \\SOFTWARE\\Ludo\r\nregvalue = \r\n"
        "rect = 10, 20, 110, 220\r\npoint = 5 , 7\r\ncolor = 255, 128, 0\r\nhex = $7FFFFFFF\r\n"
        "neg = -0x10\r\nbig = 2147483648\r\n= empty key\r\nno pair here\r\na = b = c\r\n";
    Seed("settings", "agordoj", settings);
    Seed("settings", "agordoj-bom", "\xEF\xBB\xBF" + settings);
    Seed("settings", "lone-cr", "x = 1\ry = 2, 3\rz = 0, 0, 0, 0\r");
    // The key x comes twice, so the harness expects 2, the last value.
    Seed("settings", "lf", "x=1\n\ty\t=\t$ff\t\nx = 2\n");
    // The bytes FF FE can't occur in UTF-8, so this seed is for the harness's second attempt,
    // decoding by the mark. Each ASCII character is followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("key = 12, 34\r\n")) utf16 += std::string{c, '\0'};
    Seed("settings", "utf16le", utf16);
}

void ScriptSeeds() {
    Seed("script", "install",
         "progressmessage Instalado: datumoj\r\nallowcancel true\r\nmakedir datumoj\r\n"
         "extract traduko\\a.txt : datumoj\\a.txt\r\nfilemove ludo.exe : ludo.exe.bak\r\n"
         "filedelete datumoj\\malnova.dat\r\ndeletedir malplena\r\nallowcancel false\r\n");
    // Splitting cases: a tab is no blank, so "makedir\tx" has no command word for the harness, and
    // "a:b:c" has "a" as its source.
    Seed("script", "odd", "MAKEDIR x\nmakedir\tx\n makedir x\nextract a:b:c\nfilemove a : b/c\n\n");
    // Paths for the path check: "a/../../x" goes down one folder and up two, "C:x" names a drive
    // without a separator, and "nul.txt" is still a device because only the part before the dot
    // counts.
    Seed("script", "outside",
         "makedir ..\\x\nfiledelete a/../../x\ndeletedir ok\\..\\..\\x\nextract m : C:\\x\nextract m : C:x\n"
         "filemove \\x : y\nmakedir \\\\srv\\share\\x\nmakedir \\\\?\\C:\\x\nextract m : \\\\.\\PhysicalDrive0\n"
         "makedir x::$DATA\nmakedir CON\nmakedir nul.txt\nmakedir COM1\nmakedir x.\nmakedir x \n");
}

void RequiredFilesSeeds() {
    // Both lists are built from GameFiles, so their names and digests follow the harness's game
    // folder when it changes.
    std::string right, lower;
    for (const auto& [name, bytes] : velkofuzz::requiredfuzz::GameFiles()) {
        std::string win = name;
        for (char& c : win)
            if (c == '/') c = '\\';
        right += win + " = " + Md5Hex(bytes) + "\r\n";
        std::string digest = Md5Hex(bytes);
        for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lower += win + "=" + digest + "\n";
    }
    Seed("requiredfiles", "right", right);
    Seed("requiredfiles", "right-bom", "\xEF\xBB\xBF" + right);
    Seed("requiredfiles", "lower", lower);
    // The second line is empty, yet counts as an entry. With no file name it makes the harness
    // expect a failed check, although ludo.exe matches.
    Seed("requiredfiles", "blank-line", "ludo.exe = " + Md5Hex("MZ fake game") + "\r\n\r\n");
    // The first name is a folder of the fixture; the second doesn't exist but carries the digest
    // of empty content, so a missing file must not pass for an empty one.
    Seed("requiredfiles", "folder-and-missing", "dosierujo = 00\rmankas.dat = " + Md5Hex("") + "\r");
    Seed("requiredfiles", "empty", "");
}

void PictureSeeds() {
    std::vector<TColor32> px;
    Pixels(1, 1, false, px);
    Seed("picture", "png-1x1", EncodePng(1, 1, px.data()));
    Seed("picture", "bmp24-1x1", EncodeBmp(1, 1, px.data(), 24));
    Pixels(5, 3, true, px);
    Seed("picture", "png-5x3-alpha", EncodePng(5, 3, px.data()));
    // At 32 bits a row needs no padding; at 24 bits, as in the next seed, 5 pixels take 15 bytes
    // and are padded to 16.
    Seed("picture", "bmp32-5x3", EncodeBmp(5, 3, px.data(), 32));
    Seed("picture", "bmp24-5x3", EncodeBmp(5, 3, px.data(), 24));
    Pixels(72, 2, true, px);
    Seed("picture", "png-strip", EncodePng(72, 2, px.data()));
    std::string palette;
    for (int i = 0; i < 4; ++i) palette += std::string{static_cast<char>(i * 60), static_cast<char>(i), '\x10'};
    Seed("picture", "png-palette-2bit", PngOf(7, 3, 2, 3, 2, Chunk("PLTE", palette) + Chunk("tRNS", "\x00\x80")));
    Seed("picture", "png-grey-16bit", PngOf(3, 2, 16, 0, 6, ""));
    Seed("picture", "png-grey-alpha", PngOf(4, 2, 8, 4, 8, ""));
    // Transparency for RGB is one colour of three 16-bit samples. The explicit count keeps the six
    // zero bytes, which a plain literal would lose.
    Seed("picture", "png-rgb", PngOf(2, 2, 8, 2, 6, Chunk("tRNS", std::string(6, '\0'))));
    Seed("picture", "bmp-8bit-palette", PaletteBmp(5, 3, 8));
    Seed("picture", "bmp-1bit-palette", PaletteBmp(9, 2, 1));
    Seed("picture", "bmp-4bit-palette", PaletteBmp(3, 4, 4));
}

void StoreFilesSeeds() {
    Seed("storefiles", "libraryfolders-new",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n"
         "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"620\"\t\t\"123\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/run/media/mmcblk0p1\"\n\t}\n}\n");
    // Here a library is a plain pair of number and path, where the seed above has a section with a
    // "path" inside.
    Seed("storefiles", "libraryfolders-old",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\n}\n");
    Seed("storefiles", "appmanifest",
         "// comment\n\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"installdir\"\t\t\"Ludo\" [$WIN32]\n"
         "\t\"UserConfig\" { \"language\" \"english\" }\n}\n");
    // The key sits under Wow6432Node because the harness opens Software\Valve\Steam in the 32-bit
    // view. The last value runs over two lines by its trailing backslash.
    Seed("storefiles", "system.reg",
         "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
         "[Software\\\\Wow6432Node\\\\Valve\\\\Steam] 1700000000\n#time=1d9a\n"
         "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\Steam\"\n@=\"x\\x0108\"\n"
         "\"E\"=str(2):\"%ProgramFiles%\"\n\"D\"=dword:0000002a\n\"H\"=hex(2):43,00,\\\n  00,00\n");
    // AppName is the name the harness asks for. The raw string leaves the doubled backslashes as
    // JSON escapes.
    Seed("storefiles", "epic.item",
         R"({"FormatVersion": 0, "DisplayName": "Ludo", "AppName": "Fenestro", "InstallLocation": "C:\\Epic\\Ludo"})");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT\n");
        return 2;
    }
    g_out = argv[1];
    try {
        ArchiveSeeds();
        SettingsSeeds();
        ScriptSeeds();
        RequiredFilesSeeds();
        PictureSeeds();
        StoreFilesSeeds();
    } catch (const Exception& e) {
        // Seeds written before the failure stay in OUT; the exit code 1 tells this from wrong
        // usage, which gives 2.
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
