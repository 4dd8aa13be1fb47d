// The rollback journal: its text form and what a reader refuses, a run's
// changes undone after an error and after a kill at every point of the run or
// of an earlier recovery, the folder lock, and journals planted by others.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Journal.h"
#include "platform/FileSystem.h"
#include "platform/LockedFile.h"
#include "platform/ReplacingFile.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <unistd.h>
#endif

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using journal::TOp;
using journal::TRecord;
using journal::TRunKind;

namespace {

// What a killed process leaves: the stack unwinds no further than this.
struct Killed {};

// ---- Text form ----

std::string Journal(const std::vector<TRecord>& records, const std::string& token = "0123abcd") {
    // The token ties backups to their run: in .velko-0123abcd-4 it is followed by the number of
    // the record that made the backup.
    std::string text = journal::HeaderLine(TRunKind::Install, token);
    for (const TRecord& r : records) text += journal::RecordLine(r);
    return text;
}

TEST(JournalText, RecordsReadBackAsWritten) {
    const std::vector<TRecord> records = {
        {1, TOp::MakeDir, "neu", {}, 0},
        {2, TOp::Create, "neu\\kun spaco %\t.txt", {}, 0},
        {3, TOp::Temp, "neu\\.velko-0a1b2c3d4e", {}, 0},
        {4, TOp::Aside, "sub/ĉu.txt", "sub/.velko-0123abcd-4", 0},
        {5, TOp::Move, "a.txt", "b\\a.txt", 0},
        {6, TOp::RemoveDir, "malplena", {}, 0},
        {7, TOp::Failed, {}, {}, 6},
        {8, TOp::Undone, {}, {}, 5},
        {9, TOp::Commit, {}, {}, 0},
    };
    const journal::TJournalText j = journal::ParseJournal(Journal(records), "j");
    EXPECT_TRUE(j.HasHeader);
    EXPECT_EQ(j.Token, "0123abcd");
    ASSERT_EQ(j.Records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(j.Records[i].Seq, records[i].Seq);
        EXPECT_EQ(j.Records[i].Op, records[i].Op);
        EXPECT_EQ(j.Records[i].A, records[i].A);
        EXPECT_EQ(j.Records[i].B, records[i].B);
        EXPECT_EQ(j.Records[i].Ref, records[i].Ref);
    }
    // One line per record: names with blanks and line breaks are escaped.
    const std::string text = Journal(records);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

TEST(JournalText, ALastLineCutShortNeverHappened) {
    const std::string whole = Journal({{1, TOp::MakeDir, "a", {}, 0}, {2, TOp::MakeDir, "b", {}, 0}});
    // The first cut takes off only the final line end, and the last one leaves just the header and
    // the first record. The search starts at size - 2 to pass over the final line end.
    for (size_t cut = whole.size() - 1; cut > whole.rfind('\n', whole.size() - 2); --cut) {
        SCOPED_TRACE(cut);
        const journal::TJournalText j = journal::ParseJournal(whole.substr(0, cut), "j");
        ASSERT_EQ(j.Records.size(), 1u);
        EXPECT_EQ(j.Records[0].A, "a");
    }
    // The same for a last line whose check sum is wrong.
    std::string bad = whole;
    // Counted from the end there are a line end, eight digits, a blank and the name b, so byte 12
    // lies in the last line but before its check sum. The text changes, and the sum no longer fits
    // it.
    bad[bad.size() - 12] = 'x';
    EXPECT_EQ(journal::ParseJournal(bad, "j").Records.size(), 1u);
    // An empty journal, or one cut inside its header, is of a run that changed nothing.
    EXPECT_FALSE(journal::ParseJournal("", "j").HasHeader);
    EXPECT_FALSE(journal::ParseJournal(whole.substr(0, 10), "j").HasHeader);
}

TEST(JournalText, RefusesWhatThisWriterNeverMakes) {
    const std::string header = journal::HeaderLine(TRunKind::Removal, "0123abcd");
    const TRecord ok{1, TOp::MakeDir, "a", {}, 0};
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"no header", journal::RecordLine(ok) + journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"another version",
         "VELKO-JOURNAL 2 install 0123abcd 00000000\n" + journal::RecordLine(ok) + journal::RecordLine(ok)},
        {"a damaged line before the last",
         header + "1 D a 00000000\n" + journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a gap in the numbers", header + journal::RecordLine({2, TOp::MakeDir, "a", {}, 0}) + journal::RecordLine(ok)},
        {"a path up and out", header + journal::RecordLine({1, TOp::Create, "..\\x", {}, 0}) +
                                  journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"an absolute path", header + journal::RecordLine({1, TOp::Create, "/etc/passwd", {}, 0}) +
                                 journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a drive", header + journal::RecordLine({1, TOp::Create, "C:\\x", {}, 0}) +
                        journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"the journal itself", header + journal::RecordLine({1, TOp::Create, ".VELKO-journal", {}, 0}) +
                                   journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a backup of another name", header + journal::RecordLine({1, TOp::Aside, "a.txt", "b.txt", 0}) +
                                         journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a backup of another run", header + journal::RecordLine({1, TOp::Aside, "a.txt", ".velko-99999999-1", 0}) +
                                        journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a backup in another folder", header +
                                           journal::RecordLine({1, TOp::Aside, "a.txt", "s\\.velko-0123abcd-1", 0}) +
                                           journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a temporary of another form", header + journal::RecordLine({1, TOp::Temp, "stelvojo.exe", {}, 0}) +
                                            journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"a mark for no record", header + journal::RecordLine({1, TOp::Undone, {}, {}, 7}) +
                                     journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
        {"two marks for one record",
         header + journal::RecordLine(ok) + journal::RecordLine({2, TOp::Undone, {}, {}, 1}) +
             journal::RecordLine({3, TOp::Failed, {}, {}, 1}) + journal::RecordLine({4, TOp::MakeDir, "b", {}, 0})},
        {"a record after the end", header + journal::RecordLine({1, TOp::Commit, {}, {}, 0}) +
                                       journal::RecordLine({2, TOp::MakeDir, "b", {}, 0}) +
                                       journal::RecordLine({3, TOp::MakeDir, "c", {}, 0})},
        {"an unknown kind",
         header + "1 Z a " + std::string(8, '0') + "\n" + journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            journal::ParseJournal(c.text, "/ludo/.velko-journal");
            ADD_FAILURE() << "accepted";
        } catch (const EJournalError& e) {
            EXPECT_NE(std::string(e.what()).find("\"/ludo/.velko-journal\""), std::string::npos) << e.what();
        }
    }
}

// ---- Runs, errors and kills ----

// A game folder with a file of every kind a run touches.
class JournalRun : public testing::Test {
protected:
    TempDir dir;
    std::string game = dir / "ludo";
    // This is the tree that every undone run must lead back to. It is taken once, so a test may
    // empty the folder and call Populate again and still compare against it.
    Tree before;

    void SetUp() override {
        // Chunks shorter than most lines: every read of a journal here spans
        // several, and lines are cut at every place by their edges.
        journal::Limits.ReadChunk = 37;
        Populate();
        before = SnapshotTree(game);
    }
    void TearDown() override { journal::Limits = {}; }
    void Populate() {
        dir.Write("ludo/a.txt", Noise(3000, 1));
        dir.Write("ludo/sub/b.txt", Noise(100, 2));
        dir.Write("ludo/c.txt", "c");
        dir.Write("ludo/sub2/d.txt", "d");
        dir.Write("ludo/ro.txt", "read-only");
        fs::create_directories(game + "/malplena");
        fs::create_directories(game + "/jam");
#ifdef _WIN32
        SetReadOnly(game + "\\ro.txt");
#else
        ::chmod((game + "/ro.txt").c_str(), 0444);
#endif
    }
#ifdef _WIN32
    static void SetReadOnly(const std::string& p) {
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
#endif

    // Writes a file the way an extraction does: a temporary, then renamed into place.
    static void WriteThrough(TRunJournal& j, const std::string& game, const std::string& rel,
                             const std::string& bytes) {
        const std::string target = game + "/" + rel;
        const std::string tempName = TReplacingFile::NewTempName();
        const std::string temp = sys::ExtractFileDir(target) + "/" + tempName;
        j.BeforeExtract(rel, tempName);
        std::ofstream(sys::NativePath(temp), std::ios::binary) << bytes;
        if (j.Step) j.Step();
        ASSERT_TRUE(sys::ReplaceFileWith(temp, target));
        if (j.Step) j.Step();
    }

    // Every kind of change, and the refusals that must leave no record.
    void Changes(TRunJournal& j) {
        EXPECT_TRUE(j.MakeDir("neu"));
        WriteThrough(j, game, "neu\\x.txt", "new x");
        WriteThrough(j, game, "a.txt", "new a");
        EXPECT_TRUE(j.Move("sub\\b.txt", "neu\\b.txt"));
        EXPECT_TRUE(j.Delete("c.txt"));
        EXPECT_TRUE(j.RemoveDir("malplena"));
        EXPECT_FALSE(j.MakeDir("jam"));               // there already: not ours to remove later
        EXPECT_FALSE(j.Delete("ro.txt"));             // read-only
        EXPECT_FALSE(j.Move("mankas", "neu\\m"));     // no source
        EXPECT_FALSE(j.Move("neu\\x.txt", "a.txt"));  // never replaces
        EXPECT_FALSE(j.RemoveDir("sub\\nenio"));
        EXPECT_FALSE(j.Delete(".velko-journal"));
        WriteThrough(j, game, "a.txt", "newer a");  // replaces a file of this run
        EXPECT_TRUE(j.Move("neu\\x.txt", "x.txt"));
        EXPECT_TRUE(j.Delete("sub2\\d.txt"));
        EXPECT_TRUE(j.RemoveDir("sub2/"));  // its backup moves out of the way
        EXPECT_TRUE(j.RemoveDir("sub"));
    }

    // The expected tree is derived from the one before the run. The refused changes leave no trace
    // in it, so ro.txt and jam stay as they were, and a.txt holds the second of its two new texts.
    Tree After() const {
        Tree t = before;
        t.erase("sub/b.txt");
        t.erase("sub");
        t.erase("c.txt");
        t.erase("sub2/d.txt");
        t.erase("sub2");
        t.erase("malplena");
        t["neu"] = "<dir>";
        t["neu/b.txt"] = before.at("sub/b.txt");
        t["x.txt"] = "new x";
        t["a.txt"] = "newer a";
        return t;
    }

    // The number of points a whole run passes, and a run killed at point `at`.
    static std::function<void()> KillAt(int at, int& count) {
        return [at, &count] {
            if (++count == at) throw Killed{};
        };
    }
    int Points() {
        int count = 0;
        {
            TRunJournal j(game, TRunKind::Install);
            j.Step = [&count] { ++count; };
            Changes(j);
        }
        RecoverGameFolder(game);
        EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
        return count;
    }
    // Runs the changes and dies at point `at` (before the commit when past the end).
    void RunKilledAt(int at) {
        int count = 0;
        try {
            TRunJournal j(game, TRunKind::Install);
            j.Step = KillAt(at, count);
            Changes(j);
        } catch (const Killed&) {}
    }
};

TEST_F(JournalRun, CommitKeepsTheChangesAndDropsBackupsAndJournal) {
    {
        TRunJournal j(game, TRunKind::Install);
        Changes(j);
        j.Commit();
    }
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), After()), "");
    // A commit leaves no journal behind, so there is nothing to recover.
    const TRecoveryReport r = RecoverGameFolder(game);
    EXPECT_FALSE(r.Found);
}

