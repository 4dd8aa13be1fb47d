/*
 * Extracts the members of later script lines to temporaries and hands each over when its line
 * runs. Fill names the running line and tops up the tickets, so it must come before Take, Drop or
 * DropAll, which act on that line. scanned_ keeps a line from being submitted twice, until DropAll
 * winds it back; off_ ends new submissions for good.
 */
#include "engine/LookAhead.h"

#include <algorithm>

#include "archive/ParallelExtract.h"
#include "archive/VelkoArkivo.h"
#include "engine/Journal.h"
#include "engine/ScriptCommands.h"
#include "platform/ReplacingFile.h"

TLookAhead::TLookAhead(TVelkoArkivo& arkivo, const std::vector<TCommandLine>& script,
                       const sys::TConfinedFolder& folder, TRunJournal& journal, unsigned threads)
    : arkivo_(arkivo), script_(script), folder_(folder), journal_(journal), threads_(std::max(threads, 1u)) {}

// Defined here because deleting through ahead_ needs the complete type, which the header only
// declares.
TLookAhead::~TLookAhead() = default;

int32_t TLookAhead::MemberOf(int line) const {
    const TCommandLine& l = script_[static_cast<size_t>(line)];
    if (!l.Row || !l.Row->Ahead || l.Members.size() != 1) return -1;
    const std::string_view target = WithoutLeadingSeparators(l.Target);
    if (target.empty() || !IsSafeScriptPath(l.Target) || journal::NamesJournal(target)) return -1;
    return l.Members.front();
}

void TLookAhead::Fill(int line) {
    line_ = line;
    scanned_ = std::max(scanned_, line);
    const size_t room = 2 * static_cast<size_t>(threads_);
    while (!off_ && tickets_.size() < room && scanned_ < static_cast<int>(script_.size())) {
        const int k = scanned_++;
        const int32_t index = MemberOf(k);
        if (index < 0) continue;
        const std::string name = TReplacingFile::NewTempName();
        sys::TResolved at;
        try {
            at = folder_.Resolve(name);
        } catch (const std::exception&) {
            // scanned_ has already passed this line, so it simply gets no ticket and extracts on
            // its own.
            continue;
        }
        if (!at.ok() || at.Kind != sys::TEntryKind::None) continue;
        if (!ahead_) ahead_ = arkivo_.ExtractAhead(threads_);
        if (!ahead_) {
            off_ = true;
            return;
        }
        // Written down before it exists, so that recovery after a kill removes it.
        try {
            journal_.BeforeTemp(name);
        } catch (const std::exception&) {
            off_ = true;  // the line's own records will meet the same disk
            return;
        }
        tickets_[k] = arkivo_.SubmitAhead(*ahead_, index, at.Place);
    }
}

std::unique_ptr<TStagedFile> TLookAhead::Take() {
    const auto it = tickets_.find(line_);
    if (it == tickets_.end()) return nullptr;
    const size_t ticket = it->second;
    tickets_.erase(it);
    try {
        std::unique_ptr<TStagedFile> file = ahead_->Take(ticket);
        ++Taken;
        return file;
    } catch (...) {
        // The error is swallowed on purpose: null makes the line extract by itself and meet any
        // error there.
        DropAll();
        return nullptr;
    }
}

void TLookAhead::Drop() {
    const auto it = tickets_.find(line_);
    if (it == tickets_.end()) return;
    ahead_->Drop(it->second);
    tickets_.erase(it);
}

void TLookAhead::DropAll() {
    ahead_.reset();
    tickets_.clear();
    scanned_ = line_ + 1;
}
