// Deltas between two versions of a file in VCDIFF (RFC 3284), the format that
// xdelta3 writes, with or without its secondary compression. Applying streams:
// the source is read in blocks through a small cache, the patch in chunks and
// the result written window by window, so memory stays within a fixed budget
// (kVcdiffMemoryBudget) whatever the files' sizes; offsets are 64-bit on every
// build. The library itself is known to this file's .cpp alone.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Errors.h"
#include "platform/Stream.h"

// A patch that is not VCDIFF, is damaged, ends early, needs a source other
// than the one given, or would need more memory than the budget allows.
class EPatchError : public Exception {
    using Exception::Exception;
};
// The file given as the source is not the one the patch was made for.
class EPatchSourceError : public EPatchError {
    using EPatchError::EPatchError;
};

// Most bytes the decoder's own buffers, the source cache and the patch buffer
// take together while a patch is applied.
inline constexpr int64_t kVcdiffMemoryBudget = 56 * 1048576;

// Called with the bytes of the result written so far.
using TVcdiffProgress = std::function<void(int64_t written)>;

// What an applier hashes: nothing, the result, or the source as well (on a
// thread of its own, from the start, while the result is built).
enum class TVcdiffHash { None, Result, SourceAndResult };

// Applies a VCDIFF patch written to it in pieces of any size (as an archive
// member is copied out), writing the result to `out`; Finish says whether
// the patch was whole. Write and Finish throw EPatchError for a patch that
// does not decode (its window checksums included).
class TVcdiffApplier : public TStream {
public:
    TVcdiffApplier(TStream& source, int64_t sourceSize, TStream& out, TVcdiffHash hash,
                   const TVcdiffProgress& progress = {});
    ~TVcdiffApplier() override;
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buf, size_t count) override;
    int64_t Seek(int64_t, SeekOrigin) override { return Size(); }
    int64_t Size() override;  // bytes of the result so far
    void SetSize(int64_t) override {}
    // Returns the result's length.
    int64_t Finish();
    // After Finish, unless hashing nothing: the result's MD5 (upper-case hex).
    std::string ResultMd5();
    // With SourceAndResult, at any time (even after Write or Finish threw):
    // waits for the hasher and returns the source's MD5; `hashed` gets the
    // source's length (one that changed meanwhile is its new length). Throws
    // what reading the source raised.
    std::string SourceMd5(int64_t& hashed);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Applies the VCDIFF `patch` (read from its position to its end) to `source`
// (sourceSize bytes, read at any offset), writing the result to `out` from its
// position. Throws EPatchError, with what the library says, for a patch that
// does not decode (its window checksums included); errors of the streams pass
// out unchanged. Returns the result's length.
int64_t VcdiffApply(TStream& source, int64_t sourceSize, TStream& patch, TStream& out,
                    const TVcdiffProgress& progress = {});

enum class TVcdiffSecondary { None, Djw, Fgk };
struct TVcdiffEncodeOptions {
    TVcdiffSecondary Secondary = TVcdiffSecondary::Djw;
    bool WindowChecksums = true;
};

// Writes the VCDIFF delta that turns `source` into `target` (both read from
// offset 0, of the sizes given) to `out`, with xdelta3's settings of its
// strongest level; by default its djw secondary compression and window
// checksums. Memory: about 200 MiB for the matcher and the source window.
void VcdiffEncode(TStream& source, int64_t sourceSize, TStream& target, int64_t targetSize, TStream& out,
                  const TVcdiffEncodeOptions& options = {});

// What a patch is made for and what it makes: sizes and MD5 digests (upper-case hex).
struct TPatchDigests {
    int64_t SourceSize = 0;
    std::string SourceMd5;
    int64_t ResultSize = 0;
    std::string ResultMd5;
};

// Hashes `s` from offset 0 to its end; returns the digest, `size` gets the length.
std::string StreamMd5Hex(TStream& s, int64_t& size);

// VcdiffApply between two checks: before anything is written, `source` must
// have the size and digest of `expect.SourceSize`/`SourceMd5` (else
// EPatchSourceError, naming `sourceName`); afterwards the result must have
// `expect.ResultSize`/`ResultMd5` (else EPatchError): the caller then keeps
// the old file.
void VcdiffApplyChecked(TStream& source, TStream& patch, TStream& out, const TPatchDigests& expect,
                        const std::string& sourceName, const TVcdiffProgress& progress = {});

// VcdiffApplyChecked for an output that nobody sees unless the caller keeps
// it (an unnamed temporary): the source is hashed while the result is built.
// A source of neither size is refused at once; one of the result's size and
// digest is already the result (AlreadyResult: `out` holds nothing of use);
// any other source gives EPatchSourceError, naming `sourceName`, once hashed,
// even where the patch failed on it. Then EPatchError for a damaged patch or
// a result without its digest. On every error the caller drops `out`.
enum class TPatchOutcome { Applied, AlreadyResult };
TPatchOutcome VcdiffApplyToTemporary(TStream& source, TStream& patch, TStream& out, const TPatchDigests& expect,
                                     const std::string& sourceName, const TVcdiffProgress& progress = {});
// The same with the patch written to the applier by `feed` (from an archive member).
using TPatchFeed = std::function<void(TStream& applier)>;
TPatchOutcome VcdiffApplyToTemporary(TStream& source, const TPatchFeed& feed, TStream& out, const TPatchDigests& expect,
                                     const std::string& sourceName, const TVcdiffProgress& progress = {});

// An output that keeps nothing: for a check that a patch gives what it should.
class TDigestCheck : public TStream {
public:
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t count) override { size_ += int64_t(count); }
    int64_t Seek(int64_t, SeekOrigin) override { return size_; }
    int64_t Size() override { return size_; }
    void SetSize(int64_t) override {}

private:
    int64_t size_ = 0;
};

// The two checks on their own: the source before anything is written
// (EPatchSourceError naming `sourceName`), the result after the applier has
// taken the whole patch (EPatchError).
void CheckPatchSource(TStream& source, const TPatchDigests& expect, const std::string& sourceName);
void CheckPatchResult(TVcdiffApplier& applied, const TPatchDigests& expect, const std::string& sourceName);

// The digests member of patch member P is P + kPatchDigestsSuffix.
inline constexpr const char* kPatchDigestsSuffix = ".md5";

// The digests member that travels with a patch: lines `source = SIZE MD5` and
// `result = SIZE MD5`. Parse throws EPatchError for anything else.
std::string FormatPatchDigests(const TPatchDigests& d);
// `member`, when given, is named in the error.
TPatchDigests ParsePatchDigests(const std::string& text, const std::string& member = "");