TEST_F(JournalRun, RollbackAfterAnErrorRestoresEveryFile) {
    {
        TRunJournal j(game, TRunKind::Install);
        Changes(j);
        j.Rollback();
    }
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((game + "/ro.txt").c_str(), &st), 0);
    // The refused deletion must not have changed the mode that Populate set.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
#endif
}

TEST_F(JournalRun, KilledAtAnyPointTheNextStartRestoresTheFolder) {
    const int points = Points();
    // If the hook were no longer called, the loop below would shrink to almost nothing and still
    // pass.
    ASSERT_GT(points, 20);
    // The extra round at points + 1 is never killed: all changes are made, but the run ends
    // without a commit.
    for (int at = 1; at <= points + 1; ++at) {
        SCOPED_TRACE("killed at point " + std::to_string(at));
        RunKilledAt(at);
        const TRecoveryReport r = RecoverGameFolder(game);
        EXPECT_TRUE(r.Found);
        EXPECT_EQ(r.Kind, TRunKind::Install);
        // Each round starts from the folder the last one restored, so a difference has to stop the
        // test here.
        ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
        EXPECT_FALSE(RecoverGameFolder(game).Found);
    }
}

TEST_F(JournalRun, ARecoveryKilledHalfWayIsFinishedByTheNext) {
    const int points = Points();
    // A run killed at its end (every change to undo) and, where processes are
    // cheap, one killed half-way.
#ifdef _WIN32
    const std::vector<int> runAts{points + 1};
#else
    const std::vector<int> runAts{points + 1, points / 2};
#endif
    for (int runAt : runAts) {
        int recoveryPoints = 0;
        RunKilledAt(runAt);
        RecoverGameFolder(game, [&] { ++recoveryPoints; });
        ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
        for (int at = 1; at <= recoveryPoints; ++at) {
            SCOPED_TRACE("run killed at " + std::to_string(runAt) + ", recovery at " + std::to_string(at));
            RunKilledAt(runAt);
            int count = 0;
            EXPECT_THROW(RecoverGameFolder(game, KillAt(at, count)), Killed);
            // And a third time dead, a bit later.
            count = 0;
            try {
                RecoverGameFolder(game, KillAt(at + 1, count));
            } catch (const Killed&) {}
            RecoverGameFolder(game);
            ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
        }
    }
}

