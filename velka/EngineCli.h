// What velka's engine commands (hash, check, install, uninstall) share: the
// game folder argument, the folder check's report, and the usage texts that
// the command table shows.
#pragma once
#include <cstdio>
#include <string>

#include "engine/Velko.h"

namespace velka {

// The folder as an absolute path without a trailing separator; an error
// naming it when it is no folder.
std::string GameDirOperand(const std::string& arg);

// Rolls back what an interrupted install or removal left in the game folder
// and says so on standard error; returns that text, "" when there was none.
// Errors: EFolderBusy while another run holds the folder, EJournalError.
std::string RecoverGameDir(const std::string& gameDir);
// The same in the game folder opened already.
std::string RecoverGameDir(sys::TConfinedFolder& folder);

// One line per listed file that is missing or differs (every file when
// `all`), then whether the uninstall archive is there. Returns the summary
// line "N of M listed files ..." that callers print where it suits them.
std::string PrintFolderReport(FILE* to, const TInstallDirReport& report, bool all);

// The first folder velka find lists that passes the check (with `translated`,
// that holds the uninstall archive), named on standard error; an error when
// there is none.
std::string FindGameDir(TVelko& velko, bool translated = false);

const char* HashUsage();
const char* CheckUsage();
const char* InstallUsage();
const char* UninstallUsage();
const char* FindUsage();

}  // namespace velka
