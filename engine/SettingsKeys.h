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

// The game folder from the registry.
inline constexpr const char* DetectPathFromReg = "detectpathfromreg";
inline constexpr const char* RegRootKey = "regrootkey";
inline constexpr const char* RegKeyPath = "regkeypath";
inline constexpr const char* RegValue = "regvalue";
inline constexpr const char* AddToPath = "addtopath";

// The only texts the switches compare with.
inline constexpr const char* True = "true";
inline constexpr const char* False = "false";

}  // namespace keys
