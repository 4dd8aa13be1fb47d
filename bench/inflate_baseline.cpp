// The yardstick for extraction: inflates every member's zlib stream of an
// archive with zlib alone, from memory into memory, and prints the seconds
// that the inflating took (reading the file and its index is not counted).
//   inflate_baseline ARCHIVE
#include <chrono>
#include <cstdio>
#include <vector>

#include <zlib.h>

#include "archive/VelkoArkivo.h"
#include "platform/FileStream.h"

// Takes member positions and sizes from the archive's index, loads the whole file into memory,
// then runs one z_stream over the members in list order, each into the same output buffer. The
// first member that fails to inflate ends the run with exit code 1, so a printed time covers every
// member.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: inflate_baseline ARCHIVE\n");
        return 2;
    }
    try {
        TVelkoArkivo a;
        a.OpenArchive(argv[1]);
        if (!a.VelkaLoaded || a.ArkivoInfo.Compression != 1) {
            std::fprintf(stderr, "%s: not a zlib-mode archive\n", argv[1]);
            return 1;
        }
        a.CloseArchive();
        const std::string file = ReadFileBytes(argv[1]);
        // Starting at 1 keeps out.data() non-null when there are no members or all are empty;
        // inflate rejects a null next_out.
        size_t largest = 1;
        for (const TVelkoArkivoFile& e : a.ArkivoInfo.FileList)
            largest = std::max(largest, static_cast<size_t>(e.Size));
        std::vector<unsigned char> out(largest);

        int64_t total = 0;
        const auto start = std::chrono::steady_clock::now();
        z_stream zs{};
        if (inflateInit2(&zs, 15) != Z_OK) return 1;
        for (const TVelkoArkivoFile& e : a.ArkivoInfo.FileList) {
            // Zeroes total_out, so the size check below counts this member alone, and keeps zlib's
            // allocated state.
            inflateReset(&zs);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()) + a.ArkivoInfo.DataStart + e.Pointer);
            zs.avail_in = static_cast<uInt>(e.CSize);
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(e.Size);
            // One call must finish the stream, Adler-32 included. With Size 100, a stream of 120
            // bytes runs out of room and one of 80 ends with total_out 80; both are refused.
            const int r = inflate(&zs, Z_FINISH);
            if (r != Z_STREAM_END || zs.total_out != static_cast<uLong>(e.Size)) {
                std::fprintf(stderr, "%s: member %s does not inflate\n", argv[1], e.Name.c_str());
                return 1;
            }
            total += e.Size;
        }
        inflateEnd(&zs);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.6f %lld\n", seconds, static_cast<long long>(total));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
