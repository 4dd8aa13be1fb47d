#include "engine/Journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>

#include <zlib.h>

#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "engine/UserTexts.h"
#include "platform/FileSystem.h"
#include "platform/LockedFile.h"
#include "platform/ReplacingFile.h"
#include "platform/Text.h"

namespace journal {

// The journal is text, one line per record, each ended by a blank, the
// CRC-32 of the text before it as 8 lower-case hex digits, and a line feed:
//
//   VELKO-JOURNAL 1 <install|removal> <token>      header, first line
//   <seq> D|R|N|T <path>                            one path
//   <seq> B|M|K <path> <path>                       two paths
//   <seq> F|U <ref>                                 about record <ref>
//   <seq> C                                         the run finished
//
// seq counts from 1 without gaps. Paths are relative to the game folder;
// bytes up to the blank, DEL and '%' are written as %XX.

namespace {

constexpr const char* kMagic = "VELKO-JOURNAL";
// The parser compares this text exactly, so a journal with another version is refused and not
// recovered.
constexpr const char* kVersion = "1";

// Zero-padded to a fixed width, which the parser relies on to find the checksum from the end of a
// line: 255 gives "000000ff".
std::string Hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

uint32_t Crc(std::string_view s) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string Escape(std::string_view s) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Upper case only, as Escape writes it; "%2f" is therefore refused.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On false, out holds the part decoded so far and must not be used.
bool Unescape(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Index i + 2 is the second digit and must exist: "%41" alone has size 3 and passes, "%4"
        // fails.
        if (i + 2 >= s.size()) return false;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// The checksum covers the text without the blank that follows it; sealedText in ParseJournal cuts
// at the same place.
std::string Sealed(const std::string& text) { return text + " " + Hex8(Crc(text)) + "\n"; }

bool IsLowerHex(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Accepts 1 to 999999999 in the one form std::to_string writes: no sign, no leading zero, no "0".
// Nine digits fit an int, so the sum below cannot overflow.
bool ParseCount(std::string_view s, int& out) {
    if (s.empty() || s.size() > 9 || s[0] == '0') return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// Two blanks in a row give an empty field between them, so a stray blank changes the field count
// and the record is refused. The views point into the line, whose bytes must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t blank = line.find(' ', start);
        out.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos) return out;
        start = blank + 1;
    }
}

size_t LastSeparator(std::string_view rel) { return rel.find_last_of("\\/"); }

// One text for the script folder texts that name one folder: separators of
// either kind, empty steps ignored; letter case too where the file system
// ignores it.
std::string FolderKey(std::string_view folder) {
    auto norm = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == '/' || c == '\\') {
                if (!out.empty() && out.back() != '\\') out += '\\';
                continue;
            }
            out += c;
        }
        if (!out.empty() && out.back() == '\\') out.pop_back();
        return out;
    };
    return sys::FileNamesIgnoreCase() ? FoldCase(norm(folder)) : norm(folder);
}

// "data\a.txt" gives "data", and a name at the top of the game folder gives an empty view. The
// callers that build sibling names test for that, so that no name starts with a separator.
std::string_view FolderOf(std::string_view rel) {
    const size_t i = LastSeparator(rel);
    return i == std::string_view::npos ? std::string_view() : rel.substr(0, i);
}

std::string_view NameOf(std::string_view rel) {
    const size_t i = LastSeparator(rel);
    return i == std::string_view::npos ? rel : rel.substr(i + 1);
}

}  // namespace

std::string HeaderLine(TRunKind kind, const std::string& token) {
    return Sealed(std::string(kMagic) + " " + kVersion + " " + (kind == TRunKind::Install ? "install" : "removal") +
                  " " + token);
}

std::string RecordLine(const TRecord& r) {
    std::string text = std::to_string(r.Seq);
    text += ' ';
    text += static_cast<char>(r.Op);
    switch (r.Op) {
    case TOp::MakeDir:
    case TOp::RemoveDir:
    case TOp::Create:
    case TOp::Temp:
        text += ' ';
        text += Escape(r.A);
        break;
    case TOp::Aside:
    case TOp::Move:
    case TOp::Relocate:
        text += ' ';
        text += Escape(r.A);
        text += ' ';
        text += Escape(r.B);
        break;
    case TOp::Failed:
    case TOp::Undone:
        text += ' ';
        text += std::to_string(r.Ref);
        break;
    case TOp::Commit: break;
    }
    return Sealed(text);
}

