#include "engine/WineRegistry.h"

#include <cstring>
#include <vector>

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
            // Text ends at its first NUL, as a C string does, even when more was escaped behind
            // it.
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
        // Steps over the three characters ):" to the first one of the text. In str(2):"x" close is
        // 5, so p is 8.
        p = close + 3;
        // Other string types must still have their closing quote to count as present.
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
        // The data is neither checked nor kept; the value is only known to exist and not to be
        // text.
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

// The same lookup for a whole registry and for a prefix read in part.
std::unique_ptr<TRegistryKey> OpenIn(const TWineRegistry::Hive& hive, uint32_t rootKey, const std::string& path,
                                     uint32_t access) {
    const std::string canonical = CanonicalPath(path);
    if ((access & reg::kWow64_32Key) && rootKey == reg::kLocalMachine && hive.Wide &&
        (canonical == "SOFTWARE" || canonical.starts_with("SOFTWARE\\")) &&
        !canonical.starts_with("SOFTWARE\\WOW6432NODE")) {
        const auto it = hive.Keys.find("SOFTWARE\\WOW6432NODE" + canonical.substr(8));
        if (it != hive.Keys.end()) return std::make_unique<WineKey>(it->second);
    }
    const auto it = hive.Keys.find(canonical);
    if (it == hive.Keys.end()) return nullptr;
    return std::make_unique<WineKey>(it->second);
}

// The paths a look-up of `path` may read: in HKEY_LOCAL_MACHINE\Software
// also its Wow6432Node twin, since only the file says whether it is 64-bit.
std::vector<std::string> PathsFor(uint32_t rootKey, const std::string& path) {
    const std::string canonical = CanonicalPath(path);
    std::vector<std::string> out{canonical};
    if (rootKey == reg::kLocalMachine && (canonical == "SOFTWARE" || canonical.starts_with("SOFTWARE\\")) &&
        !canonical.starts_with("SOFTWARE\\WOW6432NODE"))
        out.push_back("SOFTWARE\\WOW6432NODE" + canonical.substr(8));
    return out;
}

}  // namespace

TWineRegistry::Reader::Reader(Hive& hive, const std::set<std::string>* keep) : hive_(hive), keep_(keep) {}

void TWineRegistry::Reader::Feed(std::string_view piece) {
    size_t pos = 0;
    const char* data = piece.data();
    while (pos < piece.size()) {
        const void* nl = std::memchr(data + pos, '\n', piece.size() - pos);
        const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : piece.size();
        // Most lines are values of keys nobody asked for: passed over here
        // unless they go on in the next line.
        if (nl && !partStarted_ && !continued_ && !first_ && end > pos) {
            const char c = data[pos];
            const bool wanted = c == '[' || c == '#' || (current_ && (c == '"' || c == '@'));
            const char last = data[end - 1] == '\r' && end - 1 > pos ? data[end - 2] : data[end - 1];
            if (last != '\\') {
                // A whole line in this piece: read where it lies, not copied.
                if (wanted) LogicalLine(piece.substr(pos, end - pos - (data[end - 1] == '\r' ? 1 : 0)));
                pos = end + 1;
                continue;
            }
        }
        PhysicalLine(piece.substr(pos, end - pos), nl != nullptr);
        pos = end + 1;
    }
}

