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
constexpr const char* kVersion = "1";

std::string Hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

uint32_t Crc(std::string_view s) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string Escape(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string Sealed(const std::string& text) { return text + " " + Hex8(Crc(text)) + "\n"; }

bool IsLowerHex(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool ParseCount(std::string_view s, int& out) {
    if (s.empty() || s.size() > 9 || s[0] == '0') return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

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

// Two script folder texts that name one folder: separators of either kind,
// empty steps ignored; letter case too where the file system ignores it.
bool SameFolder(std::string_view a, std::string_view b) {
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
    if (sys::FileNamesIgnoreCase()) return SameText(norm(a), norm(b));
    return norm(a) == norm(b);
}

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

std::string BackupName(const std::string& token, int seq) { return ".velko-" + token + "-" + std::to_string(seq); }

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

TJournalText ParseJournal(std::string_view bytes, const std::string& fileName) {
    auto fail = [&](const std::string& why) -> EJournalError {
        return EJournalError(texts::NotAJournal(fileName, why));
    };
    TJournalText j;
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) break;  // cut short: it never reached the disk whole
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    auto sealedText = [](std::string_view line, std::string_view& text) {
        if (line.size() < 10 || line[line.size() - 9] != ' ') return false;
        text = line.substr(0, line.size() - 9);
        return Hex8(Crc(text)) == line.substr(line.size() - 8);
    };
    std::set<int> commands, marked;
    bool committed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view text;
        if (!sealedText(lines[i], text)) {
            if (i + 1 == lines.size()) break;
            throw fail(texts::JournalLineDamaged(i + 1));
        }
        const std::vector<std::string_view> f = Fields(text);
        if (i == 0) {
            if (f.size() != 4 || f[0] != kMagic || f[1] != kVersion || (f[2] != "install" && f[2] != "removal") ||
                f[3].size() != 8 || !IsLowerHex(f[3]))
                throw fail(texts::JournalNoHeader);
            j.HasHeader = true;
            j.Kind = f[2] == "install" ? TRunKind::Install : TRunKind::Removal;
            j.Token = std::string(f[3]);
            continue;
        }
        const std::string where = texts::JournalRecord(i);
        TRecord r;
        if (f.size() < 2 || !ParseCount(f[0], r.Seq) || r.Seq != static_cast<int>(i) || f[1].size() != 1)
            throw fail(where + texts::RecordOutOfOrder);
        if (committed) throw fail(where + texts::RecordAfterEnd);
        r.Op = static_cast<TOp>(f[1][0]);
        auto path = [&](std::string_view field, std::string& out) {
            // Records hold paths without leading separators; one with them was not written here.
            if (!Unescape(field, out) || !IsSafeScriptPath(out) || WithoutLeadingSeparators(out) != out ||
                NamesJournal(out))
                throw fail(where + texts::RecordOutsideGame);
        };
        switch (r.Op) {
        case TOp::MakeDir:
        case TOp::RemoveDir:
        case TOp::Create:
        case TOp::Temp:
            if (f.size() != 3) throw fail(where + texts::RecordMalformed);
            path(f[2], r.A);
            if (r.Op == TOp::Temp && !IsTemporaryName(NameOf(r.A))) throw fail(where + texts::RecordNoTemporary);
            commands.insert(r.Seq);
            break;
        case TOp::Aside:
        case TOp::Move:
        case TOp::Relocate:
            if (f.size() != 4) throw fail(where + texts::RecordMalformed);
            path(f[2], r.A);
            path(f[3], r.B);
            if (r.Op == TOp::Aside && (FolderOf(r.A) != FolderOf(r.B) || !IsBackupName(NameOf(r.B), j.Token)))
                throw fail(where + texts::RecordNoBackup);
            if (r.Op == TOp::Relocate &&
                (!IsBackupName(NameOf(r.A), j.Token) || r.B != NameOf(r.B) || !IsBackupName(r.B, j.Token)))
                throw fail(where + texts::RecordNoBackup);
            commands.insert(r.Seq);
            break;
        case TOp::Failed:
        case TOp::Undone:
            if (f.size() != 3 || !ParseCount(f[2], r.Ref) || !commands.count(r.Ref) || !marked.insert(r.Ref).second)
                throw fail(where + texts::RecordNoEntry);
            break;
        case TOp::Commit:
            if (f.size() != 2) throw fail(where + texts::RecordMalformed);
            committed = true;
            break;
        default: throw fail(where + texts::RecordUnknown);
        }
        j.Records.push_back(std::move(r));
    }
    return j;
}

}  // namespace journal

using namespace journal;

namespace {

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

// The records still to undo, latest first.
std::vector<TRecord> Pending(const std::vector<TRecord>& records) {
    std::set<int> settled;
    for (const TRecord& r : records)
        if (r.Op == TOp::Failed || r.Op == TOp::Undone) settled.insert(r.Ref);
    std::vector<TRecord> out;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->Op != TOp::Failed && it->Op != TOp::Undone && it->Op != TOp::Commit && !settled.count(it->Seq))
            out.push_back(*it);
    return out;
}