// The length of the journal on the disk after its last flush: what a crash of
// the machine, not only of the process, is sure to leave of it.
int64_t lastFlushed = -1;

TEST_F(JournalRun, ARecoveryCutShortByACrashOfTheMachineIsFinishedByTheNext) {
    // The marks of undos done reach the disk in batches: a crash loses the
    // last ones, and the next recovery does those undos again. That must
    // never undo what a later undo put back (a file of the run deleted once
    // more where the original has come back).
    const int points = Points();
    const std::string journalPath = game + "/" + journal::kFileName;
    int recoveryPoints = 0;
    RunKilledAt(points + 1);
    RecoverGameFolder(game, [&] { ++recoveryPoints; });
    ASSERT_GT(recoveryPoints, 10);
    TLockedFile::Flushed = [](const std::string&, int64_t size) { lastFlushed = size; };
    for (int at = 1; at <= recoveryPoints; ++at) {
        SCOPED_TRACE("recovery killed at " + std::to_string(at));
        TLockedFile::Flushed = nullptr;
        RunKilledAt(points + 1);
        lastFlushed = static_cast<int64_t>(fs::file_size(journalPath));
        TLockedFile::Flushed = [](const std::string&, int64_t size) { lastFlushed = size; };
        int count = 0;
        EXPECT_THROW(RecoverGameFolder(game, KillAt(at, count)), Killed);
        TLockedFile::Flushed = nullptr;
        if (fs::exists(journalPath)) fs::resize_file(journalPath, static_cast<uintmax_t>(lastFlushed));
        RecoverGameFolder(game);
        ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
    }
}

