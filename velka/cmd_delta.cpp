// velka delta: a patch of one file by hand, for translators who ship a game
// file as the change from the player's copy.
#include <string>

#include "archive/Vcdiff.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/ReplacingFile.h"
#include "velka/Cli.h"
#include "velka/Commands.h"

namespace velka {

const char* DeltaUsage() {
    return "Usage: velka delta OLD NEW -o PATCH [--digests FILE]\n"
           "\n"
           "Writes PATCH, the VCDIFF delta that turns the file OLD into the file NEW\n"
           "(the format xdelta3 reads and writes; at least as small as\n"
           "'xdelta3 -9 -S djw' makes it), and checks that it gives NEW again.\n"
           "A package's 'filepatch PATCH : FILE' line applies it; the build keeps the\n"
           "digests of OLD and NEW beside it, in the form --digests writes.\n"
           "\n"
           "Options:\n"
           "  -o, --output PATCH    the patch to write (replaced only when complete)\n"
           "  --digests FILE        also write the sizes and MD5 digests of OLD and\n"
           "                        NEW: lines 'source = SIZE MD5', 'result = SIZE MD5'\n"
           "  -h, --help            show this help\n";
}

// Digests both files, encodes the patch into a file that is not yet in place, applies it as a
// trial and only then commits it.
int RunDelta(const Args& args) {
    ArgReader r(args);
    std::string out, digestsOut, operand;
    std::vector<std::string> files;
    while (!r.Done()) {
        // Value stores the text itself, so nothing is left to do for a recognised option.
        if (r.Value({"-o", "--output"}, out) || r.Value({"--digests"}, digestsOut)) continue;
        if (r.Operand(operand)) {
            files.push_back(operand);
            continue;
        }
        r.Unknown();
    }
    if (files.size() < 2) throw UsageError("missing OLD or NEW");
    if (files.size() > 2) throw UsageError("unexpected argument '" + files[2] + "'");
    if (out.empty()) throw UsageError("missing -o PATCH");

    TFileStream oldFile(files[0], FileMode::OpenReadShareRead);
    TFileStream newFile(files[1], FileMode::OpenReadShareRead);
    TPatchDigests d;
    // These calls also fill in the sizes, which VcdiffEncode needs, so they come before it.
    d.SourceMd5 = StreamMd5Hex(oldFile, d.SourceSize);
    d.ResultMd5 = StreamMd5Hex(newFile, d.ResultSize);

    // Takes the place of an existing PATCH only at Commit; a throw before that leaves the old file
    // as it was.
    TReplacingFile patch(out);
    VcdiffEncode(oldFile, d.SourceSize, newFile, d.ResultSize, patch);
    // What is written must give NEW back: check before it replaces anything.
    TDigestCheck check;
    // Encoding leaves the position behind the written data, while the trial has to read from the
    // start.
    patch.SetPosition(0);
    // Applies the patch just written to OLD, with `check` taking the output in place of a file and
    // d giving the expected sizes and digests.
    VcdiffApplyChecked(oldFile, patch, check, d, files[0]);
    // Taken before Commit finishes with the file; the closing message needs it.
    const int64_t size = patch.Size();
    patch.Commit();
    // Written after the patch is committed, so a patch that fails its trial leaves no new digests
    // behind.
    if (!digestsOut.empty()) {
        TReplacingFile digests(digestsOut);
        const std::string text = FormatPatchDigests(d);
        digests.WriteBuffer(text.data(), text.size());
        digests.Commit();
    }
    WriteText(stdout, out + ": " + std::to_string(size) + " bytes, turns " + std::to_string(d.SourceSize) +
                          " bytes into " + std::to_string(d.ResultSize) + "\n");
    return 0;
}

}  // namespace velka
