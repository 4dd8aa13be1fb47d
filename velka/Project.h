// A translation project: the folder a translator works in and `velka build`
// turns into a data package.
//
//   Velko/        the installer's own members, each packed as Velko\<name>:
//                 agordoj.txt, logotipo.bmp, kovrilo.bmp, filmeto.png, the
//                 readme and the required-files list the settings name, and
//                 skripto.txt and nuligo.txt when written by hand
//   traduko/      the translated files, laid out as in the game folder,
//                 packed as traduko\<path>
//   forigo.txt    the removal script, packed into the uninstall archive
//
// Scripts are all three written by hand or all three left out; then they are
// generated from traduko/ and a reference copy of the game.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/LockedFile.h"
#include "settings/wmPrefs.h"
#include "velka/ScriptGen.h"

namespace velka {

namespace project {
inline constexpr const char* OwnFolder = "Velko";
inline constexpr const char* TranslationFolder = "traduko";
inline constexpr const char* TranslationPrefix = "traduko\\";
inline constexpr const char* RemovalScript = "forigo.txt";
}  // namespace project

struct TProjectFile {
    std::string Path;    // on disk
    std::string Member;  // in the package
};

struct TProject {
    std::string Dir;
    std::vector<TProjectFile> OwnFiles;   // Velko/*, sorted by member name
    std::vector<std::string> Translated;  // below traduko/, '\' separators, sorted
    std::string TranslationDir;
    std::vector<std::string> LinkedFiles;  // links below Velko/ or traduko/, never packed
    bool HandScripts = false;              // skripto.txt, nuligo.txt and forigo.txt are there

    // Errors name the folder or file at fault.
    TWMPrefs Settings{TStringList()};  // Velko/agordoj.txt

    static TProject Load(const std::string& dir);
    std::string OwnPath(const std::string& name) const;  // Dir/Velko/name
    const TProjectFile* Own(const std::string& member) const;
};

struct TBuiltPackage {
    std::string Package;           // datumoj.velka in the stage folder
    std::string UninstallArchive;  // the uninstall archive beside it
    std::string UninstallMember;   // its member name in the package
    // The project file each member came from, line for line, so that a
    // finding names what the translator edits.
    std::map<std::string, std::string> Sources;
};

// The code page member names are written in when nothing else is said: the
// one most players' systems have, and never the machine's that builds.
inline constexpr int kDefaultCodePage = 1252;

struct TBuildOptions {
    std::optional<std::string> GameDir;  // reference copy of the game
    std::optional<std::string> Name, Description;
    unsigned Threads = 0;
    // --codepage; else the project's setting codepage; else kDefaultCodePage.
    std::optional<int> CodePage;
    // Bytes of members packed so far, of all; from the packing threads, one call at a time.
    std::function<void(int64_t done, int64_t total, const std::string& member)> OnPacking;
};

// The code page a build of the project writes names in.
int BuildCodePage(const TProject& p, const TBuildOptions& o);
// The value of --codepage: a code page this system converts; a UsageError otherwise.
int ParseCodePage(const std::string& value);

// Builds the uninstall archive and then the package into `stage` (an empty
// folder): fills in the required-files digests from the reference game and
// generates missing scripts. Throws Exception for what keeps a package from
// being built.
TBuiltPackage BuildProject(const TProject& p, const TBuildOptions& o, const std::string& stage);

// A fresh folder for staging next to `near`, removed with its content when
// the object goes or the program is interrupted; one that a killed build
// left next to `near` is removed when the next one is made.
class TStageFolder {
public:
    explicit TStageFolder(const std::string& near);
    ~TStageFolder();
    TStageFolder(const TStageFolder&) = delete;
    TStageFolder& operator=(const TStageFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<TLockedFile> lock_;
};

}  // namespace velka
