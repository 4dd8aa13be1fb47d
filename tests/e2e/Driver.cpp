/*
 * Operates a windowed program from outside its process. TApp starts it and finds its top-level
 * windows by process id, class, caption or child control; the free functions then read and operate
 * controls through window messages. The program answers in its own time, so WaitFor polls for a
 * condition, Text and SetText give up after a timeout, and clicks are posted rather than sent.
 * TChecks logs and counts results, TShots asks for screenshots through files, and the remaining
 * helpers read trees and settings to compare.
 */
#include "tests/e2e/Driver.h"

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/win32/ControlIds.h"

namespace fs = std::filesystem;

namespace drv {

std::wstring W(std::string_view s) {
    // The conversion call fails for a length of 0, so an empty string is answered here.
    if (s.empty()) return {};
    // The first call only measures. As the length is passed explicitly, no terminator is counted,
    // and `n` is the exact size of the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string U(std::wstring_view s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Log(const std::string& line) {
    std::string s = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

bool TChecks::Check(bool ok, const std::string& what) {
    Log(std::string(ok ? "  ok    " : "  FAIL  ") + what);
    if (!ok) ++failures_;
    // Handing the result back lets a test stop when later steps depend on this one.
    return ok;
}

bool TChecks::Equal(const std::wstring& actual, const std::wstring& expected, const std::string& what) {
    bool ok = actual == expected;
    if (ok) return Check(true, what);
    return Check(false, what + ": got \"" + U(actual) + "\", want \"" + U(expected) + "\"");
}

bool TChecks::Equal(long long actual, long long expected, const std::string& what) {
    if (actual == expected) return Check(true, what);
    return Check(false, what + ": got " + std::to_string(actual) + ", want " + std::to_string(expected));
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with a timeout
        // of 0, and again after the last sleep.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        Sleep(20);
    }
}

// --- TApp ---

bool TApp::Start(const std::wstring& exe, const std::wstring& workDir) {
    // CreateProcessW may write into the command line, so it needs a buffer of its own; the quotes
    // keep a path with spaces in one argument.
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir.c_str(), &si, &pi_)) {
        Log("  cannot start " + U(exe) + ": error " + std::to_string(GetLastError()));
        return false;
    }
    return true;
}

TApp::~TApp() {
    if (pi_.hProcess) {
        // Closing the handles does not end a process, so one still running is killed first.
        if (Running()) Kill();
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
}

// A process handle becomes signaled when the process ends, so a wait of 0 that times out means it
// is still running.
bool TApp::Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

// -1 means no process or no exit in time. The exit code is unsigned, so a program ending with -1
// gives 4294967295 and cannot be mistaken for it.
long long TApp::WaitExit(int timeoutMs) {
    if (!pi_.hProcess) return -1;
    if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
}

void TApp::Kill() {
    if (pi_.hProcess) {
        TerminateProcess(pi_.hProcess, 99);
        // TerminateProcess only starts the end; the wait gives the process time to be gone.
        WaitForSingleObject(pi_.hProcess, 5000);
    }
}

namespace {

// What FindTop looks for, and its result. A null `cls` or `caption` and a `childId` of 0 match any
// window.
struct TFind {
    DWORD pid;
    const wchar_t* cls;
    const std::wstring* caption;
    int childId;
    HWND found;
};

// Returning TRUE continues the enumeration and FALSE ends it, so the first match wins. The process
// id is tested first, so that Text sends messages only to windows of the started program.
BOOL CALLBACK FindTop(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<TFind*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != f->pid || !IsWindowVisible(w)) return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (f->cls && lstrcmpW(cls, f->cls) != 0) return TRUE;
    if (f->caption && Text(w) != *f->caption) return TRUE;
    if (f->childId && !ControlById(w, f->childId)) return TRUE;
    f->found = w;
    return FALSE;
}

}  // namespace