// seq is the number of the record that names the backup, so names do not repeat within a run:
// record 7 of token 0a1b2c3d gives ".velko-0a1b2c3d-7".
std::string BackupName(const std::string& token, int seq) { return ".velko-" + token + "-" + std::to_string(seq); }

// Matches backups of this token only. The rest must be a count as BackupName writes it, so "-07"
// or "-7x" at the end is refused.
bool IsBackupName(std::string_view name, const std::string& token) {
    const std::string prefix = ".velko-" + token + "-";
    int seq = 0;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           ParseCount(name.substr(prefix.size()), seq);
}

bool IsTemporaryName(std::string_view name) { return TReplacingFile::IsTempName(name); }

bool NamesJournal(std::string_view rel) {
    // Empty steps ("\\x", "x\\") name the folder they stand in.
    while (!rel.empty() && (rel.front() == '\\' || rel.front() == '/')) rel.remove_prefix(1);
    while (!rel.empty() && (rel.back() == '\\' || rel.back() == '/')) rel.remove_suffix(1);
    return SameText(rel, kFileName);
}

TLimits Limits;

namespace {

// The text of a line before its check sum; false when the sum is missing or wrong.
bool SealedText(std::string_view line, std::string_view& text) {
    if (line.size() < 10 || line[line.size() - 9] != ' ') return false;
    text = line.substr(0, line.size() - 9);
    return Hex8(Crc(text)) == line.substr(line.size() - 8);
}

bool ParseHeader(const std::vector<std::string_view>& f, TJournalText& j) {
    if (f.size() != 4 || f[0] != kMagic || f[1] != kVersion || (f[2] != "install" && f[2] != "removal") ||
        f[3].size() != 8 || !IsLowerHex(f[3]))
        return false;
    j.HasHeader = true;
    j.Kind = f[2] == "install" ? TRunKind::Install : TRunKind::Removal;
    j.Token = std::string(f[3]);
    return true;
}

// What is wrong with one record of the journal `fileName`.
struct TRecordError {
    const std::string& fileName;
    std::string where;
    EJournalError operator()(const char* why) const { return EJournalError(texts::NotAJournal(fileName, where + why)); }
};

bool IsChange(TOp op) {
    switch (op) {
    case TOp::MakeDir:
    case TOp::RemoveDir:
    case TOp::Create:
    case TOp::Temp:
    case TOp::Aside:
    case TOp::Move:
    case TOp::Relocate: return true;
    default: return false;
    }
}

void ParsePath(std::string_view field, std::string& out, const TRecordError& fail) {
    // Records hold paths without leading separators; one with them was not written here.
    if (!Unescape(field, out) || !IsSafeScriptPath(out) || WithoutLeadingSeparators(out) != out || NamesJournal(out))
        throw fail(texts::RecordOutsideGame);
}

// The paths of a change, each of the name form its kind requires.
void ParseChange(const std::vector<std::string_view>& f, const std::string& token, TRecord& r,
                 const TRecordError& fail) {
    const bool two = r.Op == TOp::Aside || r.Op == TOp::Move || r.Op == TOp::Relocate;
    if (f.size() != (two ? 4u : 3u)) throw fail(texts::RecordMalformed);
    ParsePath(f[2], r.A, fail);
    if (two) ParsePath(f[3], r.B, fail);
    if (r.Op == TOp::Temp && !IsTemporaryName(NameOf(r.A))) throw fail(texts::RecordNoTemporary);
    if (r.Op == TOp::Aside && (FolderOf(r.A) != FolderOf(r.B) || !IsBackupName(NameOf(r.B), token)))
        throw fail(texts::RecordNoBackup);
    if (r.Op == TOp::Relocate && (!IsBackupName(NameOf(r.A), token) || r.B != NameOf(r.B) || !IsBackupName(r.B, token)))
        throw fail(texts::RecordNoBackup);
}

// A record line's text, checked as far as it can be without the lines before it.
TRecord ParseRecord(std::string_view text, const std::string& token, const TRecordError& fail) {
    const std::vector<std::string_view> f = Fields(text);
    TRecord r;
    if (f.size() < 2 || !ParseCount(f[0], r.Seq) || f[1].size() != 1) throw fail(texts::RecordOutOfOrder);
    r.Op = static_cast<TOp>(f[1][0]);
    if (IsChange(r.Op)) {
        ParseChange(f, token, r, fail);
    } else if (r.Op == TOp::Failed || r.Op == TOp::Undone) {
        if (f.size() != 3 || !ParseCount(f[2], r.Ref)) throw fail(texts::RecordNoEntry);
    } else if (r.Op == TOp::Commit) {
        if (f.size() != 2) throw fail(texts::RecordMalformed);
    } else {
        throw fail(texts::RecordUnknown);
    }
    return r;
}

// Checks a journal line by line, each against the lines before it, keeping
// of every record three bits, never the record: whether it is a change,
// whether a mark settled it, and whether that mark says it failed.
class TLineCheck {
public:
    enum class TLine { Header, Record, Damaged };

