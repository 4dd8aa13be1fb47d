#include "archive/ArkivoCodec.h"

#include <algorithm>

namespace arkivo {

// Each row is defined in its codec's own file.
extern const TMode kStoredMode;
extern const TMode kZlibMode;

namespace {

constexpr const TMode* kModes[] = {
    &kStoredMode,
    &kZlibMode,
};

}  // namespace

std::span<const TMode* const> Modes() { return kModes; }

const TMode* FindMode(uint8_t compression) {
    for (const TMode* m : kModes)
        if (m->code == compression) return m;
    return nullptr;
}

const TMode* FindModeNamed(std::string_view name) {
    for (const TMode* m : kModes)
        if (name == m->name) return m;
    return nullptr;
}

TMemberDecoder::TMemberDecoder() = default;
TMemberDecoder::~TMemberDecoder() = default;

void TMemberDecoder::Decode(const TMode& mode, TStream& file, int64_t fileSize, int64_t offset, int32_t size,
                            int32_t stored, TInputPieces* input, TChunkSink& dst,
                            const std::function<void(int64_t)>& progress) {
    if (mode_ != &mode) {
        impl_ = mode.newDecoder();
        mode_ = &mode;
    }
    impl_->Decode(file, fileSize, offset, size, stored, input, dst, progress);
}

TMemberEncoder::TMemberEncoder(const TMode& mode, TBlockPool* pool, unsigned worker)
    : impl_(mode.newEncoder(pool, worker)) {}

TMemberEncoder::~TMemberEncoder() = default;

int64_t TMemberEncoder::Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) {
    return impl_->Encode(src, out, onChunk);
}

}  // namespace arkivo