bool Committed(const std::vector<TRecord>& records) { return !records.empty() && records.back().Op == TOp::Commit; }

// After the end of a run: its backups and temporaries go, then the journal.
void DropLeftovers(const sys::TConfinedFolder& f, const std::vector<TRecord>& records, TLockedFile& file,
                   const std::function<void()>& step) {
    std::set<int> failed;
    for (const TRecord& r : records)
        if (r.Op == TOp::Failed) failed.insert(r.Ref);
    for (const TRecord& r : records) {
        if (failed.count(r.Seq)) continue;
        std::string leftover;
        if (r.Op == TOp::Aside || r.Op == TOp::Relocate) leftover = r.B;
        if (r.Op == TOp::Temp) leftover = r.A;
        if (leftover.empty()) continue;
        const sys::TResolved at = f.Resolve(leftover);
        if (!Exists(at) || IsFolder(at)) continue;
        // A leftover that will not go stays harmless: it is no game file.
        (void)sys::RemoveFileAt(at.Place);
        if (step) step();
    }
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
        for (const std::string& name : sys::detail::SplitRelative(rel))
            out += (out.empty() ? "" : "\\") + FoldCase(name);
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

// Undoes the pending records, marking each as it goes; the journal goes when
// all are. An undo refused at a link is marked as settled and given back,
// the others still done.
std::vector<std::string> UndoAll(const std::string& gameDir, const sys::TConfinedFolder& f,
                                 std::vector<TRecord>& records, int& seq, TLockedFile& file,
                                 const std::function<void()>& step) {
    std::string firstFailure;
    std::vector<std::string> refused;
    bool marksWritten = true;
    TMarkBatch batch;
    for (const TRecord& r : Pending(records)) {
        const int ref = r.Seq;
        batch.Before(file, r);
        TUndo u = Undo(f, r);
        // A folder the run made keeps what a refused undo left in it.
        if (u.Result == TUndo::Failed && r.Op == TOp::MakeDir && !refused.empty())
            u = {TUndo::Refused, "it still holds what could not be restored"};
        if (u.Result == TUndo::Failed) {
            if (firstFailure.empty()) firstFailure = UndoFailure(f, r, LastOSError());
            continue;
        }
        if (u.Result == TUndo::Refused) {
            std::string note = UndoRefusal(f, r, u.Reason);
            if (std::find(refused.begin(), refused.end(), note) == refused.end()) refused.push_back(std::move(note));
        }
        if (step) step();
        TRecord mark{++seq, TOp::Undone, {}, {}, ref};
        // A full disk may refuse the mark; undoing goes on, since each undo
        // may be repeated once, and the journal goes at the end.
        if (marksWritten) {
            try {
                file.Append(RecordLine(mark), false);
                records.push_back(mark);
                batch.Written(r);
            } catch (const EWriteError&) {
                marksWritten = false;
                --seq;
            }
        }
        if (step) step();
    }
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
    : gameDir_(folder.Root()),
      folder_(folder, sys::TConfinedFolder::TSameFolder{}),
      token_(NewToken()),
      durable_(durable) {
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
    file_->Durable = durable_;
    try {
        file_->Append(HeaderLine(kind, token_));
        // The journal's own name must be on the disk before anything it describes.
        if (durable_) folder_.Sync();
    } catch (...) {
        file_->Remove();
        file_.reset();
        throw;
    }
}

TRunJournal::~TRunJournal() = default;

void TRunJournal::Append(TOp op, const std::string& a, const std::string& b, int ref) {
    TRecord r{++seq_, op, a, b, ref};
    try {
        file_->Append(RecordLine(r));
    } catch (...) {
        --seq_;
        throw;
    }
    records_.push_back(std::move(r));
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
    std::vector<std::string> inside;
    for (const TRecord& r : records_)
        if (r.Op == TOp::Aside && SameFolder(FolderOf(r.B), at.Relative)) inside.push_back(r.B);
    for (const std::string& backup : inside) {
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
    TRecord r{++seq_, TOp::Commit, {}, {}, 0};
    file_->Append(RecordLine(r));
    records_.push_back(r);
    Point();
    DropLeftovers(folder_, records_, *file_, Step);
    file_.reset();
}

void TRunJournal::Rollback() {
    const std::vector<std::string> refused = UndoAll(gameDir_, folder_, records_, seq_, *file_, Step);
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
    std::string bytes;
    try {
        bytes = file->ReadAll(kMaxBytes);
    } catch (const EReadError&) {
        throw EJournalError(texts::NotAJournal(shown, texts::JournalTooLarge));
    }
    TJournalText j = ParseJournal(bytes, shown);
    report.Kind = j.Kind;
    int seq = static_cast<int>(j.Records.size());
    const TExactNames exact(folder);
    if (Committed(j.Records)) {
        DropLeftovers(folder, j.Records, *file, step);
        return report;
    }
    report.RolledBack = true;
    report.Notes = UndoAll(gameDir, folder, j.Records, seq, *file, step);
    return report;
}
