// The filepatch line of a script: the member PATCH (VCDIFF) of an archive,
// with its digests member PATCH.md5, turns the game file TARGET into the
// translated one. The old file stays in place until the result is whole and
// has its digest; only then is it put aside (journaled) and the result
// renamed in. A target that already is the result is left alone, so the
// cancel and the removal may run a reverse patch whether or not the install
// got that far.
#pragma once
#include <string>

#include "archive/Vcdiff.h"
#include "platform/ConfinedFolder.h"

class TVelkoArkivo;
class TRunJournal;

// `target`: the resolved TARGET (it must be a file); `rel` its path relative
// to the game folder, as the journal takes it. Throws EPatchSourceError when
// TARGET is neither the patch's source nor its result (nothing is written),
// EPatchError for a damaged patch or a missing member, and the file errors of
// reading TARGET and writing its replacement (the old file then stays).
// Returns the patch's digests: TARGET now is the result they name.
TPatchDigests ApplyFilePatch(TVelkoArkivo& archive, const std::string& patchMember, const sys::TResolved& target,
                             const std::string& rel, TRunJournal* journal);

// The digests member's size is bounded: it is two lines.
inline constexpr int64_t kMaxPatchDigestsSize = 4096;