TEST_F(JournalRun, KilledWhileCommittingTheChangesStay) {
    int commitPoints = 0;
    {
        TRunJournal j(game, TRunKind::Install);
        Changes(j);
        int count = 0;
        j.Step = [&] { ++count; };
        j.Commit();
        commitPoints = count;
    }
    ASSERT_GT(commitPoints, 1);
    for (int at = 1; at <= commitPoints; ++at) {
        SCOPED_TRACE(at);
        fs::permissions(game + "/ro.txt", fs::perms::owner_write, fs::perm_options::add);
        fs::remove_all(game);
        Populate();
        try {
            TRunJournal j(game, TRunKind::Install);
            Changes(j);
            int count = 0;
            j.Step = KillAt(at, count);
            j.Commit();
        } catch (const Killed&) {}
        const TRecoveryReport r = RecoverGameFolder(game);
        EXPECT_TRUE(r.Found);
        EXPECT_FALSE(r.RolledBack);
        EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), After()), "");
    }
}

// A crash of the machine may leave the journal's last line cut short, or
// whole with a wrong check sum. The marks of the recovery must not follow it:
// a second recovery, after a kill of the first, would find a damaged line
// amid whole ones and leave the folder locked.
TEST_F(JournalRun, ARecoveryAfterATornLastLineCanBeKilledAndFinished) {
    const int points = Points();
    const std::string journalPath = game + "/" + journal::kFileName;
    int recoveryPoints = 0;
    RunKilledAt(points + 1);
    RecoverGameFolder(game, [&] { ++recoveryPoints; });
    for (const char* torn : {"57 N neu%5Cy.t", "57 N neu%5Cy.txt 0badc0de\n"}) {
        // Before its first mark, after it, half-way and at its end.
        for (int at : {1, 2, recoveryPoints / 2, recoveryPoints}) {
            SCOPED_TRACE(std::string(torn) + ", recovery killed at " + std::to_string(at));
            RunKilledAt(points + 1);
            std::ofstream(journalPath, std::ios::binary | std::ios::app) << torn;
            int count = 0;
            EXPECT_THROW(RecoverGameFolder(game, KillAt(at, count)), Killed);
            ASSERT_NO_THROW(RecoverGameFolder(game));
            ASSERT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
        }
    }
}

