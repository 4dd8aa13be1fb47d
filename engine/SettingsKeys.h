// Every key of the package's settings member, in one place. Keys are matched
// exactly, letter case included; an absent key reads as the empty text, and
// the switches count only when their value is exactly kTrue.
#pragma once

namespace keys {

// Page texts.
inline constexpr const char* WindowCaption = "windowcaption";
inline constexpr const char* MainCaption = "maincaption";
inline constexpr const char* Description = "description";
inline constexpr const char* Subcaption = "subcaption";
inline constexpr const char* ReadmeCaption = "readmecaption";
inline constexpr const char* ReadmeSubcaption = "readmesubcaption";
inline constexpr const char* InstallCaption = "installcaption";
inline constexpr const char* InstallSubcaption = "installsubcaption";
inline constexpr const char* FinishCaption = "finishcaption";
inline constexpr const char* FinishSubcaption = "finishsubcaption";
inline constexpr const char* FinishDescription = "finishdescription";
inline constexpr const char* CancelDescription = "canceldescription";
inline constexpr const char* UninstallCaption = "uninstallcaption";
inline constexpr const char* UninstallSubcaption = "uninstallsubcaption";
inline constexpr const char* UninstallDescription = "uninstalldescription";

// Pictures shown or not ("true"); they are loaded either way.
inline constexpr const char* Logo = "logo";
inline constexpr const char* Cover = "cover";

// Package members and files, named relative to Velko\ or to the game folder.
inline constexpr const char* Readme = "readme";
inline constexpr const char* UninstallFile = "uninstallfile";
inline constexpr const char* RequiredFiles = "requiredfiles";
// Lists of other builds of the game (a GOG build beside a Steam one), comma-
// separated; installers that do not know the key check requiredfiles alone.
inline constexpr const char* AlternativeFiles = "alternativefiles";

// The code page the package's member names are written in, as a number
// (velka build writes it). Installers that do not know it read the names in
// the player's own code page.
inline constexpr const char* CodePage = "codepage";

// The game folder from the registry.
inline constexpr const char* DetectPathFromReg = "detectpathfromreg";
inline constexpr const char* RegRootKey = "regrootkey";
inline constexpr const char* RegKeyPath = "regkeypath";
inline constexpr const char* RegValue = "regvalue";
inline constexpr const char* AddToPath = "addtopath";

// Where a store put the game, tried when the registry gives no passing folder.
inline constexpr const char* SteamAppId = "steamappid";    // a Steam app id
inline constexpr const char* GogId = "gogid";              // a GOG product id
inline constexpr const char* EpicAppName = "epicappname";  // an Epic app name

// Every key above, with what it does: the one list that velka's lint knows
// keys by and that `velka new` writes a settings file from. A new key is a
// constant above and a row here.
struct TKeyInfo {
    const char* Name;
    const char* Summary;  // one line, for help texts and project readmes
};
inline constexpr TKeyInfo kAll[] = {
    {WindowCaption, "caption of the main window (title bar and taskbar button)"},
    {MainCaption, "header caption of the folder page"},
    {Description, "text of the folder page (two lines fit)"},
    {Subcaption, "header subcaption of the folder page"},
    {ReadmeCaption, "header caption of the readme page"},
    {ReadmeSubcaption, "header subcaption of the readme page"},
    {InstallCaption, "header caption of the progress page during an install"},
    {InstallSubcaption, "header subcaption of the progress page during an install"},
    {FinishCaption, "header caption of the finish page"},
    {FinishSubcaption, "header subcaption of the finish page"},
    {FinishDescription, "text of the finish page after an install (about eight lines fit)"},
    {CancelDescription, "text of the finish page after a cancelled install"},
    {UninstallCaption, "header caption of the progress page during a removal"},
    {UninstallSubcaption, "header subcaption of the progress page during a removal"},
    {UninstallDescription, "text of the finish page after a removal"},
    {Logo, "\"true\" shows the logo in every page's header"},
    {Cover, "\"true\" shows the cover picture on the folder, progress and finish pages"},
    {Readme, "member under Velko\\ shown on the readme page; empty: no readme page"},
    {UninstallFile, "the uninstall archive, relative to the game folder; its presence means installed"},
    {RequiredFiles, "member under Velko\\ listing game files with their MD5 digests, or \"false\""},
    {AlternativeFiles,
     "lists of other builds of the game under Velko\\, comma-separated: a folder passes when any list matches"},
    {CodePage, "the code page of the member names (velka build writes it; older installers use the player's)"},
    {DetectPathFromReg, "\"true\" looks the game folder up in the registry"},
    {RegRootKey, "registry root of the look-up, e.g. HKEY_LOCAL_MACHINE"},
    {RegKeyPath, "registry key below the root"},
    {RegValue, "registry value that holds the game folder; empty: the default value"},
    {AddToPath, "appended as it is to the registry's folder, e.g. \\game"},
    {SteamAppId, "the game's Steam app id: its Steam libraries are searched when the registry gives no folder"},
    {GogId, "the game's GOG product id: GOG's registry key is read when the registry gives no folder"},
    {EpicAppName, "the game's Epic app name: Epic's manifests are read when the registry gives no folder"},
};

// The only texts the switches compare with.
inline constexpr const char* True = "true";
inline constexpr const char* False = "false";

}  // namespace keys