// Takes a piece of one physical line; `complete` when its '\n' was seen.
// Only a line that may matter is copied: the first, a section's name, an
// #arch line, and the values of a section that is kept.
void TWineRegistry::Reader::PhysicalLine(std::string_view part, bool complete) {
    if (!partStarted_ && !part.empty()) {
        partStarted_ = true;
        if (!continued_) {
            const char c = part[0];
            wanted_ = first_ || c == '[' || c == '#' || (current_ && (c == '"' || c == '@'));
        }
    }
    if (wanted_ && !overflow_) {
        if (part_.size() + part.size() > kMaxLine)
            overflow_ = true, part_.clear();
        else
            part_.append(part);
    }
    // The last two bytes decide a '\r' and a trailing '\' of a line not copied.
    for (char c : part.substr(part.size() > 2 ? part.size() - 2 : 0)) last_[0] = last_[1], last_[1] = c;
    partSize_ += part.size();
    if (!complete) return;

    size_t size = partSize_;
    if (size > 0 && last_[1] == '\r') {
        --size;
        last_[1] = last_[0];
        if (wanted_ && !overflow_) part_.pop_back();
    }
    const bool goesOn = size > 0 && last_[1] == '\\';
    if (wanted_ && !overflow_) {
        std::string_view p = part_;
        if (goesOn) p.remove_suffix(1);
        if (continued_ && !line_.empty()) p.remove_prefix(std::min(p.find_first_not_of(" \t"), p.size()));
        if (line_.size() + p.size() > kMaxLine)
            overflow_ = true;
        else
            line_.append(p);
    }
    part_.clear();
    partSize_ = 0;
    partStarted_ = false;
    last_[0] = last_[1] = 0;
    if (goesOn) {
        continued_ = true;
        return;
    }
    EndLogical();
}

void TWineRegistry::Reader::EndLogical() {
    if (wanted_ && !overflow_) LogicalLine(line_);
    line_.clear();
    wanted_ = overflow_ = continued_ = false;
}

void TWineRegistry::Reader::Finish() {
    // A last line without its '\n', or one whose trailing '\' has nothing after it.
    if (partStarted_ || partSize_ > 0) {
        const bool was = continued_;
        std::string tail = part_;
        const bool keep = wanted_ && !overflow_;
        part_.clear();
        partSize_ = 0;
        partStarted_ = false;
        if (keep) {
            std::string_view p = tail;
            if (p.ends_with('\r')) p.remove_suffix(1);
            if (was && !line_.empty()) p.remove_prefix(std::min(p.find_first_not_of(" \t"), p.size()));
            line_.append(p);
        }
        EndLogical();
    } else if (continued_) {
        if (wanted_ && !overflow_) line_ += '\\';
        EndLogical();
    }
    if (!header_) throw EWineRegistryError("not a Wine registry file");
}

// The folded path of a section line into path_; false when its name does not
// end. Most names are ASCII and escape nothing but their doubled backslashes:
// those are read and folded here without the general unescaping.
bool TWineRegistry::Reader::Section(std::string_view l) {
    path_.clear();
    for (size_t i = 1; i < l.size(); ++i) {
        char c = l[i];
        if (c == ']') {
            while (!path_.empty() && path_.back() == '\\') path_.pop_back();
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= l.size() || l[i + 1] != '\\') break;
            ++i;
            if (path_.empty() || path_.back() == '\\') continue;
            // Once no key asked for can lie below, the reading ends here;
            // those asked for that are parents of this one exist.
            if (keep_ && i + 1 < l.size() && l[i + 1] != ']' && l[i + 1] != '\\') {
                bool below = false;
                for (const std::string& k : *keep_) {
                    if (k.empty() || k == path_)
                        hive_.Keys[k];
                    else if (k.size() > path_.size() && k[path_.size()] == '\\' && k.starts_with(path_))
                        below = true;
                }
                if (!below) return false;
            }
            path_ += '\\';
            continue;
        }
        // Past ASCII a letter folds only as the whole character does.
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        path_ += c;
    }
    size_t p = 1;
    if (!Unescape(l, p, ']', name_)) return false;
    path_ = CanonicalPath(name_);
    return true;
}