#ifndef _WIN32
// A run of many lines with long paths: its journal passes 16 MiB, far more
// than one read takes. Killed, it is recovered whole by the next start. The
// names are of '%', which a journal writes as three bytes, so that fewer
// lines make it as long.
TEST_F(JournalRun, AJournalLongerThanAnyReadIsRecovered) {
    journal::Limits = {};
    std::string folder;
    for (char c = 'a'; c < 'g'; ++c) folder += (folder.empty() ? "" : "\\") + std::string(239, '%') + c;
    fs::create_directories(sys::NativePath(game + "/" + folder));
    const Tree start = SnapshotTree(game);
    const std::string journalPath = game + "/" + journal::kFileName;
    int lines = 0;
    {
        // Not flushed to the disk line by line: a kill leaves the same file.
        TRunJournal j(game, TRunKind::Install, false);
        while (fs::file_size(journalPath) <= (16u << 20))
            WriteThrough(j, game, folder + "\\" + std::string(200, '%') + std::to_string(lines++), "x");
    }
    ASSERT_GT(fs::file_size(journalPath), 2 * journal::Limits.ReadChunk);
    const TRecoveryReport r = RecoverGameFolder(game);
    EXPECT_TRUE(r.RolledBack);
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), start), "");
}
#endif

// A reader keeps three bits of each record, and takes so many records and no
// more; a run stops before its journal holds more than half of that, which
// leaves room for a recovery's mark of each.
TEST_F(JournalRun, ARunStopsBeforeItsJournalGrowsPastWhatAReaderTakes) {
    journal::Limits.MaxRecords = 40;
    const std::string journalPath = game + "/" + journal::kFileName;
    int made = 0;
    try {
        TRunJournal j(game, TRunKind::Install);
        for (;; ++made) (void)j.MakeDir("neu" + std::to_string(made));
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(journal::kFileName), std::string::npos) << e.what();
    }
    EXPECT_EQ(made, 20);
    // Left as a kill leaves it; a recovery killed half-way adds its marks too.
    int count = 0;
    EXPECT_THROW(RecoverGameFolder(game, KillAt(made + 5, count)), Killed);
    ASSERT_NO_THROW(RecoverGameFolder(game));
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
    std::vector<TRecord> records;
    for (int i = 1; i <= journal::Limits.MaxRecords; ++i) records.push_back({i, TOp::MakeDir, "d", {}, 0});
    EXPECT_NO_THROW(journal::ParseJournal(Journal(records), "j"));
    records.push_back({journal::Limits.MaxRecords + 1, TOp::MakeDir, "d", {}, 0});
    EXPECT_THROW(journal::ParseJournal(Journal(records), "j"), EJournalError);
}

// ---- The lock ----

TEST_F(JournalRun, ASecondRunOnTheFolderIsRefusedAtOnce) {
    TRunJournal first(game, TRunKind::Install);
    try {
        TRunJournal second(game, TRunKind::Removal);
        ADD_FAILURE() << "a second run started";
    } catch (const EFolderBusy& e) {
        EXPECT_NE(std::string(e.what()).find(game), std::string::npos) << e.what();
    }
    // A recovery takes the same lock, so it cannot undo the changes of a run that is still going
    // on.
    EXPECT_THROW(RecoverGameFolder(game), EFolderBusy);
    first.Commit();
    // The object first still exists here, so it is the commit that frees the folder, not the
    // destructor.
    TRunJournal third(game, TRunKind::Removal);
    third.Commit();
}

TEST_F(JournalRun, AJournalLeftBehindMustBeRecoveredFirst) {
    RunKilledAt(5);
    // Starting anew would lose the list of changes that are still to be undone, so the constructor
    // refuses.
    EXPECT_THROW(TRunJournal(game, TRunKind::Install), EJournalError);
    RecoverGameFolder(game);
    TRunJournal j(game, TRunKind::Install);
    j.Commit();
}

