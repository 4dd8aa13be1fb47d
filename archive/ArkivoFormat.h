// Constants of the archive file format, shared by the reader and the writer so
// the two cannot drift apart. The layout itself is described above the reader
// in VelkoArkivo.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

namespace arkivo {

inline constexpr char kMagic[8] = {'K', 'R', 'B', 'V', 'E', 'L', 'K', 'A'};
inline constexpr size_t kMagicSize = sizeof(kMagic);
inline constexpr uint8_t kVersion = 10;

// The header bytes of the two modes (their codecs: StoredCodec.cpp, ZlibCodec.cpp).
inline constexpr uint8_t kStored = 0;
inline constexpr uint8_t kZlib = 1;

// Header offsets.
inline constexpr int64_t kOffVersion = 8;
inline constexpr int64_t kOffCompression = 9;
inline constexpr int64_t kOffFileCount = 10;
inline constexpr int64_t kOffDataStart = 14;
inline constexpr int64_t kOffIndexSize = 18;   // packed layout only
inline constexpr int64_t kOffIndexCSize = 22;  // packed layout only

// Where the index begins: plain in a plain layout (stored mode), one stream of
// the mode after IndexSize and IndexCSize in a packed one (zlib mode).
inline constexpr int64_t kPlainIndexStart = 18;
inline constexpr int64_t kPackedIndexStart = 26;

// A text field is one length byte and at most this many bytes of ANSI text.
inline constexpr size_t kMaxTextBytes = 255;

// Smallest index entry: empty name (1) + Size + Pointer, and + CSize when packed.
inline constexpr int64_t kMinEntryPlain = 1 + 4 + 4;
inline constexpr int64_t kMinEntryPacked = 1 + 4 + 4 + 4;

// Every count, length and offset is an int32; nothing may reach 2 GiB.
inline constexpr int64_t kInt32Limit = INT64_C(2147483648);

// Bounds that no real package comes near: an index or a member that states
// more is refused before anything is sized from it, so a small damaged or
// hostile package cannot take the memory that its numbers ask for. Members
// extracted to files have no such bound; they never stay in memory.
inline constexpr int64_t kMaxIndexEntries = 1000000;
inline constexpr int64_t kMaxIndexBytes = 256 * INT64_C(1048576);
inline constexpr int64_t kMaxMemberInMemory = 64 * INT64_C(1048576);

// The data area is gathered in FileName + this suffix while the index is built.
inline constexpr const char* kPayloadSuffix = "temp";

}  // namespace arkivo
