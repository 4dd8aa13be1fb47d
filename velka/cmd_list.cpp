// velka list: an archive's header and index.
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "archive/ArkivoCodec.h"
#include "archive/Vcdiff.h"
#include "archive/VelkoArkivo.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/Printable.h"

namespace velka {

namespace {

// The digests a filepatch line reads, if the member holds them.
std::optional<TPatchDigests> DigestsIn(TVelkoArkivo& a, int32_t index) {
    // LastNamed's negative answer for a missing name can be passed straight in: it is refused
    // before the cast to size_t. The size test comes before extraction, so a large member is not
    // unpacked just to find out that it holds no digests; 4096 bytes are still read, 4097 are not.
    if (index < 0 || a.ArkivoInfo.FileList[size_t(index)].Size > 4096) return std::nullopt;
    TMemoryStream s;
    a.ExtractFileToStream(index, s);
    // The extraction stands outside the try: a member that cannot be unpacked ends the listing
    // with its error, while text that does not parse only means that the member is no digests
    // member.
    try {
        return ParsePatchDigests(s.AsString());
    } catch (const EPatchError&) {
        return std::nullopt;
    }
}

// What a member is beside its bytes: a patch (a member with a digests member
// beside it) shows the sizes it turns one into the other.
std::string PatchNote(TVelkoArkivo& a, const std::string& name) {
    if (auto d = DigestsIn(a, LastNamed(a, name + kPatchDigestsSuffix)))
        return "  (patch: " + std::to_string(d->SourceSize) + " -> " + std::to_string(d->ResultSize) + " bytes)";
    const std::string suffix = kPatchDigestsSuffix;
    // The length test keeps the subtraction from wrapping below zero and asks for at least one
    // character before the suffix. The extraction comes last, after the two cheap tests: the
    // name's ending, and a member with the bare name.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        LastNamed(a, name.substr(0, name.size() - suffix.size())) >= 0 && DigestsIn(a, LastNamed(a, name)))
        return "  (digests of the patch)";
    return "";
}

}  // namespace

int RunList(const Args& args) {
    std::string archive, v;
    bool tsv = false;
    ArgReader r(args);
    while (!r.Done()) {
        if (r.Flag({"--tsv"})) {
            tsv = true;
        } else if (r.Operand(v)) {
            if (!archive.empty()) throw UsageError("more than one ARCHIVE given");
            archive = v;
        } else if (!r.Done()) {
            r.Unknown();
        }
    }
    if (archive.empty()) throw UsageError("no ARCHIVE given");

    TVelkoArkivo a;
    OpenLoaded(a, archive);
    const TVelkoArkivoInfo& info = a.ArkivoInfo;
    std::string out;
    // Only numbers and fixed headings are formatted here; a table row's numbers take 40 characters
    // as a rule. Names have no set length and are appended as strings.
    char line[128];
    if (tsv) {
        // The rows keep the same four fields in each mode, without a heading or patch notes, so a
        // script can split them without looking at the mode.
        for (const TVelkoArkivoFile& e : info.FileList) {
            std::snprintf(line, sizeof line, "\t%d\t%d\t%d\n", e.Size, e.CSize, e.Pointer);
            out += Printable(e.Name) + line;
        }
        WriteText(stdout, out);
        return 0;
    }
    // A loaded archive has a mode of the table.
    const arkivo::TMode& mode = *arkivo::FindMode(info.Compression);
    const bool packed = mode.packed;
    out += "Name:        " + Printable(info.Name) + "\n";
    out += "Description: " + Printable(info.Description) + "\n";
    out += "Mode:        " + std::string(mode.name) + " (" + std::to_string(mode.code) + ")\n";
    out += "Members:     " + std::to_string(info.FileList.size()) + "\n\n";
    if (packed)
        std::snprintf(line, sizeof line, "%12s %12s %12s  %s\n", "Size", "CSize", "Pointer", "Name");
    else
        std::snprintf(line, sizeof line, "%12s %12s  %s\n", "Size", "Pointer", "Name");
    out += line;
    for (const TVelkoArkivoFile& e : info.FileList) {
        if (packed)
            std::snprintf(line, sizeof line, "%12d %12d %12d  ", e.Size, e.CSize, e.Pointer);
        else
            std::snprintf(line, sizeof line, "%12d %12d  ", e.Size, e.Pointer);
        out += line + Printable(e.Name) + PatchNote(a, e.Name) + "\n";
    }
    // Written in one go at the end: PatchNote extracts members and may throw, and then no half
    // table has been printed.
    WriteText(stdout, out);
    return 0;
}

}  // namespace velka
