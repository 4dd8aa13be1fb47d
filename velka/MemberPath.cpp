/*
 * Splits a package member's name into its folder and file parts and refuses names that Windows
 * could not store as written or that could point outside the target folder. One pass gathers
 * characters up to a separator, then tests the finished part before storing it, so the first fault
 * decides the reason.
 */
#include "velka/MemberPath.h"

#include "platform/Text.h"

namespace velka {

namespace {

bool IsDeviceName(const std::string& component) {
    // Windows ignores the extension and trailing blanks of a device name.
    std::string base = FoldCase(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == d) return true;
    // COM and LPT need exactly one digit after them: "com1.txt" matches, "COM10" does not.
    if (base.size() >= 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        const std::string n = base.substr(3);
        // COM0-9 and the superscript digits ¹ ² ³ that Windows accepts as well.
        if ((n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3")
            return true;
    }
    return false;
}

}  // namespace

// On failure parts may still hold the components before the fault; on success reason is left
// untouched.
bool SplitMemberPath(const std::string& name, std::vector<std::string>& parts, std::string& reason) {
    parts.clear();
    if (name.empty()) {
        reason = "the name is empty";
        return false;
    }
    if (name[0] == '\\' || name[0] == '/') {
        reason = "the name is an absolute path";
        return false;
    }
    std::string component;
    for (size_t i = 0; i <= name.size(); ++i) {
        // An imagined separator past the end closes the last part, so "a\b" gives two parts, while
        // "a\" fails on an empty one.
        const char c = i < name.size() ? name[i] : '\\';
        if (c != '\\' && c != '/') {
            // Without the cast, UTF-8 bytes could be negative and count as control characters.
            const auto u = static_cast<unsigned char>(c);
            if (c == ':') {
                reason = "the name holds ':' (a drive or a stream)";
                return false;
            }
            if (u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
                reason = "the name holds a character that file names cannot hold";
                return false;
            }
            component += c;
            continue;
        }
        if (component.empty()) {
            reason = "the name has an empty folder name";
            return false;
        }
        if (component == "." || component == "..") {
            reason = "the name holds '" + component + "'";
            return false;
        }
        if (component.back() == '.' || component.back() == ' ') {
            reason = "a part of the name ends with a dot or a space";
            return false;
        }
        if (IsDeviceName(component)) {
            reason = "'" + component + "' is a device name";
            return false;
        }
        parts.push_back(std::move(component));
        // A moved-from string has no specified content, so it is emptied explicitly.
        component.clear();
    }
    return true;
}

}  // namespace velka