    explicit TLineCheck(std::string fileName) : fileName_(std::move(fileName)) {}
    // The next whole line, without its line break; a record read is left in
    // `r`. A damaged line is taken for a last one cut short: a line after it throws.
    TLine Take(std::string_view line, TRecord& r) {
        ++lines_;
        if (damaged_ != 0) throw Fail(texts::JournalLineDamaged(damaged_));
        std::string_view text;
        if (!SealedText(line, text)) {
            damaged_ = lines_;
            return TLine::Damaged;
        }
        if (lines_ == 1) {
            if (!ParseHeader(Fields(text), head_)) throw Fail(texts::JournalNoHeader);
            return TLine::Header;
        }
        const TRecordError fail{fileName_, texts::JournalRecord(lines_ - 1)};
        r = ParseRecord(text, head_.Token, fail);
        Check(r, fail);
        return TLine::Record;
    }
    EJournalError Fail(const std::string& why) const { return EJournalError(texts::NotAJournal(fileName_, why)); }

    const std::string& FileName() const { return fileName_; }
    // The header's content; no records.
    const TJournalText& Head() const { return head_; }
    size_t Lines() const { return lines_; }
    int Count() const { return static_cast<int>(change_.size()) - 1; }
    bool Committed() const { return committed_; }
    bool Settled(int seq) const { return settled_[static_cast<size_t>(seq)]; }
    bool Failed(int seq) const { return failed_[static_cast<size_t>(seq)]; }

private:
    void Check(const TRecord& r, const TRecordError& fail) {
        if (r.Seq != static_cast<int>(lines_ - 1)) throw fail(texts::RecordOutOfOrder);
        if (r.Seq > Limits.MaxRecords) throw Fail(texts::JournalTooLarge);
        if (committed_) throw fail(texts::RecordAfterEnd);
        const bool mark = r.Op == TOp::Failed || r.Op == TOp::Undone;
        if (mark) {
            const size_t ref = static_cast<size_t>(r.Ref);
            if (ref >= change_.size() || !change_[ref] || settled_[ref]) throw fail(texts::RecordNoEntry);
            settled_[ref] = true;
            failed_[ref] = r.Op == TOp::Failed;
        }
        committed_ = r.Op == TOp::Commit;
        change_.push_back(!mark && !committed_);
        settled_.push_back(false);
        failed_.push_back(false);
    }

    std::string fileName_;
    TJournalText head_;
    size_t lines_ = 0, damaged_ = 0;
    bool committed_ = false;
    // By sequence number; 0 stands for none.
    std::vector<bool> change_{false}, settled_{false}, failed_{false};
};

// A journal file read a chunk at a time, never held whole: a first pass
// checks every line and notes where each chunk's first line begins; the
// records are then read again a chunk at a time, first to last or last to
// first.
class TJournalFile {
public:
    TJournalFile(TLockedFile& file, const std::string& shown) : file_(file), check_(shown) { CheckAll(); }
    const TLineCheck& Check() const { return check_; }
    // The end of the last whole line, which a mark written later must follow.
    int64_t End() const { return end_; }

    template <class F>
    void Forward(F&& each) const {
        for (size_t k = 0; k < starts_.size(); ++k)
            for (const TRecord& r : Chunk(k)) each(r);
    }
    template <class F>
    void Backward(F&& each) const {
        for (size_t k = starts_.size(); k-- > 0;) {
            const std::vector<TRecord> records = Chunk(k);
            for (auto it = records.rbegin(); it != records.rend(); ++it) each(*it);
        }
    }

private:
    struct TStart {
        int64_t At;
        size_t Line;  // its number, from 1
    };

