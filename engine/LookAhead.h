// The members of a script's upcoming extract lines, extracted on helper
// threads while the lines before them run, so that a script of many extract
// lines keeps more than one core busy. Each goes to a temporary at the top of
// the game folder, written down in the run's journal before it is created;
// its line resolves its target as it always does and renames the temporary
// into place. Nothing about the target is decided ahead, so lines before it
// (makedir, filemove, deletedir) act as they would alone: the top folder
// holds the journal for the whole run, so no temporary there can keep a
// folder that a line removes from being empty.
//
// Only lines of a command whose row allows it, whose source names exactly one member, go ahead (of several
// members of one name each is extracted in turn, errors included). Whatever
// fails ahead is not reported: everything ahead is dropped and the line
// extracts on its own, so it meets the package and the disk as it would
// without look-ahead, and raises what it would raise then.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ScriptCommands.h"
#include "platform/ConfinedFolder.h"

class TRunJournal;
class TStagedFile;
class TVelkoArkivo;
namespace arkivo {
class TExtractAhead;
}

class TLookAhead {
public:
    // threads: helper threads, 2 or more (with 1 there is no look-ahead).
    // At most two members per thread are ahead at once.
    // script: the run's lines, with their members; they outlive the look-ahead.
    TLookAhead(TVelkoArkivo& arkivo, const std::vector<TCommandLine>& script, const sys::TConfinedFolder& folder,
               TRunJournal& journal, unsigned threads);
    // Stops what is ahead and removes its temporaries.
    ~TLookAhead();
    TLookAhead(const TLookAhead&) = delete;
    TLookAhead& operator=(const TLookAhead&) = delete;

    // Line `line` runs next: the members of the extract lines from it on
    // are begun, as many as there is room for. The calls below are about it.
    void Fill(int line);
    // The line's member, written whole; null when it was not extracted
    // ahead, or failed (then nothing is ahead any more).
    std::unique_ptr<TStagedFile> Take();
    // The line does not use its member.
    void Drop();
    // The line extracts on its own: nothing may read the package or hold
    // disk space ahead meanwhile. Later lines go ahead again.
    void DropAll();

    // Lines that took a member extracted ahead.
    unsigned Taken = 0;

private:
    TVelkoArkivo& arkivo_;
    const std::vector<TCommandLine>& script_;
    const sys::TConfinedFolder& folder_;
    TRunJournal& journal_;
    unsigned threads_;
    std::unique_ptr<arkivo::TExtractAhead> ahead_;
    std::map<int, size_t> tickets_;  // line -> ticket, for the members ahead
    int line_ = 0;                   // the line that runs
    int scanned_ = 0;                // lines before this one were looked at
    bool off_ = false;               // the journal refused a record: none goes ahead

    // The one member line `line` extracts ahead, or -1.
    int32_t MemberOf(int line) const;
};
