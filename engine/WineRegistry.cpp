#include "engine/WineRegistry.h"

#include "platform/Encoding.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an escaped text from `s` at `p` up to the unescaped `end`; false when
// the line ends first. \xHHHH units are UTF-16 and may pair into one character.
bool Unescape(std::string_view s, size_t& p, char end, std::string& out) {
    out.clear();
    std::u16string units;
    auto flush = [&] {
        if (!units.empty()) out += enc::Utf16ToUtf8(units);
        units.clear();
    };
    while (p < s.size()) {
        const char c = s[p++];
        if (c == end) return flush(), true;
        if (c != '\\' || p >= s.size()) {
            flush();
            out += c;
            continue;
        }
        const char e = s[p++];
        if (e == 'x' && p < s.size() && HexDigit(s[p]) >= 0) {
            unsigned v = 0;
            for (int n = 0; n < 4 && p < s.size() && HexDigit(s[p]) >= 0; ++n) v = v * 16 + HexDigit(s[p++]);
            units += static_cast<char16_t>(v);
            continue;
        }
        flush();
        if (e >= '0' && e <= '7') {
            unsigned v = static_cast<unsigned>(e - '0');
            for (int n = 1; n < 3 && p < s.size() && s[p] >= '0' && s[p] <= '7'; ++n) v = v * 8 + (s[p++] - '0');
            out += static_cast<char>(v);
            continue;
        }
        switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'e': out += '\x1B'; break;
            default: out += e; break;
        }
    }
    flush();
    return false;
}

// The key path as FoldCase sees it, with single separators.
std::string CanonicalPath(std::string_view path) {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out += '\\';
            out += FoldCase(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// hex:.. bytes; false on a byte that is not two hex digits.
bool HexBytes(std::string_view s, std::string& out) {
    out.clear();
    size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (s[p] == ',' || s[p] == ' ' || s[p] == '\t')) ++p;
        if (p >= s.size()) break;
        if (p + 1 >= s.size() || HexDigit(s[p]) < 0 || HexDigit(s[p + 1]) < 0) return false;
        out += static_cast<char>(HexDigit(s[p]) * 16 + HexDigit(s[p + 1]));
        p += 2;
    }
    return true;
}

// The value's data after '='; Missing when it cannot be read.
TWineRegistry::Value ReadData(std::string_view d) {
    TWineRegistry::Value v;
    size_t p = 0;
    auto quoted = [&](TRegValueKind kind) {
        std::string text;
        if (Unescape(d, p, '"', text)) {
            v.Kind = kind;
            const size_t nul = text.find('\0');
            v.Text = nul == std::string::npos ? text : text.substr(0, nul);
        }
    };
    if (d.starts_with('"')) {
        p = 1;
        quoted(TRegValueKind::Text);
    } else if (d.starts_with("str(")) {
        const size_t close = d.find("):\"");
        if (close == std::string_view::npos) return v;
        const std::string_view type = d.substr(4, close - 4);
        p = close + 3;
        quoted(type == "1" || type == "2" ? TRegValueKind::Text : TRegValueKind::Other);
    } else if (d.starts_with("hex(")) {
        const size_t close = d.find("):");
        if (close == std::string_view::npos) return v;
        const std::string_view type = d.substr(4, close - 4);
        std::string bytes;
        if (!HexBytes(d.substr(close + 2), bytes)) return v;
        // REG_SZ and REG_EXPAND_SZ that Wine could not write as text: UTF-16 LE.
        if (type == "1" || type == "2") {
            v.Kind = TRegValueKind::Text;
            v.Text = enc::Utf16ToUtf8(bytes, false);
            const size_t nul = v.Text.find('\0');
            if (nul != std::string::npos) v.Text.resize(nul);
        } else {
            v.Kind = TRegValueKind::Other;
        }
    } else if (d.starts_with("hex:") || d.starts_with("dword:")) {
        v.Kind = TRegValueKind::Other;
    }
    return v;
}