    void CheckAll() {
        const int64_t size = file_.Size();
        std::string buf;  // from the start of the first line not yet whole
        int64_t bufAt = 0;
        for (int64_t pos = 0; pos < size;) {
            const std::string chunk =
                file_.ReadAt(pos, static_cast<size_t>(std::min<int64_t>(Limits.ReadChunk, size - pos)));
            if (chunk.empty()) break;
            pos += static_cast<int64_t>(chunk.size());
            size_t start = 0, nl = buf.size();
            buf += chunk;
            while ((nl = buf.find('\n', nl)) != std::string::npos) {
                const int64_t at = bufAt + static_cast<int64_t>(start);
                if (starts_.empty() || at - starts_.back().At >= static_cast<int64_t>(Limits.ReadChunk))
                    starts_.push_back({at, check_.Lines() + 1});
                TRecord r;
                if (check_.Take(std::string_view(buf).substr(start, nl - start), r) != TLineCheck::TLine::Damaged)
                    end_ = bufAt + static_cast<int64_t>(nl) + 1;
                start = ++nl;
            }
            buf.erase(0, start);
            bufAt += static_cast<int64_t>(start);
            if (buf.size() > kMaxLine) throw check_.Fail(texts::JournalLineDamaged(check_.Lines() + 1));
        }
        while (!starts_.empty() && starts_.back().At >= end_) starts_.pop_back();
    }

    // The records of chunk k, as the first pass found them.
    std::vector<TRecord> Chunk(size_t k) const {
        const int64_t from = starts_[k].At, to = k + 1 < starts_.size() ? starts_[k + 1].At : end_;
        const std::string bytes = file_.ReadAt(from, static_cast<size_t>(to - from));
        std::vector<TRecord> out;
        size_t start = 0, line = starts_[k].Line;
        for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1, ++line) {
            if (line == 1) continue;  // the header
            std::string_view text;
            if (!SealedText(std::string_view(bytes).substr(start, nl - start), text))
                throw check_.Fail(texts::JournalChanged);
            const TRecordError fail{check_.FileName(), texts::JournalRecord(line - 1)};
            out.push_back(ParseRecord(text, check_.Head().Token, fail));
            if (out.back().Seq != static_cast<int>(line - 1)) throw check_.Fail(texts::JournalChanged);
        }
        if (start != bytes.size()) throw check_.Fail(texts::JournalChanged);
        return out;
    }

    TLockedFile& file_;
    TLineCheck check_;
    std::vector<TStart> starts_;
    int64_t end_ = 0;
};

}  // namespace

TJournalText ParseJournal(std::string_view bytes, const std::string& fileName) {
    TLineCheck check(fileName);
    std::vector<TRecord> records;
    for (size_t start = 0, nl; (nl = bytes.find('\n', start)) != std::string_view::npos; start = nl + 1) {
        TRecord r;
        if (check.Take(bytes.substr(start, nl - start), r) == TLineCheck::TLine::Record)
            records.push_back(std::move(r));
    }
    TJournalText j = check.Head();
    j.Records = std::move(records);
    return j;
}

}  // namespace journal

using namespace journal;

namespace {

// Gives 8 lower-case hex digits, the form the header check asks for. The clock goes into the seed
// beside the random device, so the token does not rest on that device alone.
std::string NewToken() {
    std::random_device rd;
    std::seed_seq seed{rd(), rd(), static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 rng(seed);
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rng()));
    return buf;
}

std::string BusyText(const std::string& gameDir) { return texts::FolderBusy(gameDir); }

// What a record's path names now, found without following any link below
// the game folder; a refused or unreachable path counts as nothing there.
bool Exists(const sys::TResolved& r) { return r.ok() && r.Kind != sys::TEntryKind::None; }
bool IsFolder(const sys::TResolved& r) { return r.ok() && r.Kind == sys::TEntryKind::Folder; }
// Other entries are moved and set aside like files; folders are not.
bool IsFileLike(const sys::TResolved& r) {
    return r.ok() && (r.Kind == sys::TEntryKind::File || r.Kind == sys::TEntryKind::Other);
}

// An undo: done (also when the folder was so already), failed (with the
// system's code in LastOSError), or refused, since a name it would act on
// is now a link or leads through one.
struct TUndo {
    enum Outcome { Done, Failed, Refused } Result = Done;
    std::string Reason;
};

TUndo Refused(const sys::TResolved& r) { return {TUndo::Refused, r.Reason}; }
TUndo Outcome(bool done) { return {done ? TUndo::Done : TUndo::Failed, {}}; }

