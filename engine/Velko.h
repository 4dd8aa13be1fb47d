// The installer object: loads the data package's own members at creation and
// keeps the package open, carries the state the wizard and the script runs
// share (InstallDir and five flags), runs the install, cancel and removal
// scripts, and finds and verifies the game folder. Every path a script forms
// stays inside InstallDir; a line that would leave it does nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation/VelkoFilmeto.h"
#include "archive/VelkoArkivo.h"
#include "engine/GameFolder.h"
#include "engine/Journal.h"
#include "engine/RunView.h"
#include "engine/ScriptCommands.h"
#include "platform/Bitmap.h"
#include "platform/ConfinedFolder.h"
#include "platform/StringList.h"
#include "settings/wmPrefs.h"

class TForm;
class TLookAhead;

// The installer's own members of the data package.
namespace member {
inline constexpr const char* Prefix = "Velko\\";
inline constexpr const char* Settings = "Velko\\agordoj.txt";
inline constexpr const char* Logo = "Velko\\logotipo.bmp";
inline constexpr const char* Cover = "Velko\\kovrilo.bmp";
inline constexpr const char* Filmeto = "Velko\\filmeto.png";
inline constexpr const char* InstallScript = "Velko\\skripto.txt";
inline constexpr const char* CancelScript = "Velko\\nuligo.txt";
// The removal script inside the uninstall archive.
inline constexpr const char* RemovalScript = "forigo.txt";
// Beside the required-files list, optional: "file = size in bytes" for its
// files, so that a check can say how a differing file differs. Installers
// that do not know it never read it.
inline constexpr const char* SizesSuffix = ".grandoj";
}  // namespace member

inline constexpr int32_t kFilmetoFrames = 36;
inline constexpr int32_t kFilmetoTop = 56;
inline constexpr int32_t kFilmetoLeft = -88;

enum class TRequiredFileState { Match, Missing, Differs };

struct TRequiredFileResult {
    TRequiredFile Entry;
    std::string Path;    // game folder + "\" + Entry.File
    std::string Actual;  // digest of the file, empty when missing
    TRequiredFileState State = TRequiredFileState::Missing;
    int64_t Size = -1;          // Differs: the file's size
    int64_t ExpectedSize = -1;  // the size the package gives for it, -1 when none
};

// What a folder check found, file by file; Passed is CheckInstallDir's result.
struct TInstallDirReport {
    bool FilesChecked = false;  // requiredfiles is not "false"
    std::string ListMember;     // Velko\ + requiredfiles, or the alternative list the report is of
    bool ListFound = false;     // the package holds that member
    std::vector<TRequiredFileResult> Files;
    bool Passed = true;
    std::string UninstallFile;  // the setting uninstallfile, "" when unset
    std::string UninstallPath;  // game folder + "\" + uninstallfile
    bool UninstallPresent = false;
    // The folder is offered: for an install when its files pass, and always
    // for a removal when it holds the uninstall archive, since a game update
    // that changed a listed file must not keep the translation in for good.
    bool Accepted() const { return Passed || UninstallPresent; }
};

// The folder a run is to act in is not the one that passed the check.
class EFolderChanged : public Exception {
    using Exception::Exception;
};

class TVelko {
    TVelkoArkivo VelkoArkivo;
    TStringList InstallScript;
    TStringList CancelScript;

public:
    std::string InstallDir;
    TWMPrefs Options{TStringList()};
    TBitmap Logo;
    TBitmap Cover;
    TBitmap32 Cover32;
    TVelkoFilmeto VelkoFilmeto;
    std::unique_ptr<TStringList> Readme;  // null when `readme` is empty
    bool Ready = false;
    bool Finished = false;
    bool Running = false;
    bool Cancel = false;
    bool Uninstall = false;
    // After a removal: the files it left because they were no longer what the
    // install wrote (a game update replaced them), as the install record names them.
    std::vector<std::string> KeptFiles;
    // How many listed files a folder check hashes at once: 0 one per
    // processor, 1 one after another. Results and errors are the same.
    unsigned CheckThreads = 0;
    // How many threads a script run extracts the members of its coming
    // extract lines on, while the lines before them run: 0 one per
    // processor, 1 none (each line extracts in its turn). The results are
    // the same; ExtractedAhead counts the lines of the last run that took a
    // member so extracted.
    unsigned ExtractThreads = 0;
    unsigned ExtractedAhead = 0;
    // After a run that raised an error: RolledBack when the game folder was
    // put back as it was before the run; else RestoreError says why not ("" when
    // the run had changed nothing yet).
    bool RolledBack = false;
    std::string RestoreError;
    // Called at every point where a killed run would leave the folder in a new
    // state (tests stop the process there).
    std::function<void()> JournalStep;

    // Opens the package (kept open, unshared, for the object's life) and loads
    // settings, pictures, strip, readme and scripts. Errors: the package's open
    // error; EPackageError for a file that is no archive or lacks a member read
    // here (the settings member is optional); the decoders' errors; EEncodingError
    // for a text member that is not UTF-8. Form, the window that makes the
    // object, is part of the interface the wizard calls and is not used.
    explicit TVelko(const std::string& MainArchive, TForm* Form = nullptr);
    TVelko(const TVelko&) = delete;
    TVelko& operator=(const TVelko&) = delete;

