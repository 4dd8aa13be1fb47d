// The installer object: loads the data package's own members at creation and
// keeps the package open, and finds and verifies the game folder. A run of
// its scripts is an object of its own (ScriptRun.h); the flags the wizard
// decides its pages by are the wizard's.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/VelkoFilmeto.h"
#include "archive/VelkoArkivo.h"
#include "engine/GameFolder.h"
#include "platform/Bitmap.h"
#include "platform/ConfinedFolder.h"
#include "platform/StringList.h"
#include "settings/wmPrefs.h"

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
    // The data package, open and unshared for the object's life, and its scripts.
    TVelkoArkivo VelkoArkivo;
    TStringList InstallScript;
    TStringList CancelScript;
    friend class TScriptRun;
    friend class TLineRun;

public:
    TWMPrefs Options{TStringList()};
    TBitmap Logo;
    TBitmap Cover;
    TBitmap32 Cover32;
    TVelkoFilmeto VelkoFilmeto;
    std::unique_ptr<TStringList> Readme;  // null when `readme` is empty
    // The game folder that last passed the check holds the uninstall archive.
    bool Uninstall = false;
    // How many listed files a folder check hashes at once: 0 one per
    // processor, 1 one after another. Results and errors are the same.
    unsigned CheckThreads = 0;

    // Opens the package (kept open, unshared, for the object's life) and loads
    // settings, pictures, strip, readme and scripts. Errors: the package's open
    // error; EPackageError for a file that is no archive or lacks a member read
    // here (the settings member is optional); the decoders' errors; EEncodingError
    // for a text member that is not UTF-8. Runs of its scripts: ScriptRun.h.
    explicit TVelko(const std::string& MainArchive);
    // The scripts and the package as a run reads them, for models of a run.
    const TStringList& InstallLines() const { return InstallScript; }
    const TStringList& CancelLines() const { return CancelScript; }
    TVelkoArkivo& Package() { return VelkoArkivo; }
    TVelko(const TVelko&) = delete;
    TVelko& operator=(const TVelko&) = delete;

    // The registry's game folder + addtopath, or "" (detection off, nothing found).
    // ERegistryException for a value that is not text.
    std::string DetectPathFromReg();
    // True when every listed file is in GameDir with its digest, or when GameDir
    // holds the uninstall archive (TInstallDirReport::Accepted); then Uninstall
    // tells whether it holds that archive. A false result leaves Uninstall
    // alone. A listed file that cannot be read raises its error.
    [[nodiscard]] bool CheckInstallDir(const std::string& GameDir);
    // The same, and what the check found file by file.
    [[nodiscard]] bool CheckInstallDir(const std::string& GameDir, TInstallDirReport& Report);
    // The same in a folder opened already, in which a run may then go on.
    [[nodiscard]] bool CheckInstallDir(sys::TConfinedFolder& Folder, TInstallDirReport& Report);
    // The folder that last passed a check, by its name and by what it is
    // (device and inode, or volume serial and file ID): its name may lead
    // elsewhere by the time a run starts.
    std::string CheckedDir;
    sys::TConfinedFolder::TIdentity CheckedIdentity;
    // Before a run in `Folder`: throws EFolderChanged when its name is the
    // one last checked but it is another folder now, or when its name no
    // longer leads to it (Wine; see TConfinedFolder::StillNamed).
    void RequireCheckedFolder(const sys::TConfinedFolder& Folder) const;
    // The first folder a game store gives (settings steamappid, gogid,
    // epicappname; see GameFinder.h) that CheckInstallDir accepts, leaving out `skip`
    // (the registry's folder, checked already); "" when the package names no
    // store or no folder passes. Changes nothing; a folder whose check raises
    // an error counts as failing. The folder is named with every link on its
    // way resolved, as the system resolves it.
    std::string FindStoreGameDir(const std::string& skip = {});
    // The same check, file by file, changing nothing.
    TInstallDirReport InspectInstallDir(const std::string& GameDir);
    TInstallDirReport InspectInstallDir(sys::TConfinedFolder& Folder);

private:
    // One list's files against the folder, into report's Files, ListMember,
    // ListFound and Passed.
    void InspectList(const sys::TConfinedFolder& folder, const std::string& listMember, TInstallDirReport& report);
    // The members that alternativefiles names, in its order.
    std::vector<std::string> AlternativeLists() const;
    // The sizes member beside the required-files list, by file as listed.
    std::map<std::string, int64_t> ReadListedSizes(const std::string& memberName);
    static std::string FileMD5Hex(const sys::TPlace& Path);
};