// ---- Journals planted by others ----

TEST_F(JournalRun, APlantedJournalActsOnNothing) {
    fs::create_directories(dir / "ekstere");
    dir.Write("ekstere/sekreto", "outside");
    const Tree outside = SnapshotTree(dir / "ekstere");
    const std::string path = game + "/" + journal::kFileName;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"deletes outside", Journal({{1, TOp::Create, "..\\ekstere\\sekreto", {}, 0}})},
        {"restores a chosen file over a game file", Journal({{1, TOp::Aside, "a.txt", "c.txt", 0}})},
        {"deletes a game file as a temporary", Journal({{1, TOp::Temp, "a.txt", {}, 0}})},
        {"a damaged record before others", journal::HeaderLine(TRunKind::Install, "0123abcd") + "1 N a.txt 00000000\n" +
                                               journal::RecordLine({2, TOp::MakeDir, "b", {}, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary);
            out << c.text;
        }
#ifndef _WIN32
        ::chmod(path.c_str(), 0600);
#endif
        EXPECT_THROW(RecoverGameFolder(game), EJournalError);
        Tree now = SnapshotTree(game);
        now.erase(journal::kFileName);
        EXPECT_EQ(SnapshotDifferences(now, before), "");
        EXPECT_EQ(SnapshotDifferences(SnapshotTree(dir / "ekstere"), outside), "");
        fs::remove(path);
    }
}

// A killed run's journal that is not ours, or not a plain file: it is set
// aside under a new name and said so, nothing it records is undone, and the
// next run can start. What a link there leads to stays as it is.
TEST_F(JournalRun, AJournalNotOursIsSetAsideAndTheNextRunGoesOn) {
    const std::string path = game + "/" + journal::kFileName;
    const std::string outsideFile = dir / "ekstere.txt";
    struct Case {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"writable by others", [&] { return SetUnixMode(path, 0666); }},
#ifndef _WIN32
        // Wine shows no group's rights.
        {"writable by its group", [&] { return SetUnixMode(path, 0620); }},
#endif
        {"of another user", [&] { return SetUnixOwner(path, 65534); }},
        {"with a second name",
         [&] {
             std::error_code e;
             fs::create_hard_link(path, dir / "second-name", e);
             return !e;
         }},
        {"a link to a file outside",
         [&] {
             fs::rename(path, outsideFile);
             return MakeSymlink(outsideFile, path);
         }},
        {"a folder",
         [&] {
             fs::remove(path);
             fs::create_directories(path + "/inside");
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunKilledAt(12);
        const Tree killed = SnapshotTree(game);
        const std::string bytes = killed.at(journal::kFileName);
        ASSERT_TRUE(c.make()) << "cannot be made here";
        const bool link = std::string(c.name).find("link") != std::string::npos;
#ifdef _WIN32
        // Wine has no call that acts on a Unix link itself: it is refused and stays.
        if (link) {
            EXPECT_THROW(RecoverGameFolder(game), EJournalError);
            EXPECT_EQ(dir.Read("ekstere.txt"), bytes);
            EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), killed), "");
            RemoveSymlink(path);
            fs::rename(outsideFile, path);
            RecoverGameFolder(game);
            EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
            continue;
        }
#endif
        TRecoveryReport r;
        ASSERT_NO_THROW(r = RecoverGameFolder(game));
        EXPECT_FALSE(r.RolledBack);
        ASSERT_EQ(r.Notes.size(), 1u);
        EXPECT_NE(r.Notes[0].find(r.SetAside), std::string::npos) << r.Notes[0];
        EXPECT_NE(r.SetAside.find(".velko-journal-"), std::string::npos) << r.SetAside;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(r.SetAside)));
        // Nothing undone, and nothing outside touched.
        Tree now = SnapshotTree(game);
        Tree expected = killed;
        expected.erase(journal::kFileName);
        for (auto it = now.begin(); it != now.end();)
            it = it->first.rfind(".velko-journal-", 0) == 0 || it->first.find("ekstere") != std::string::npos
                     ? now.erase(it)
                     : std::next(it);
        EXPECT_EQ(SnapshotDifferences(now, expected), "");
        if (link) EXPECT_EQ(dir.Read("ekstere.txt"), bytes);
        // The folder is free for the next run, and no second recovery finds anything.
        EXPECT_FALSE(RecoverGameFolder(game).Found);
        {
            TRunJournal next(game, TRunKind::Install);
            next.Commit();
        }
        // Put back as it was, for the next case.
        fs::remove_all(r.SetAside);
        fs::remove(dir / "second-name");
        fs::remove(outsideFile);
        fs::permissions(game + "/ro.txt", fs::perms::owner_write, fs::perm_options::add);
        fs::remove_all(game);
        Populate();
    }
}