// Undoes one change, never through a link below the game folder.
TUndo Undo(const sys::TConfinedFolder& f, const TRecord& r) {
    const sys::TResolved a = f.Resolve(r.A);
    if (a.Result == sys::TResolved::Refused) return Refused(a);
    switch (r.Op) {
    case TOp::MakeDir: return Outcome(!IsFolder(a) || sys::RemoveDirAt(a.Place) || !Exists(f.Resolve(r.A)));
    case TOp::RemoveDir: return Outcome(IsFolder(a) || (a.ok() && sys::CreateDirAt(a.Place)));
    case TOp::Create:
    case TOp::Temp:
        if (IsFolder(a)) return Outcome(true);  // a folder is none of ours
        return Outcome(!Exists(a) || sys::RemoveFileAt(a.Place) || !Exists(f.Resolve(r.A)));
    case TOp::Aside: {
        const sys::TResolved b = f.Resolve(r.B);
        if (b.Result == sys::TResolved::Refused) return Refused(b);
        if (!Exists(b)) return Outcome(true);
        if (!a.ok() || IsFolder(a)) return Outcome(false);
        // What stands in the original's place now goes first; a kill in
        // between leaves only the backup, which the next recovery moves back.
        if (Exists(a) && !sys::RemoveFileAt(a.Place)) return Outcome(false);
        return Outcome(sys::MoveFileNoReplaceAt(b.Place, a.Place));
    }
    case TOp::Move:
    case TOp::Relocate: {
        const sys::TResolved b = f.Resolve(r.B);
        if (b.Result == sys::TResolved::Refused) return Refused(b);
        if (!Exists(b) || Exists(a)) return Outcome(true);
        return Outcome(a.ok() && sys::MoveFileNoReplaceAt(b.Place, a.Place));
    }
    default: return Outcome(true);
    }
}

std::string UndoFailure(const sys::TConfinedFolder& f, const TRecord& r, int code) {
    return "Cannot restore \"" + f.FullPath(r.A) + "\". " + SysErrorMessage(code);
}

// An undo refused at a link: what stays, and where the earlier content is kept.
std::string UndoRefusal(const sys::TConfinedFolder& f, const TRecord& r, const std::string& reason) {
    std::string text = "Cannot restore \"" + f.FullPath(r.A) + "\": " + reason;
    if (r.Op == TOp::Aside || r.Op == TOp::Move || r.Op == TOp::Relocate)
        text += "; what it held is kept as \"" + f.FullPath(r.B) + "\"";
    return text;
}

// After the end of a run: its backups and temporaries go, then the journal.
void DropLeftovers(const sys::TConfinedFolder& f, const TJournalFile& j, TLockedFile& file,
                   const std::function<void()>& step) {
    j.Forward([&](const TRecord& r) {
        if (j.Check().Failed(r.Seq)) return;
        std::string leftover;
        if (r.Op == TOp::Aside || r.Op == TOp::Relocate) leftover = r.B;
        if (r.Op == TOp::Temp) leftover = r.A;
        if (leftover.empty()) return;
        const sys::TResolved at = f.Resolve(leftover);
        if (!Exists(at) || IsFolder(at)) return;
        // A leftover that will not go stays harmless: it is no game file.
        (void)sys::RemoveFileAt(at.Place);
        if (step) step();
    });
    file.Remove();
    f.Sync();
}

// The marks of undos done, written as they are done but flushed to the disk a
// batch at a time. An undo whose mark a crash loses is done again by the next
// recovery, which is harmless unless a later undo has acted on one of its
// paths since (a file deleted again where the original is back): so the
// marks are flushed before any undo that meets a path of an unflushed one.
class TMarkBatch {
public:
    static constexpr size_t kMaxUnflushed = 1024;

    // Before undoing `r`: the marks reach the disk first where they must.
    void Before(TLockedFile& file, const TRecord& r) {
        if (count_ == 0) return;
        if (count_ < kMaxUnflushed && !Meets(Key(r.A)) && (r.B.empty() || !Meets(Key(r.B)))) return;
        Flush(file);
    }
    // After the mark of `r` was written.
    void Written(const TRecord& r) {
        Add(Key(r.A));
        if (!r.B.empty()) Add(Key(r.B));
        ++count_;
    }
    void Flush(TLockedFile& file) {
        file.Flush();
        paths_.clear();
        folders_.clear();
        count_ = 0;
    }

private:
    // One form for every spelling of a path: one separator, no empty steps,
    // letter case folded (a name in other letters may be the same file).
    static std::string Key(std::string_view rel) {
        std::string out;
        for (const std::string& name : sys::detail::SplitRelative(rel)) {
            if (!out.empty()) out += '\\';
            out += FoldCase(name);
        }
        return out;
    }
    // The same path, a folder above it, or a path below it.
    bool Meets(const std::string& key) const {
        if (paths_.count(key) || folders_.count(key)) return true;
        for (size_t i = key.find('\\'); i != std::string::npos; i = key.find('\\', i + 1))
            if (paths_.count(key.substr(0, i))) return true;
        return false;
    }
    void Add(const std::string& key) {
        paths_.insert(key);
        for (size_t i = key.find('\\'); i != std::string::npos; i = key.find('\\', i + 1))
            folders_.insert(key.substr(0, i));
    }
    std::set<std::string> paths_, folders_;
    size_t count_ = 0;
};