class WineKey : public TRegistryKey {
public:
    explicit WineKey(const TWineRegistry::Values& values) : values_(values) {}
    TRegValueKind ReadValue(const std::string& name, std::string& text) override {
        text.clear();
        const auto it = values_.find(FoldCase(name));
        if (it == values_.end()) return TRegValueKind::Missing;
        if (it->second.Kind == TRegValueKind::Text) text = it->second.Text;
        return it->second.Kind;
    }

private:
    // A copy: the key outlives nothing of the source it came from.
    TWineRegistry::Values values_;
};

}  // namespace

void TWineRegistry::Load(uint32_t rootKey, std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!text.starts_with(kHeader)) throw EWineRegistryError("not a Wine registry file");
    auto& keys = keys_[rootKey];
    Values* current = nullptr;
    size_t pos = 0;
    std::string line, name;
    while (pos < text.size()) {
        // One logical line: a trailing backslash continues it on the next.
        line.clear();
        for (;;) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view part = text.substr(pos, end - pos);
            pos = end + 1;
            if (part.ends_with('\r')) part.remove_suffix(1);
            if (!line.empty()) part = part.substr(std::min(part.find_first_not_of(" \t"), part.size()));
            if (part.ends_with('\\') && pos < text.size()) {
                line.append(part.substr(0, part.size() - 1));
                continue;
            }
            line.append(part);
            break;
        }
        const std::string_view l = line;
        if (l.starts_with("#arch=")) {
            if (!current) wide_[rootKey] = l.substr(6) == "win64";
        } else if (l.starts_with('[')) {
            size_t p = 1;
            current = nullptr;
            if (!Unescape(l, p, ']', name)) continue;
            const std::string path = CanonicalPath(name);
            current = &keys[path];
            // A key's parents exist as keys of their own.
            for (size_t cut = path.rfind('\\'); cut != std::string::npos; cut = path.rfind('\\', cut - 1)) {
                keys[path.substr(0, cut)];
                if (cut == 0) break;
            }
            keys[""];
        } else if (current && (l.starts_with('"') || l.starts_with("@="))) {
            size_t p = 1;
            if (l[0] == '@') {
                name.clear();
            } else if (!Unescape(l, p, '"', name)) {
                continue;
            }
            if (p >= l.size() || l[p] != '=') continue;
            Value v = ReadData(l.substr(p + 1));
            if (v.Kind != TRegValueKind::Missing) (*current)[FoldCase(name)] = std::move(v);
        }
    }
}

bool TWineRegistry::LoadFile(uint32_t rootKey, const std::string& path) {
    const int64_t size = sys::FileSize(path);
    if (size < 0 || size > kMaxFile) return false;
    try {
        std::string text = ReadFileBytes(path);
        if (static_cast<int64_t>(text.size()) > kMaxFile) return false;
        Load(rootKey, text);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::unique_ptr<TRegistryKey> TWineRegistry::OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) {
    const auto hive = keys_.find(rootKey);
    if (hive == keys_.end()) return nullptr;
    const std::string canonical = CanonicalPath(path);
    if ((access & reg::kWow64_32Key) && rootKey == reg::kLocalMachine && wide_[rootKey] &&
        (canonical == "SOFTWARE" || canonical.starts_with("SOFTWARE\\")) &&
        !canonical.starts_with("SOFTWARE\\WOW6432NODE")) {
        const auto it = hive->second.find("SOFTWARE\\WOW6432NODE" + canonical.substr(8));
        if (it != hive->second.end()) return std::make_unique<WineKey>(it->second);
    }
    const auto it = hive->second.find(canonical);
    if (it == hive->second.end()) return nullptr;
    return std::make_unique<WineKey>(it->second);
}

std::unique_ptr<TRegistryKey> TWinePrefixRegistry::OpenKey(uint32_t rootKey, const std::string& path,
                                                           uint32_t access) {
    if (rootKey == reg::kLocalMachine && !machineRead_) {
        machineRead_ = true;
        registry_.LoadFile(rootKey, prefix_ + "\\system.reg");
    }
    if (rootKey == reg::kCurrentUser && !userRead_) {
        userRead_ = true;
        registry_.LoadFile(rootKey, prefix_ + "\\user.reg");
    }
    return registry_.OpenKey(rootKey, path, access);
}
