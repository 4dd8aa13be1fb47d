// The rollback journal of an install or removal run. Before each change to
// the game folder the run appends a record of it to a file of its own in that
// folder and flushes it to the disk; files that a line deletes or replaces are
// renamed aside to backups in their own folder, never copied. A finished run
// drops the backups and the journal; a failed one undoes its records in
// reverse order. A run that was killed leaves the journal, and the next start
// on that folder undoes it (RecoverGameFolder). The journal file doubles as
// the folder's lock: it is held without sharing for the whole run.
//
// The folder may be written by others, so a journal is trusted only when it
// is a plain file made by our user that no one else may write, parses whole
// and names only safe paths inside the folder; recovery then renames and
// deletes only what a record names: backups and temporaries by their own
// name forms, files and folders the run said it was about to create.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/Errors.h"

class TLockedFile;

// Another run holds the game folder.
class EFolderBusy : public Exception {
    using Exception::Exception;
};
// A journal that is damaged or not ours: nothing is undone and it stays.
class EJournalError : public Exception {
    using Exception::Exception;
};

namespace journal {

inline constexpr const char* kFileName = ".velko-journal";

// A journal is read a chunk at a time, never whole, and keeps three bits of
// each record in memory: a run may write at most half of MaxRecords (room
// for a mark of each), and a reader refuses more. Tests lower them.
struct TLimits {
    size_t ReadChunk = 1u << 20;
    int MaxRecords = 1 << 25;
};
extern TLimits Limits;
// No record line is longer than this (two paths longer than any the system takes, escaped).
inline constexpr size_t kMaxLine = 4u << 20;

enum class TRunKind { Install, Removal };

// One record: the change it announces, with paths relative to the game folder
// as the folder holds them (each name in its letter case on disk), which
// recovery takes exactly as written.
enum class TOp : char {
    MakeDir = 'D',    // A: a folder about to be created
    RemoveDir = 'R',  // A: an empty folder about to be removed
    Create = 'N',     // A: a file about to be created where none is
    Temp = 'T',       // A: a temporary about to be created
    Aside = 'B',      // A: a file about to be renamed to the backup B beside it
    Move = 'M',       // A: a file about to be moved to B (never replacing)
    Relocate = 'K',   // A: a backup about to move to B in the game folder, so its folder can go
    Failed = 'F',     // Ref: the record whose change did not happen
    Undone = 'U',     // Ref: the record whose change was undone
    Commit = 'C',     // the run finished: backups and journal go
};

struct TRecord {
    int Seq = 0;
    TOp Op = TOp::Commit;
    std::string A, B;
    int Ref = 0;
};

struct TJournalText {
    TRunKind Kind = TRunKind::Install;
    std::string Token;  // 8 lower-case hex digits, part of every backup name
    std::vector<TRecord> Records;
    bool HasHeader = false;  // false: the run died before its first record
};

// The text forms, one line each, with a CRC-32 at its end.
std::string HeaderLine(TRunKind kind, const std::string& token);
std::string RecordLine(const TRecord& r);
// Parses and validates a whole journal. A last line cut short (no line break,
// or a wrong check sum) is a record that never reached the disk and is left
// out. Anything else that is not as this writer makes it throws
// EJournalError naming `fileName` and what is wrong.
TJournalText ParseJournal(std::string_view bytes, const std::string& fileName);

// The backup name of record `seq`: a short name of its own form.
std::string BackupName(const std::string& token, int seq);
bool IsBackupName(std::string_view name, const std::string& token);
// Whether a temporary's name is of the form the file writer gives them.
bool IsTemporaryName(std::string_view name);
// Whether a script path names the journal itself (letter case ignored).
bool NamesJournal(std::string_view rel);

}  // namespace journal