// Appends the mark that record `ref` was undone, while marks can be written.
// A full disk may refuse it; undoing goes on, since each undo may be
// repeated once, and the journal goes at the end.
void WriteMark(TLockedFile& file, TMarkBatch& batch, const TRecord& undone, int& seq, bool& marksWritten) {
    // Past the most records a reader takes, the journal would be refused.
    if (!marksWritten || seq >= Limits.MaxRecords) return;
    try {
        file.Append(RecordLine({seq + 1, TOp::Undone, {}, {}, undone.Seq}));
        ++seq;
        batch.Written(undone);
    } catch (const EWriteError&) {
        marksWritten = false;
    }
}

// Undoes the records not settled yet, latest first, marking each as it goes;
// the journal goes when all are. An undo refused at a link is marked as
// settled and given back, the others still done.
std::vector<std::string> UndoAll(const sys::TConfinedFolder& f, const TJournalFile& j, TLockedFile& file,
                                 const std::function<void()>& step) {
    std::string firstFailure;
    std::vector<std::string> refused;
    int seq = j.Check().Count();
    // A last line cut short goes first: marks after it would leave it a
    // damaged line amid whole ones.
    bool marksWritten = file.Size() == j.End() || file.Truncate(j.End());
    file.Durable = false;  // the marks reach the disk a batch at a time
    TMarkBatch batch;
    j.Backward([&](const TRecord& r) {
        if (!IsChange(r.Op) || j.Check().Settled(r.Seq)) return;
        batch.Before(file, r);
        TUndo u = Undo(f, r);
        // A folder the run made keeps what a refused undo left in it.
        if (u.Result == TUndo::Failed && r.Op == TOp::MakeDir && !refused.empty())
            u = {TUndo::Refused, "it still holds what could not be restored"};
        if (u.Result == TUndo::Failed) {
            if (firstFailure.empty()) firstFailure = UndoFailure(f, r, LastOSError());
            return;
        }
        if (u.Result == TUndo::Refused) {
            std::string note = UndoRefusal(f, r, u.Reason);
            if (std::find(refused.begin(), refused.end(), note) == refused.end()) refused.push_back(std::move(note));
        }
        if (step) step();
        WriteMark(file, batch, r, seq, marksWritten);
        if (step) step();
    });
    // What stays journaled for the next start must be on the disk as done.
    batch.Flush(file);
    if (!firstFailure.empty()) throw Exception(firstFailure);
    file.Remove();
    f.Sync();
    return refused;
}

// Names taken exactly as written while it lives (the folder's own setting after).
struct TExactNames {
    sys::TConfinedFolder& folder;
    bool was;
    explicit TExactNames(sys::TConfinedFolder& f) : folder(f), was(f.ExactNames) { f.ExactNames = true; }
    ~TExactNames() { folder.ExactNames = was; }
};

// A name for a journal that is not ours, beside it, that no run takes for one.
std::string AsideName(const std::string& token) { return std::string(kFileName) + "-fremda-" + token; }

}  // namespace

TRunJournal::TRunJournal(const std::string& gameDir, TRunKind kind, bool durable)
    : TRunJournal(sys::TConfinedFolder(gameDir), kind, durable) {}

TRunJournal::TRunJournal(const sys::TConfinedFolder& folder, TRunKind kind, bool durable)
    : gameDir_(folder.Root()), folder_(folder, sys::TConfinedFolder::TSameFolder{}), token_(NewToken()) {
    folder_.ExactNames = true;
    // In the held folder by its own name: on POSIX a backslash in the game
    // folder's name is a character of it, never a separator.
    const sys::TPlace place = folder_.Entry(kFileName);
    if (!place.Confined()) sys::RaiseCreateErrorAt(folder_.Resolve(kFileName));
    for (int attempt = 0; !file_; ++attempt) {
        switch (TLockedFile::Create(place, file_)) {
        case TLockedFile::Result::Opened: break;
        case TLockedFile::Result::Busy: throw EFolderBusy(BusyText(gameDir_));
        default: {
            // Either a run holds it, or a killed one left it behind.
            std::unique_ptr<TLockedFile> held;
            const TLockedFile::Result r = TLockedFile::OpenExisting(place, held);
            if (r == TLockedFile::Result::Busy) throw EFolderBusy(BusyText(gameDir_));
            if (r == TLockedFile::Result::Absent && attempt < 3) continue;
            throw EJournalError(texts::JournalLeft(gameDir_, sys::ExpandFileName(place.Path())));
        }
        }
    }
    file_->Durable = durable;
    try {
        file_->Append(HeaderLine(kind, token_));
        // The journal's own name must be on the disk before anything it describes.
        if (durable) folder_.Sync();
    } catch (...) {
        file_->Remove();
        file_.reset();
        throw;
    }
}