HWND TApp::TopWindow(const wchar_t* cls, const std::wstring* caption) const {
    TFind f{pi_.dwProcessId, cls, caption, 0, nullptr};
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

HWND TApp::WaitTopWindow(const wchar_t* cls, const std::wstring* caption, int timeoutMs) const {
    HWND w = nullptr;
    // The lambda stores each attempt in `w`, which is therefore still null after a timeout.
    WaitFor([&] { return (w = TopWindow(cls, caption)) != nullptr; }, timeoutMs);
    return w;
}

// "#32770" is the window class of the system's dialog boxes.
HWND TApp::Dialog(const std::wstring& caption) const { return TopWindow(L"#32770", &caption); }

HWND TApp::DialogWithControl(int id) const {
    TFind f{pi_.dwProcessId, L"#32770", nullptr, id, nullptr};
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

HWND TApp::WaitDialog(const std::wstring& caption, int timeoutMs) const {
    return WaitTopWindow(L"#32770", &caption, timeoutMs);
}

// --- Controls ---

namespace {

struct TById {
    int id;
    HWND found;
};

BOOL CALLBACK FindId(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<TById*>(lp);
    if (GetDlgCtrlID(w) == f->id) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectText(HWND w, LPARAM lp) {
    reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(Text(w));
    return TRUE;
}

}  // namespace

// EnumChildWindows also visits children of children, so a control inside a nested panel is found
// from the top window.
HWND ControlById(HWND root, int id) {
    TById f{id, nullptr};
    EnumChildWindows(root, FindId, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

HWND Control(HWND root, std::string_view name) { return ControlById(root, win32ids::ControlIdForName(name)); }

// GetWindowText does not fetch a control's text from another process, so the messages are sent
// directly. The two markers make a failed comparison show why there was no text.
std::wstring Text(HWND w) {
    if (!w) return L"<no window>";
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return L"<no answer>";
    // WM_GETTEXT also writes a terminator, hence one character more; its result leaves the
    // terminator out, and the resize cuts it off. If no answer comes, `got` stays 0 and the text
    // is empty.
    std::wstring s(static_cast<size_t>(len) + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG, 5000, &got);
    s.resize(static_cast<size_t>(got));
    return s;
}

bool Visible(HWND w) { return w && IsWindowVisible(w); }
bool Enabled(HWND w) { return w && IsWindowEnabled(w); }

std::vector<std::wstring> Texts(HWND root) {
    std::vector<std::wstring> out;
    EnumChildWindows(root, CollectText, reinterpret_cast<LPARAM>(&out));
    return out;
}

bool HasText(HWND root, const std::wstring& text) {
    for (const std::wstring& t : Texts(root))
        if (t == text) return true;
    return false;
}

int ProgressPos(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }
// FALSE asks for the upper limit, and the null pointer means that no range structure is to be
// filled.
int ProgressMax(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)); }

SIZE ClientSize(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT RectInParent(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    // The rectangle is converted from screen coordinates as two points, its top left and bottom
    // right corners.
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Click(HWND b) {
    if (!b || !IsWindowVisible(b) || !IsWindowEnabled(b)) return false;
    // A modal dialog disables its owner window but not the buttons in it, so the button's own
    // state is not enough.
    HWND top = GetAncestor(b, GA_ROOT);
    if (!IsWindowEnabled(top)) return false;
    // Posted: a sent click would wait for the modal dialog its handler shows.
    return PostMessageW(b, BM_CLICK, 0, 0) != 0;
}

void SetText(HWND w, const std::wstring& text) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r);
}

void ClickLink(HWND link) {
    // The point is relative to the link's own client area, 4 to the right and 6 down; the mouse
    // pointer does not move.
    LPARAM at = MAKELPARAM(4, 6);
    PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(link, WM_LBUTTONUP, 0, at);
}

bool TShots::Take(const std::string& name) {
    std::wstring req = folder_ + L"\\" + W(name) + L".req";
    std::wstring done = folder_ + L"\\" + W(name) + L".done";
    // A .done file left from an earlier shot of this name would be taken for the answer to the new
    // request.
    DeleteFileW(done.c_str());
    // The screen settles first: a paint may still be on its way.
    Sleep(300);
    { std::ofstream(fs::path(req)) << name; }
    bool ok = WaitFor([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 15000);
    Log(std::string("  shot  ") + name + (ok ? "" : " (not taken)"));
    return ok;
}

// --- Files ---

bool ReadFile(const std::wstring& path, std::string& out) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::map<std::wstring, std::string> Tree(const std::wstring& root) {
    std::map<std::wstring, std::string> out;
    std::error_code ec;
    // A root that cannot be opened gives an empty map, and an error underway ends the walk with
    // the entries found so far.
    for (auto it = fs::recursive_directory_iterator(fs::path(root), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::wstring rel = fs::relative(it->path(), fs::path(root)).wstring();
        std::string content = "<folder>";
        if (it->is_regular_file()) ReadFile(it->path().wstring(), content);
        out[rel] = content;
    }
    return out;
}

bool CopyTree(const std::wstring& from, const std::wstring& to) {
    std::error_code ec;
    // The old target goes first, so no stale files mix with the copy. The copy then sets `ec`
    // anew, so the result speaks only for the copy.
    fs::remove_all(fs::path(to), ec);
    fs::copy(fs::path(from), fs::path(to), fs::copy_options::recursive, ec);
    return !ec;
}

void RemoveTree(const std::wstring& path) {
    std::error_code ec;
    fs::remove_all(fs::path(path), ec);
}

namespace {

// The casts matter where char is signed: UTF-8 bytes above 127 would be negative there and be cut
// off as blanks.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Accepts CR, LF and CR LF as line ends and drops a UTF-8 byte order mark. "a\r\n\nb" gives "a",
// "" and "b"; a line end at the very end adds no empty line.
std::vector<std::string> Lines(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

std::map<std::string, std::string> ParseSettings(const std::string& utf8) {
    std::map<std::string, std::string> out;
    for (const std::string& line : Lines(utf8)) {
        // Only the first '=' divides, so "a = b=c" maps "a" to "b=c". Lines without one are
        // skipped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return out;
}

// Joins lines with CR LF, as a multi-line edit control holds them, and puts none at the end:
// "a\nb\n" becomes "a\r\nb".
std::wstring TextAsMemo(const std::string& utf8) {
    std::string joined;
    std::vector<std::string> lines = Lines(utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += "\r\n";
        joined += lines[i];
    }
    return W(joined);
}

}  // namespace drv
