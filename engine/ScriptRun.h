// One run of the install (with its cancel script) or the removal script on a
// game folder, made for that run alone from the loaded package, the folder
// (opened once: every line's paths are found from it) and a view. It owns
// what lives as long as the run: the journal, the look-ahead, the files the
// install writes and the recorded files a removal must leave; it keeps no
// flag of the wizard's and learns of a cancel request from the view.
//
// Every change to the folder is journaled (Journal.h): an error puts the
// folder back before it passes on, and a run killed half-way is put back by
// the next RecoverGameFolder. An install that ran to its end records what its
// lines wrote (InstallRecord.h); a removal leaves every recorded file that has
// changed since (no filedelete, extract over it or filemove from it) and
// removes the record at its end.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/InstallRecord.h"
#include "engine/Journal.h"
#include "engine/RunNames.h"
#include "engine/RunView.h"
#include "engine/ScriptCommands.h"
#include "platform/ConfinedFolder.h"
#include "platform/StringList.h"

class TLookAhead;
class TStagedFile;
class TVelko;
class TVelkoArkivo;
struct TVelkoArkivoInfo;

// Every line of a script parsed, a line whose source is a member with the
// index of every member of that name (as far as the index counts them), in
// archive order.
std::vector<TCommandLine> ParseScript(const TStringList& script, const TVelkoArkivoInfo& package);

struct TRunOptions {
    // How many threads the members of coming extract lines are extracted on
    // while the lines before them run: 0 one per processor, 1 none (each line
    // extracts in its turn). The results are the same.
    unsigned ExtractThreads = 0;
    // Called at every point where a killed run would leave the folder in a
    // new state (tests stop the process there).
    std::function<void()> JournalStep;
    // false for trial runs in a scratch folder: the journal is kept but never
    // flushed to the disk, which costs most of a run of small files.
    bool DurableJournal = true;
};

struct TRunOutcome {
    // The script ran to its end (after a cancel: the cancel script did).
    bool Finished = false;
    // The install switched to its cancel script.
    bool Cancelled = false;
    // After an error: the folder was put back as it was before the run; else
    // RestoreError says why not ("" when the run had changed nothing yet).
    bool RolledBack = false;
    std::string RestoreError;
    // After a removal: the files it left because they were no longer what the
    // install wrote (a game update replaced them), as the install record names them.
    std::vector<std::string> KeptFiles;
    // After a removal: the originals it could not put back, because such a
    // file has another content there now, as the script names them. (An
    // original that is the same as the file there now is removed.)
    std::vector<std::string> LeftOriginals;
    // Lines that took a member extracted ahead.
    unsigned ExtractedAhead = 0;
};

class TScriptRun {
public:
    // folder: the game folder, opened already; it must outlive the run.
    TScriptRun(TVelko& package, const sys::TConfinedFolder& folder, TRunView& view, TRunOptions options = {});
    // Opens gameDir once for the run ("" is no folder: every path line is refused).
    TScriptRun(TVelko& package, const std::string& gameDir, TRunView& view, TRunOptions options = {});
    ~TScriptRun();
    TScriptRun(const TScriptRun&) = delete;
    TScriptRun& operator=(const TScriptRun&) = delete;

    // The view's bar goes 0..N-1, one step per line, and its ProcessMessages
    // is called after every line. The install asks the view before every
    // line whether to cancel and then runs the cancel script instead of the
    // rest; a removal never stops. An error of a line (extract's create or
    // read error) puts the folder back and passes on, with Outcome() telling
    // how far the run came. EFolderBusy while another run holds the folder,
    // EJournalError while an interrupted run's journal is there. A script
    // without lines runs nothing and finishes.
    const TRunOutcome& Install();
    // Reads "forigo.txt" of <folder>\<uninstallfile> (by its byte-order mark,
    // else ANSI) and closes that archive before the first line runs.
    const TRunOutcome& Uninstall();
    const TRunOutcome& Outcome() const { return outcome_; }

private:
    friend class TLineRun;
    TVelko& velko_;
    std::unique_ptr<sys::TConfinedFolder> ownFolder_;
    const sys::TConfinedFolder& folder_;
    TRunView& view_;
    TRunOptions options_;
    TRunOutcome outcome_;
    std::unique_ptr<TRunJournal> journal_;  // while the run goes on; none without a folder
    std::vector<TCommandLine> lines_;       // of the script that runs
    std::unique_ptr<TLookAhead> ahead_;     // of the script that runs, if any
    bool recording_ = false;                // the install's lines are recorded
    bool removal_ = false;                  // the removal script runs
    std::vector<std::string> written_;      // the install's written files
    std::vector<TKnownDigest> known_;       // digests of some of them, as written
    std::vector<std::string> changed_;      // the removal's changed recorded files
    TRunNames names_;                       // bound to the folder as it was when the run began

    // Runs `body` under a new journal: committed when it returns, rolled back
    // when it throws.
    void Journaled(journal::TRunKind kind, const std::function<void()>& body);
    // Stops what is extracted ahead (its temporaries go) and counts what it gave.
    void StopAhead();
    // Walks lines as every run does; with cancelTest, the install's test
    // before each line: true when it left at once for a cancel.
    bool RunScript(const TStringList& script, bool cancelTest);
    void RunLine(const TCommandLine& line);
    bool Kept(const std::string& file);
    // Binds the names the scripts' lines use (RunNames.h), before any change.
    void BindNames(const std::vector<const TStringList*>& scripts);
    // Writes the install record at the end of an install, journaled.
    void RecordInstall();
    // The recorded files that changed since the install, read before a removal.
    void FindChangedFiles();
    TStringList ReadRemovalScript() const;
};

// What a command's handler (ScriptCommands.cpp) acts through, for one line.
class TLineRun {
public:
    TLineRun(TScriptRun& run, const TCommandLine& line);
    const TCommandLine& Line;
    TRunView& View;
    TVelkoArkivo& Package;
    TRunJournal* Journal;  // null without a game folder
    const sys::TConfinedFolder& Folder;

    // Where a script's text lies below the game folder; nothing when the text
    // is refused, which a non-empty text reports to the view.
    std::optional<sys::TResolved> Place(const std::string& text) const;
    // True when a removal must leave this script name alone (and notes it).
    bool Kept(const std::string& file);
    // Whether the install record names this file and it has changed since.
    bool ChangedSinceInstall(const std::string& file) const;
    // A removal leaves this original where it is (and names it).
    void LeftOriginal(const std::string& file);
    // The install wrote this file (for the install record); `known`, when
    // given, is its digest as written, so the record need not hash it again.
    void Wrote(const std::string& file, const TKnownDigest* known = nullptr);
    // The line's member extracted ahead, or null; the line does not use it;
    // the line extracts on its own.
    std::unique_ptr<TStagedFile> TakeAhead();
    void DropAhead();
    void DropAllAhead();
    // In a removal, the uninstall archive, open for this line (it is closed
    // again before the next, which may delete it); null in an install.
    std::unique_ptr<TVelkoArkivo> UninstallArchive() const;

private:
    TScriptRun& run_;
};