// Calls neither Commit nor Rollback; the owner has to choose one.
TRunJournal::~TRunJournal() = default;

void TRunJournal::Append(TOp op, const std::string& a, const std::string& b, int ref) {
    const std::string line = RecordLine({seq_ + 1, op, a, b, ref});
    // A journal past these would be refused by the next start: the run stops before.
    if (seq_ >= Limits.MaxRecords / 2 || line.size() > kMaxLine)
        throw EWriteError(texts::JournalFull(sys::ExpandFileName(file_->Path())));
    file_->Append(line);
    ++seq_;
    if (op == TOp::Aside) backups_[FolderKey(FolderOf(b))].push_back(b);
    Point();
}

void TRunJournal::Mark(TOp op, int ref) { Append(op, {}, {}, ref); }

bool TRunJournal::MakeDir(const std::string& rel) {
    const sys::TResolved at = folder_.Resolve(rel);
    // Nothing to journal when it cannot be made: a folder already there is not ours to remove.
    if (NamesJournal(rel) || !at.ok() || Exists(at)) return false;
    Append(TOp::MakeDir, at.Relative);
    if (!sys::CreateDirAt(at.Place)) {
        Mark(TOp::Failed, seq_);
        return false;
    }
    Point();
    return true;
}

bool TRunJournal::RemoveDir(const std::string& rel) {
    const sys::TResolved at = folder_.Resolve(rel);
    if (NamesJournal(rel) || !IsFolder(at)) return false;
    // Backups of this run must not keep a folder that the script empties.
    const auto inside = backups_.find(FolderKey(at.Relative));
    for (const std::string& backup : inside != backups_.end() ? inside->second : std::vector<std::string>()) {
        const sys::TResolved from = folder_.Resolve(backup);
        if (!Exists(from)) continue;
        const std::string to = BackupName(token_, seq_ + 1);
        const sys::TResolved toAt = folder_.Resolve(to);
        Append(TOp::Relocate, backup, to);
        if (!toAt.ok() || !sys::MoveFileNoReplaceAt(from.Place, toAt.Place)) {
            Mark(TOp::Failed, seq_);
            return false;
        }
        Point();
    }
    Append(TOp::RemoveDir, at.Relative);
    if (!sys::RemoveDirAt(at.Place)) {
        Mark(TOp::Failed, seq_);
        return false;
    }
    Point();
    return true;
}

bool TRunJournal::Move(const std::string& from, const std::string& to) {
    const sys::TResolved f = folder_.Resolve(from), t = folder_.Resolve(to);
    if (NamesJournal(from) || NamesJournal(to) || !IsFileLike(f) || !t.ok() || Exists(t)) return false;
    Append(TOp::Move, f.Relative, t.Relative);
    if (!sys::MoveFileNoReplaceAt(f.Place, t.Place)) {
        Mark(TOp::Failed, seq_);
        return false;
    }
    Point();
    return true;
}

bool TRunJournal::Delete(const std::string& rel) {
    const sys::TResolved at = folder_.Resolve(rel);
    if (NamesJournal(rel) || !IsFileLike(at) || sys::IsReadOnlyFileAt(at.Place)) return false;
    const std::string folder(FolderOf(at.Relative));
    const std::string backup = (folder.empty() ? "" : folder + "\\") + BackupName(token_, seq_ + 1);
    const sys::TResolved backupAt = folder_.Resolve(backup);
    Append(TOp::Aside, at.Relative, backup);
    // A rename in the same folder: deleting needs no room for a copy.
    if (!backupAt.ok() || !sys::MoveFileNoReplaceAt(at.Place, backupAt.Place)) {
        Mark(TOp::Failed, seq_);
        return false;
    }
    Point();
    return true;
}

std::string TRunJournal::TempBeside(const std::string& rel, const std::string& name) {
    const std::string folder(FolderOf(rel));
    return (folder.empty() ? "" : folder + "\\") + name;
}

