// velka list: an archive's header and index.
#include <cinttypes>
#include <cstdio>

#include "archive/ArkivoCodec.h"
#include "archive/VelkoArkivo.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/Printable.h"

namespace velka {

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
    char line[128];
    if (tsv) {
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
        out += line + Printable(e.Name) + "\n";
    }
    WriteText(stdout, out);
    return 0;
}

}  // namespace velka
