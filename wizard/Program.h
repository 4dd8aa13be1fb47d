// The program's start: the application object, the main window and the About
// box, then the message loop. The same on every backend; the Windows entry
// point only sets up the real windows first.
#pragma once
#include <string>

// Initialises Application, creates MainForm (whose FormCreate runs at once)
// and then the hidden AboutForm. programFolder: where the data package lies;
// empty for the running program's folder.
void CreateProgramForms(const std::string& programFolder = {});
// CreateProgramForms, then the message loop until the application terminates.
// 0 when the wizard worked, 1 when it could not start (no package, or the
// package failed to load). The forms stay alive until Application.Reset().
int RunProgram(const std::string& programFolder = {});