// An undo whose name is a link by now: that one is refused and named with
// where the earlier content is kept, every other change is undone, the
// journal goes, and what the link leads to stays as it is.
TEST_F(JournalRun, AnUndoThatMeetsALinkIsRefusedAndTheRestIsUndone) {
    const int points = Points();
    RunKilledAt(points + 1);
    const std::string outsideFile = dir / "ekstere.txt";
    dir.Write("ekstere.txt", "outside");
    fs::remove(game + "/a.txt");
    ASSERT_TRUE(MakeSymlink(outsideFile, game + "/a.txt"));
    TRecoveryReport r;
    ASSERT_NO_THROW(r = RecoverGameFolder(game));
    EXPECT_TRUE(r.RolledBack);
    ASSERT_FALSE(r.Notes.empty());
    for (const std::string& note : r.Notes) EXPECT_NE(note.find("a.txt"), std::string::npos) << note;
    EXPECT_EQ(dir.Read("ekstere.txt"), "outside");
    EXPECT_FALSE(fs::exists(game + "/" + journal::kFileName));
    // The original content is in a backup that a note names.
    std::string kept;
    for (const auto& e : SnapshotTree(game))
        if (e.second == before.at("a.txt") && e.first != "a.txt") kept = e.first;
    ASSERT_FALSE(kept.empty());
    bool named = false;
    for (const std::string& note : r.Notes)
        named = named || note.find(fs::path(kept).filename().string()) != std::string::npos;
    EXPECT_TRUE(named);
    // Everything else is as before the run.
    Tree now = SnapshotTree(game), expected = before;
    expected.erase("a.txt");
    for (auto it = now.begin(); it != now.end();)
        it =
            it->first == "a.txt" || it->first.rfind(".velko-", 0) == 0 || it->first.find("ekstere") != std::string::npos
                ? now.erase(it)
                : std::next(it);
    EXPECT_EQ(SnapshotDifferences(now, expected), "");
    RemoveSymlink(game + "/a.txt");
}

#ifndef _WIN32
// The script names lingvo.cfg; the folder holds Lingvo.cfg, or both. Undone
// after an error or after a kill, every name comes back byte for byte, and a
// name whose entry is gone is never taken for a sibling in other letters.
TEST(JournalCase, UndoGivesBackEveryNameInItsLetterCase) {
    for (const bool both : {false, true}) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(both ? "Lingvo.cfg and lingvo.cfg" : "Lingvo.cfg") +
                         (killed ? ", killed" : ", rolled back"));
            TempDir dir;
            const std::string game = dir / "ludo";
            dir.Write("ludo/Lingvo.cfg", "original");
            if (both) dir.Write("ludo/lingvo.cfg", "exact");
            dir.Write("ludo/Datumoj/Teksto.txt", "text");
            const Tree before = SnapshotTree(game);
            // The run finds each name as the folder holds it and hands that on.
            const sys::TConfinedFolder folder(game);
            auto onDisk = [&](const char* rel) { return folder.Resolve(rel).Relative; };
            try {
                TRunJournal j(game, TRunKind::Install);
                ASSERT_TRUE(j.Move(onDisk("lingvo.cfg"), "lingvo.cfg.orig"));
                ASSERT_TRUE(j.Delete(onDisk("datumoj\\teksto.txt")));
                const std::string tempName = TReplacingFile::NewTempName();
                j.BeforeExtract(onDisk("datumoj\\teksto.txt"), tempName);
                std::ofstream(game + "/Datumoj/" + tempName, std::ios::binary) << "translated";
                ASSERT_TRUE(sys::ReplaceFileWith(game + "/Datumoj/" + tempName, game + "/Datumoj/teksto.txt"));
                if (killed) throw Killed{};
                j.Rollback();
            } catch (const Killed&) {
                RecoverGameFolder(game);
            }
            EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
        }
    }
}
#endif

}  // namespace
