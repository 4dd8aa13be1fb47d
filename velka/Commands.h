// velka's commands: one table (name, summary, usage, function) drives the
// dispatch, `velka --help` and each command's --help. A new command is one
// entry in the table and one file cmd_<name>.cpp defining its function.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velka {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* summary;           // one line for `velka --help`
    const char* usage;             // the command's help: usage lines, then its options
    int (*run)(const Args& args);  // args without the command word; returns the exit status
};

std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);

// The whole program: args without the program name. Errors are printed as one
// line "velka: <message>" on standard error; the result is the exit status
// (0 done, 1 failed, 2 wrong usage).
int Main(const Args& args);

int RunPack(const Args& args);
int RunList(const Args& args);
int RunCat(const Args& args);
int RunExtract(const Args& args);
int RunHash(const Args& args);
int RunCheck(const Args& args);
int RunInstall(const Args& args);
int RunUninstall(const Args& args);
int RunNew(const Args& args);
int RunBuild(const Args& args);
int RunLint(const Args& args);
int RunPreview(const Args& args);
int RunFind(const Args& args);
int RunDelta(const Args& args);

const char* NewUsage();
const char* PackUsage();
const char* BuildUsage();
const char* LintUsage();
const char* PreviewUsage();
const char* DeltaUsage();

}  // namespace velka