void TRunJournal::BeforeTemp(const std::string& rel) {
    const sys::TResolved at = folder_.Resolve(rel);
    Append(TOp::Temp, at.ok() ? at.Relative : rel);
}

std::string TRunJournal::BeforeExtract(const std::string& rel, const std::string& tempName) {
    std::string backup = BeforeExtract(rel);
    // The temporary's record comes last, so undoing removes the temporary first, then the new
    // file, and then moves the backup back.
    BeforeTemp(TempBeside(rel, tempName));
    return backup;
}

std::string TRunJournal::BeforeExtract(const std::string& rel) {
    const sys::TResolved at = folder_.Resolve(rel);
    const std::string& path = at.Path;
    if (NamesJournal(rel)) {
        // Held without sharing: the write would find it in use.
        throw EFCreateError("Cannot create file \"" + path + "\". " + msg::FileInUse);
    }
    // As the folder holds it: the undo takes names exactly as recorded.
    const std::string onDisk = at.ok() ? at.Relative : rel;
    const std::string folder(FolderOf(onDisk));
    std::string backupPath;
    if (Exists(at)) {
        TReplacingFile::CheckReplaceable(at.Place);
        const std::string backup = (folder.empty() ? "" : folder + "\\") + BackupName(token_, seq_ + 1);
        const sys::TResolved backupAt = folder_.Resolve(backup);
        Append(TOp::Aside, onDisk, backup);
        backupPath = backupAt.Path;
        if (!backupAt.ok() || !sys::MoveFileNoReplaceAt(at.Place, backupAt.Place)) {
            const int code = backupAt.ok() ? LastOSError() : backupAt.Error;
            Mark(TOp::Failed, seq_);
            RaiseCreateError(path, code);
        }
        Point();
    }
    Append(TOp::Create, onDisk);
    return backupPath;
}

void TRunJournal::Commit() {
    Append(TOp::Commit, {});
    // Read back from the file as a recovery would: the run keeps no record in memory.
    const TJournalFile j(*file_, sys::ExpandFileName(file_->Path()));
    DropLeftovers(folder_, j, *file_, Step);
    file_.reset();
}

void TRunJournal::Rollback() {
    const TJournalFile j(*file_, sys::ExpandFileName(file_->Path()));
    const std::vector<std::string> refused = UndoAll(folder_, j, *file_, Step);
    file_.reset();
    if (!refused.empty()) throw Exception(refused.front());
}

TRecoveryReport RecoverGameFolder(const std::string& gameDir, const std::function<void()>& step) {
    // No folder holds no journal; "" + "\\" would name the root instead.
    if (gameDir.empty()) return {};
    sys::TConfinedFolder folder(gameDir);
    return RecoverGameFolder(folder, step);
}

TRecoveryReport RecoverGameFolder(sys::TConfinedFolder& folder, const std::function<void()>& step) {
    TRecoveryReport report;
    const std::string& gameDir = folder.Root();
    if (gameDir.empty()) return report;
    const sys::TPlace place = folder.Here(kFileName);
    const std::string shown = sys::ExpandFileName(place.Path());
    std::unique_ptr<TLockedFile> file;
    const TLockedFile::Result opened = TLockedFile::OpenExisting(place, file);
    switch (opened) {
    case TLockedFile::Result::Absent: return report;
    case TLockedFile::Result::Busy: throw EFolderBusy(BusyText(gameDir));
    default: break;
    }
    report.Found = true;
    // Someone else's file under the journal's name is never acted on, and
    // must not keep every later run out: it is renamed and named to the user.
    const bool plain = opened == TLockedFile::Result::Opened;
    if (!plain || !file->MadeByUs()) {
        const std::string aside = AsideName(NewToken());
        const bool moved = plain ? file->MoveTo(aside) : TLockedFile::MoveEntry(place, aside);
        const std::string why = plain ? texts::JournalNotOurs : texts::JournalNotPlain;
        if (!moved) throw EJournalError(texts::NotAJournal(shown, why));
        folder.Sync();
        report.SetAside = place.Sibling(aside).Path();
        report.Notes.push_back(texts::JournalSetAside(shown, why, report.SetAside));
        return report;
    }
    const TJournalFile j(*file, shown);
    report.Kind = j.Check().Head().Kind;
    const TExactNames exact(folder);
    if (j.Check().Committed()) {
        DropLeftovers(folder, j, *file, step);
        return report;
    }
    report.RolledBack = true;
    report.Notes = UndoAll(folder, j, *file, step);
    return report;
}
