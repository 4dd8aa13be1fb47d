// The package archive: reads an archive's index and extracts members by name or
// index into files or memory streams, and builds archives in either mode.
// Texts are UTF-8 here and ANSI in the file. Damaged archives end in an
// exception (EReadError, EZDecompressionError), never in a crash, and memory
// stays bounded by the 1 MiB copy chunks whatever sizes an index states.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArkivoFormat.h"
#include "platform/FileStream.h"
#include "platform/Stream.h"

namespace arkivo {
class TChunkSink;
class TExtractAhead;
class TMemberDecoder;
class TWriteBehind;
struct TMode;
}  // namespace arkivo
class TInputPieces;

// One index entry.
struct TVelkoArkivoFile {
    std::string Name;
    std::string Path;  // source file, used only when writing
    int32_t Size = 0;
    int32_t CSize = 0;    // packed modes only (see arkivo::TMode)
    int32_t Pointer = 0;  // from DataStart
};

// Header and index.
struct TVelkoArkivoInfo {
    std::string Name = "name";
    std::string Description = "description";
    int32_t FileCount = 0;
    uint8_t Compression = 0;
    uint8_t Version = 0;
    int32_t DataStart = 0;
    std::vector<TVelkoArkivoFile> FileList;
};

class TVelkoArkivo {
public:
    bool VelkaLoaded = false;
    TVelkoArkivoInfo ArkivoInfo;
    // Optional: called after every chunk that an extraction writes or that
    // CreateArchive reads from a member file, with that chunk's byte count.
    // While members are compressed on several threads it is called from
    // those threads, one call at a time.
    std::function<void(int64_t)> OnProgress;
    // How many threads CreateArchive encodes on in a packed mode (zlib), and
    // how many members ExtractFiles decodes at once: 0 one per processor
    // (DefaultThreads), 1 one after another. The archive's bytes, and the
    // files extracted, are the same for every value.
    unsigned Threads = 0;
    // The most bytes a member may state to be read into a memory stream
    // (the installer's texts and pictures); a larger one whose stored bytes
    // could yield that much is refused with EPackageError before any of it is
    // read (one that could not fails with EReadError as they run out).
    int64_t MemoryLimit = arkivo::kMaxMemberInMemory;
    // In a packed mode, an archive whose members come to at least this many
    // bytes gets its data area written straight into the file after room kept
    // for the packed index, which may leave a gap of zeros before DataStart;
    // smaller ones are laid out header, index, data back to back.
    int64_t InPlaceFrom = 16 * 1048576;
    // The room kept for the packed index; -1 (the default) estimates it.
    // An index that does not fit gets the back-to-back layout after all.
    int64_t IndexRoom = -1;
    // The code page of the texts in the file: 0 the system's ANSI code page.
    // Set before OpenArchive or CreateArchive, or changed on an open archive
    // with ReadNamesIn.
    int CodePage = 0;
    // Whether others may read the file while it is open. The installer holds
    // its package alone; tools that only read set the default for the process,
    // so that another of them can read the same package meanwhile.
    inline static bool DefaultShareRead = false;
    bool ShareRead = DefaultShareRead;

    TVelkoArkivo();
    ~TVelkoArkivo();  // closes the archive if it is still open
    TVelkoArkivo(const TVelkoArkivo&) = delete;
    TVelkoArkivo& operator=(const TVelkoArkivo&) = delete;

    // Opens the file (without sharing unless ShareRead) and reads its index.
    // A file that is not an archive of version 10 in a mode of
    // arkivo::Modes() stays open but is not loaded.
    // Throws EFOpenError, or EReadError / EZDecompressionError for a damaged
    // index, EPackageError for one beyond what any package holds (the object
    // then stays not loaded).
    void OpenArchive(const sys::TPlace& FileName);
    void CloseArchive();
    // Reads the index's texts again in another code page (the one a package
    // records for itself); nothing happens when the archive is not loaded.
    void ReadNamesIn(int codePage);
    bool IsOpen() const { return VelkoFile != nullptr; }

    // Told the place of every temporary file an extraction is about to create
    // (see TReplacingFile), so that one left by a killed process can be found.
    using TBeforeCreate = std::function<void(const sys::TPlace& temp)>;