// One run's journal, open and locked from construction to Commit or Rollback.
// Destroyed without either, it stays on the disk as a killed run's would.
class TRunJournal {
public:
    // Takes the folder: EFolderBusy when another run holds it; EJournalError
    // when an earlier run's journal is still there (recover it first); the
    // creation error otherwise.
    // Not durable: nothing is flushed to the disk (trial runs in a scratch folder).
    TRunJournal(const std::string& gameDir, journal::TRunKind kind, bool durable = true);
    // The same in a folder opened already (its name is not looked up again).
    TRunJournal(const sys::TConfinedFolder& folder, journal::TRunKind kind, bool durable = true);
    ~TRunJournal();
    TRunJournal(const TRunJournal&) = delete;
    TRunJournal& operator=(const TRunJournal&) = delete;

    // The script's file commands, journaled; each reports whether the change
    // was made, as the plain command would (failures stay silent). `rel`
    // paths have passed the script path check and name every entry as the
    // folder holds it (TResolved::Relative): they are taken exactly, so one
    // whose entry is gone never stands for a sibling in other letters.
    [[nodiscard]] bool MakeDir(const std::string& rel);
    [[nodiscard]] bool RemoveDir(const std::string& rel);
    [[nodiscard]] bool Move(const std::string& from, const std::string& to);
    [[nodiscard]] bool Delete(const std::string& rel);
    // Before a member is extracted to `rel`: a file there is renamed aside
    // (the errors the extraction would raise for it are raised here), and
    // the new file is journaled. Returns the backup's path, "" when there
    // was no file.
    std::string BeforeExtract(const std::string& rel);
    // The same, and the temporary tempName beside `rel`.
    std::string BeforeExtract(const std::string& rel, const std::string& tempName);
    // Before the temporary `rel` (a name of TReplacingFile's form) is created.
    void BeforeTemp(const std::string& rel);
    // The place of the temporary `name` beside `rel`.
    static std::string TempBeside(const std::string& rel, const std::string& name);

    // The run finished: its backups and the journal are removed.
    void Commit();
    // Undoes every change in reverse order and removes the journal. Throws
    // the first failure; what could not be undone then stays journaled. An
    // undo refused because a link now stands in its way is left out, and
    // after all the others it is thrown, the journal gone.
    void Rollback();

    // Called at each point where a killed process would leave the folder in
    // a new state (after a record, after a change); tests stop runs there.
    std::function<void()> Step;

private:
    void Append(journal::TOp op, const std::string& a, const std::string& b = {}, int ref = 0);
    void Mark(journal::TOp op, int ref);
    void Point() {
        if (Step) Step();
    }

    std::string gameDir_;
    // Every change is made through this open folder, never through a link below it.
    sys::TConfinedFolder folder_;
    std::string token_;
    std::unique_ptr<TLockedFile> file_;
    // The backups of files this run renamed aside, which a folder it removes
    // must not keep; by their folder, so that a removal of many files and
    // folders looks only at each folder's own.
    std::unordered_map<std::string, std::vector<std::string>> backups_;
    int seq_ = 0;
};

struct TRecoveryReport {
    bool Found = false;       // the folder held a journal
    bool RolledBack = false;  // it was an unfinished run's, now undone
    journal::TRunKind Kind = journal::TRunKind::Install;
    // A file under the journal's name that is not ours (another user's, one
    // others may write, a link, a folder): renamed to this path, not acted on.
    std::string SetAside;
    // What the user must be told: the file set aside, or the undos refused
    // because a name they would act on is now a link (the rest is undone).
    std::vector<std::string> Notes;
};

// What a start on a game folder does first: a journal of an unfinished run
// is rolled back (a finished one's leftovers removed), with `step` called as
// TRunJournal::Step; a journal that is not ours is set aside. EFolderBusy
// while a run holds the folder; EJournalError for a journal that is damaged
// (or not ours and cannot be renamed); the first failure of an undo
// otherwise (the journal then stays, and the next start tries again).
TRecoveryReport RecoverGameFolder(const std::string& gameDir, const std::function<void()>& step = {});
// The same in a folder opened already.
TRecoveryReport RecoverGameFolder(sys::TConfinedFolder& folder, const std::function<void()>& step = {});
