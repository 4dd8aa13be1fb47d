#include "engine/FilePatch.h"

#include <memory>

#include "archive/Vcdiff.h"
#include "archive/VelkoArkivo.h"
#include "engine/Journal.h"
#include "platform/FileStream.h"
#include "platform/Md5.h"
#include "platform/ReplacingFile.h"

namespace {

int32_t LastIndex(const TVelkoArkivo& a, const std::string& name) {
    int32_t found = -1;
    const auto& list = a.ArkivoInfo.FileList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Name == name) found = int32_t(i);
    return found;
}

TPatchDigests ReadDigests(TVelkoArkivo& a, const std::string& patchMember) {
    const std::string name = patchMember + kPatchDigestsSuffix;
    const int32_t i = LastIndex(a, name);
    if (i < 0) throw EPatchError("The package has no member \"" + name + "\", the digests of the patch");
    if (a.ArkivoInfo.FileList[size_t(i)].Size > kMaxPatchDigestsSize)
        throw EPatchError("The digests of the patch in \"" + name + "\" are not readable: it is too large");
    TMemoryStream s;
    a.ExtractFileToStream(i, s);
    return ParsePatchDigests(s.AsString(), name);
}

}  // namespace

TPatchDigests ApplyFilePatch(TVelkoArkivo& archive, const std::string& patchMember, const sys::TResolved& target,
                             const std::string& rel, TRunJournal* journal) {
    const int32_t patchIndex = LastIndex(archive, patchMember);
    if (patchIndex < 0) throw EPatchError("The package has no member \"" + patchMember + "\", the patch");
    const TPatchDigests d = ReadDigests(archive, patchMember);
    const std::string shown = target.Place.Path();
    {
        // A file of neither size is told at once, before anything is set up.
        TFileStream source(target.Place, FileMode::OpenReadShareRead);
        const int64_t size = source.Size();
        if (size != d.SourceSize) {
            int64_t hashed = 0;
            if (size == d.ResultSize && StreamMd5Hex(source, hashed) == d.ResultMd5 && hashed == size) return d;
            CheckPatchSource(source, d, shown);  // throws: the size differs
        }
    }
    // The replacement is set up while nothing holds the file (a file held
    // open is no file to replace); every temporary is written down before it
    // exists, so that recovery after a kill finds it. The result is built
    // while the file is hashed: until it is known to be the patch's source,
    // the result has no name (or goes with its handle), so a wrong version
    // leaves the folder as it was.
    TReplacingFile out(target.Place, [&](const sys::TPlace& temp) {
        if (journal) journal->BeforeTemp(TRunJournal::TempBeside(rel, temp.Name()));
    });
    {
        // Should the file change meanwhile, the result's digest tells.
        TFileStream source(target.Place, FileMode::OpenReadShareRead);
        const auto feed = [&](TStream& applier) { archive.WriteMemberTo(patchIndex, applier); };
        if (VcdiffApplyToTemporary(source, feed, out, d, shown) == TPatchOutcome::AlreadyResult) return d;
    }
    // Only a whole, checked result replaces the file: the old one goes aside
    // first, so a failed or killed run can put it back.
    if (journal) journal->BeforeExtract(rel);
    out.Commit();
    return d;
}