void TWineRegistry::Reader::LogicalLine(std::string_view l) {
    if (first_) {
        first_ = false;
        if (l.starts_with("\xEF\xBB\xBF")) l.remove_prefix(3);
        header_ = l.starts_with(kHeader);
    }
    if (!header_) return;
    if (l.starts_with("#arch=")) {
        if (!inSection_) hive_.Wide = l.substr(6) == "win64";
    } else if (l.starts_with('[')) {
        current_ = nullptr;
        inSection_ = true;
        if (!Section(l)) return;
        if (!keep_) {
            current_ = &hive_.Keys[path_];
            // A key's parents exist as keys of their own.
            for (size_t cut = path_.rfind('\\'); cut != std::string::npos && cut > 0; cut = path_.rfind('\\', cut - 1))
                hive_.Keys[path_.substr(0, cut)];
            hive_.Keys[""];
            return;
        }
        for (const std::string& k : *keep_) {
            if (k == path_)
                current_ = &hive_.Keys[k];
            else if (k.empty() || (path_.size() > k.size() && path_[k.size()] == '\\' && path_.starts_with(k)))
                hive_.Keys[k];
        }
    } else if (current_ && (l.starts_with('"') || l.starts_with("@="))) {
        size_t p = 1;
        if (l[0] == '@') {
            name_.clear();
        } else if (!Unescape(l, p, '"', name_)) {
            return;
        }
        if (p >= l.size() || l[p] != '=') return;
        Value v = ReadData(l.substr(p + 1));
        if (v.Kind != TRegValueKind::Missing) (*current_)[FoldCase(name_)] = std::move(v);
    }
}

void TWineRegistry::Load(uint32_t rootKey, std::string_view text) {
    Reader r(hives_[rootKey], nullptr);
    r.Feed(text);
    r.Finish();
}

std::unique_ptr<TRegistryKey> TWineRegistry::OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) {
    const auto hive = hives_.find(rootKey);
    if (hive == hives_.end()) return nullptr;
    return OpenIn(hive->second, rootKey, path, access);
}

void TWinePrefixRegistry::Expect(uint32_t rootKey, const std::string& path, uint32_t) {
    if (rootKey != reg::kLocalMachine && rootKey != reg::kCurrentUser) return;
    for (std::string& p : PathsFor(rootKey, path)) hives_[rootKey].Wanted.insert(std::move(p));
}

std::unique_ptr<TRegistryKey> TWinePrefixRegistry::OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) {
    if (rootKey != reg::kLocalMachine && rootKey != reg::kCurrentUser) return nullptr;
    HiveState& state = hives_[rootKey];
    bool unread = !state.Read;
    for (std::string& p : PathsFor(rootKey, path))
        if (!state.Looked.count(p)) {
            state.Wanted.insert(std::move(p));
            unread = true;
        }
    if (unread) ReadHive(rootKey, state);
    return OpenIn(state.Hive, rootKey, path, access);
}

void TWinePrefixRegistry::ReadHive(uint32_t rootKey, HiveState& state) {
    const bool again = state.Read;
    state.Read = true;
    state.Looked = state.Wanted;
    state.Hive = {};
    const std::string file =
        prefix_ + sys::PathSeparator() + (rootKey == reg::kLocalMachine ? "system.reg" : "user.reg");
    TWineRegistry::Reader reader(state.Hive, &state.Looked);
    std::string why;
    const sys::TForeignRead r = sys::ReadForeignFile(
        file, TWineRegistry::kMaxFile, [&](std::string_view s) { reader.Feed(s); }, &why);
    std::string problem;
    if (r == sys::TForeignRead::Read) {
        try {
            reader.Finish();
        } catch (const EWineRegistryError& e) {
            problem = e.what();
        }
    } else if (r == sys::TForeignRead::TooLarge) {
        problem = "larger than " + std::to_string(TWineRegistry::kMaxFile >> 20) + " MiB";
    } else if (r == sys::TForeignRead::NotRegular) {
        problem = "not a regular file";
    } else if (r == sys::TForeignRead::Failed) {
        problem = why;
    }
    if (!problem.empty() || r != sys::TForeignRead::Read) state.Hive = {};
    if (!problem.empty() && !again && Warn) Warn(file + ": passed over (" + problem + ")");
}