    // By name: every member of exactly that name, in index order, so the last
    // one wins; no such member leaves everything untouched. FileName is
    // replaced only once the member was read whole; a failure leaves the old
    // file (or no file) behind. BeforeCreate may be called on a helper thread,
    // while this call waits.
    void ExtractFile(const std::string& Name, const sys::TPlace& FileName, const TBeforeCreate& BeforeCreate = {});
    void ExtractFile(int32_t FileIndex, const sys::TPlace& FileName, const TBeforeCreate& BeforeCreate = {});
    // The members at Indexes in that order, each into the file Target(index)
    // names, with the results of ExtractFile(index, Target(index)) one after
    // another; but several members of a mode that decodes aside (zlib) are
    // decoded at once (see Threads), and with one thread the next member is
    // decoded while the last one is written. Target is called on helper
    // threads, in order; with one thread once the files before are in place. The first failure in member order,
    // of Target or of a member, ends the run with its error and sets
    // *FailedAt to its position in Indexes: the files before it are complete,
    // none after it is put in place, and no temporary is left.
    void ExtractFiles(const std::vector<int32_t>& Indexes, const std::function<sys::TPlace(int32_t)>& Target,
                      size_t* FailedAt = nullptr, const TBeforeCreate& BeforeCreate = {});
    // Members extracted on Threads helper threads before they are needed (see
    // arkivo::TExtractAhead); null when the archive is not loaded. While it
    // lives, nothing else may read this archive.
    std::unique_ptr<arkivo::TExtractAhead> ExtractAhead(unsigned Threads);
    // Queues member FileIndex for the staged file at Temp; returns its ticket.
    size_t SubmitAhead(arkivo::TExtractAhead& Ahead, int32_t FileIndex, const sys::TPlace& Temp) const;
    // DstStream's content is replaced; its position ends at its end.
    void ExtractFileToStream(const std::string& Name, TMemoryStream& DstStream);
    void ExtractFileToStream(int32_t FileIndex, TMemoryStream& DstStream);
    // Writes member FileIndex at Dst's position as it is read, unstaged (for
    // sinks such as standard output); after a failure Dst holds what came before.
    void WriteMemberTo(int32_t FileIndex, TStream& Dst);

    // Writer: members in the order added. An empty Name stands for the text
    // of FileName after its last '\' or ':'.
    void AddFile(const std::string& FileName, const std::string& Name = "");
    // A Compression of arkivo::Modes() writes FileName (through a temporary, so an old file
    // survives a failure); any other value writes nothing. Throws EArgumentError
    // before writing anything for a text the format cannot hold (over 255 ANSI
    // bytes, or a character outside the ANSI code page) and for a member or an
    // archive of 2 GiB or more.
    void CreateArchive(const std::string& FileName);

private:
    std::unique_ptr<TFileStream> VelkoFile;
    // Writes extracted files while the next piece is inflated; made on first use.
    std::unique_ptr<arkivo::TWriteBehind> Writer;
    std::unique_ptr<arkivo::TMemberDecoder> Decoder;  // kept from member to member
    TInputPieces* Input = nullptr;                    // read ahead for the member being inflated, if set

    void ReadIndex();
    // Past the header's counts: the sizes of the packed index, then the index.
    void ReadPackedIndex(const arkivo::TMode& mode, int32_t fileCount, TVelkoArkivoInfo& info);
    void ExtractStoredToStream(int32_t FileIndex, TMemoryStream& DstStream);
    // A packed member is decoded aside, so damage leaves DstStream as it was.
    void ExtractCompressedToStream(int32_t FileIndex, TMemoryStream& DstStream);
    void ExtractToFile(int32_t FileIndex, const sys::TPlace& FileName, const TBeforeCreate& BeforeCreate);
    const TVelkoArkivoFile& Entry(int32_t FileIndex) const;
    // Moves the member's bytes (decoded by its mode) to Dst in 1 MiB chunks.
    void CopyMemberTo(const TVelkoArkivoFile& e, arkivo::TChunkSink& Dst);
    size_t PlausibleSize(const TVelkoArkivoFile& e);
    const arkivo::TMode* Mode() const;
    void CheckMemoryLimit(const TVelkoArkivoFile& e);
    int64_t Yield(const TVelkoArkivoFile& e);
    std::string OpenedName;  // for errors that name the package
    arkivo::TWriteBehind& FileWriter();
    void ExtractSideBySide(const arkivo::TMode& mode, unsigned threads, const std::vector<int32_t>& Indexes,
                           const std::function<sys::TPlace(int32_t)>& Target, size_t* FailedAt,
                           const TBeforeCreate& BeforeCreate);
    void ExtractInTurn(const arkivo::TMode& mode, const std::vector<int32_t>& Indexes,
                       const std::function<sys::TPlace(int32_t)>& Target, size_t* FailedAt,
                       const TBeforeCreate& BeforeCreate);
    void Progress(int64_t n) const {
        if (OnProgress) OnProgress(n);
    }

    void CreateArchiveStored(const std::string& FileName);
    void CreateArchiveCompressed(const std::string& FileName);

public:
    // Inflates Source from position 0 and writes exactly Count bytes at Dest's
    // position; bytes beyond Count are not read. Throws EReadError when the
    // stream yields fewer, EZDecompressionError when it is damaged.
    static void DecompressStream(TStream& Source, TStream& Dest, int64_t Count);
    // Appends one complete zlib stream (level 9, window 15, memory level 8)
    // of Source's whole content to Dest at Dest's position.
    static void CompressStream(TStream& Source, TStream& Dest);
    // The processors there are, at least 1.
    static unsigned DefaultThreads();
};
