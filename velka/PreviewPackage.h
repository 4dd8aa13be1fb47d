// What velka preview installs into when it has no copy of the game: a
// stand-in folder with the folders and files the install script needs, and a
// copy of the package fitted to it. The package itself, and the installer's
// checks, stay as they are: only the preview's copy differs.
#pragma once
#include <string>

namespace velka {

// Makes in `game` (an empty folder) the folders the install script's targets
// lie in, and an empty file for each file a line moves or reads without a line
// before having made it.
void MakeStandInGame(const std::string& package, const std::string& game);

// What the copy changed.
struct TStandInCopy {
    bool RequiredFilesOff = false;  // requiredfiles = false added
    int PatchLines = 0;             // filepatch lines turned into extract lines
};

// Writes to `out` the package as the stand-in game takes it, through member
// files in `scratch` (an empty folder): its required-files check off, so that
// the stand-in passes; and each filepatch line of the install, cancel and
// removal scripts (the one in the uninstall archive) an extract of the patch
// onto its target, since no stand-in is the file a patch was made for while
// the run's pages, progress and animation are what a preview shows. Nothing
// written (and a default result) when the package needs neither.
TStandInCopy MakeStandInPackage(const std::string& package, const std::string& scratch, const std::string& out);

// The texts the installer shows of the package: its settings, its readme,
// its scripts and the removal script of its uninstall archive, one after
// another (for the fonts they need); `scratch` (an empty folder) takes the
// uninstall archive.
std::string PackageTexts(const std::string& package, const std::string& scratch);

// The script with each filepatch line an extract line of the same argument;
// `count` gets how many.
std::string PatchesAsExtracts(const std::string& script, int& count);

}  // namespace velka