    // Script runs: the view's bar goes 0..N-1, one step per line, and the
    // view's ProcessMessages is called after every line. RunInstall tests Cancel before
    // every line and switches to the cancel script; a removal never stops. An
    // error of a line (extract's create or read error) stops the run with the
    // flags as they are. A script without lines runs nothing and finishes.
    // Every change to InstallDir is journaled (see TRunJournal): an error puts
    // the folder back before it passes on, and a run killed half-way is put
    // back by the next RecoverInstallDir. EFolderBusy while another run holds
    // the folder, EJournalError while an interrupted run's journal is there.
    // An install that ran to its end records what its extract and filemove
    // lines left (InstallRecord.h); a removal leaves every recorded file that
    // has changed since (no filedelete, extract over it or filemove from it),
    // names it in KeptFiles, and removes the record at its end.
    void RunInstall(TRunView& View);
    void RunCancel(TRunView& View);
    // Reads "forigo.txt" of InstallDir\<uninstallfile> (by its byte-order mark,
    // else ANSI) and closes that archive before the first line runs.
    void RunUninstall(TRunView& View);

    // Undoes what an interrupted run left in GameDir (RecoverGameFolder).
    TRecoveryReport RecoverInstallDir(const std::string& GameDir);

    // The registry's game folder + addtopath, or "" (detection off, nothing found).
    // ERegistryException for a value that is not text.
    std::string DetectPathFromReg();
    // True when every listed file is in GameDir with its digest, or when GameDir
    // holds the uninstall archive (TInstallDirReport::Accepted); then Uninstall
    // tells whether it holds that archive. A false result leaves Uninstall
    // alone. A listed file that cannot be read raises its error.
    bool CheckInstallDir(const std::string& GameDir);
    // The same, and what the check found file by file.
    bool CheckInstallDir(const std::string& GameDir, TInstallDirReport& Report);
    // The same in a folder opened already, in which a run may then go on.
    bool CheckInstallDir(sys::TConfinedFolder& Folder, TInstallDirReport& Report);
    // The folder that last passed a check, by its name and by what it is
    // (device and inode, or volume serial and file ID): its name may lead
    // elsewhere by the time a run starts.
    std::string CheckedDir;
    sys::TConfinedFolder::TIdentity CheckedIdentity;
    // Before a run in `Folder`: throws EFolderChanged when its name is the
    // one last checked but it is another folder now.
    void RequireCheckedFolder(const sys::TConfinedFolder& Folder) const;
    // The first folder a game store gives (settings steamappid, gogid,
    // epicappname; see GameFinder.h) that CheckInstallDir accepts, leaving out `skip`
    // (the registry's folder, checked already); "" when the package names no
    // store or no folder passes. Changes nothing; a folder whose check raises
    // an error counts as failing.
    std::string FindStoreGameDir(const std::string& skip = {});
    // The same check, file by file, changing nothing.
    TInstallDirReport InspectInstallDir(const std::string& GameDir);
    TInstallDirReport InspectInstallDir(sys::TConfinedFolder& Folder);

private:
    std::unique_ptr<TRunJournal> Journal;  // while a run on InstallDir goes on
    // Runs `body` under a new journal: committed when it returns, rolled back
    // when it throws.
    void Journaled(journal::TRunKind kind, const std::function<void()>& body);

    void RunCommand(std::optional<TVelkoCommand> Command, const std::string& Argument, TRunView& View);
    // Walks lines as every run does; with cancelTest, RunInstall's test before
    // each line, which leaves at once with `cancelled` set.
    void RunScript(const TStringList& Script, TRunView& View, bool cancelTest, bool& cancelled);
    static uint32_t RootKeyFromName(const std::string& Name);
    // One list's files against the folder, into report's Files, ListMember,
    // ListFound and Passed.
    void InspectList(const sys::TConfinedFolder& folder, const std::string& listMember, TInstallDirReport& report);
    // The members that alternativefiles names, in its order.
    std::vector<std::string> AlternativeLists() const;
    // The sizes member beside the required-files list, by file as listed.
    std::map<std::string, int64_t> ReadListedSizes(const std::string& memberName);
    static std::string FileMD5Hex(const sys::TPlace& Path);
    // Where a script's text lies below the game folder of the run (opened
    // once at its start); nothing when the text is refused, which a non-empty
    // text reports to the view as `line`.
    std::optional<sys::TResolved> ScriptPlace(const std::string& text, const std::string& line, TRunView& View) const;
    // A file of the game folder named by a setting (uninstallfile), found the
    // way script paths are; not Ok when the text is refused.
    static sys::TResolved SettingPlace(const sys::TConfinedFolder& folder, const std::string& text);
    const sys::TConfinedFolder* RunFolder = nullptr;
    // The install's written files; the removal's changed ones (recorded names).
    bool recording_ = false;
    std::vector<std::string> written_;
    std::vector<std::string> changed_;
    // True when a removal must leave this script name alone (and notes it).
    bool Kept(const std::string& file);
    // Writes the install record at the end of an install, journaled.
    void RecordInstall();
    // The recorded files that changed since the install, read before a removal.
    void FindChangedFiles(const sys::TConfinedFolder& folder);
    TLookAhead* Ahead = nullptr;  // of the script that runs, if any
};
