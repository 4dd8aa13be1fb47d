// What the wizard driver does as a user would, from its own process: starts
// the program, finds its windows by class, caption and control ID, reads
// texts and states, and presses buttons only when a user could (the control
// and its top-level window enabled and shown). Every check is logged; a
// failed one is counted and the scenario goes on where it can.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace drv {

std::wstring W(std::string_view utf8);
std::string U(std::wstring_view wide);

// UTF-8 to standard output (msvcrt's wide printing stops at the first
// character beyond ASCII), one line.
void Log(const std::string& line);

// Counts failures over the whole run.
class TChecks {
public:
    bool Check(bool ok, const std::string& what);
    bool Equal(const std::wstring& actual, const std::wstring& expected, const std::string& what);
    bool Equal(long long actual, long long expected, const std::string& what);
    int Failures() const { return failures_; }

private:
    int failures_ = 0;
};

// Polls pred every 20 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs);
void Sleep(int ms);

// A started program.
class TApp {
public:
    // Starts exe in workDir (the program must not depend on it).
    bool Start(const std::wstring& exe, const std::wstring& workDir);
    ~TApp();
    DWORD Pid() const { return pi_.dwProcessId; }
    bool Running() const;
    // Waits for the end; the exit code, or -1 when it did not end in time.
    long long WaitExit(int timeoutMs);
    void Kill();

    // A visible top-level window of this process with that class (and
    // caption, when given); null when there is none now.
    HWND TopWindow(const wchar_t* cls, const std::wstring* caption = nullptr) const;
    HWND WaitTopWindow(const wchar_t* cls, const std::wstring* caption, int timeoutMs) const;
    // The dialog (#32770) with that caption, or any dialog holding a child of that ID.
    HWND Dialog(const std::wstring& caption) const;
    HWND DialogWithControl(int id) const;
    HWND WaitDialog(const std::wstring& caption, int timeoutMs) const;

private:
    PROCESS_INFORMATION pi_{};
};

// A descendant of root by control ID (the backend's ID of a component name).
HWND Control(HWND root, std::string_view componentName);
HWND ControlById(HWND root, int id);
std::wstring Text(HWND w);
bool Visible(HWND w);
bool Enabled(HWND w);
// Texts of every descendant, for finding a message inside a dialog.
std::vector<std::wstring> Texts(HWND root);
bool HasText(HWND root, const std::wstring& text);
int ProgressPos(HWND bar);
int ProgressMax(HWND bar);
SIZE ClientSize(HWND w);
// Client rectangle of w in its parent's client coordinates.
RECT RectInParent(HWND w);

// Posts a click as the user would make it; false (and nothing posted) when
// the control or its window is hidden or disabled.
bool Click(HWND button);
void SetText(HWND w, const std::wstring& text);
// A link click at the start of a SysLink's text.
void ClickLink(HWND link);

// Screenshots through the shell script, which watches the request folder
// and answers each request with the picture of the whole screen.
class TShots {
public:
    explicit TShots(std::wstring folder) : folder_(std::move(folder)) {}
    bool Take(const std::string& name);

private:
    std::wstring folder_;
};

// Files: whole contents, and a tree as relative path -> contents.
bool ReadFile(const std::wstring& path, std::string& out);
bool Exists(const std::wstring& path);
std::map<std::wstring, std::string> Tree(const std::wstring& root);
bool CopyTree(const std::wstring& from, const std::wstring& to);
void RemoveTree(const std::wstring& path);

// The key = value lines of a settings text, trimmed; the last one wins.
std::map<std::string, std::string> ParseSettings(const std::string& utf8);
// UTF-8 text (byte-order mark skipped) as its lines joined by CR LF.
std::wstring TextAsMemo(const std::string& utf8);

}  // namespace drv
