/*
 * Builds a tree of TKeyValues from text and looks children up by key. ParseKeyValues pulls tokens
 * one at a time from Lexer, which alone holds the read position and the line number, and keeps the
 * open sections in a vector used as a stack. A key is read first, and the token after it decides
 * whether a pair or a section joins the innermost open section. Errors leave through Lexer::Fail,
 * which adds the line reached.
 */
#include "engine/KeyValues.h"

#include "platform/Text.h"

const TKeyValues* TKeyValues::Find(std::string_view key) const {
    const TKeyValues* found = nullptr;
    // No early exit, since a later duplicate must win; the pointer returned holds only while
    // Children is unchanged.
    for (const TKeyValues& c : Children)
        if (SameText(c.Key, key)) found = &c;
    return found;
}

std::string TKeyValues::ValueOf(std::string_view key) const {
    const TKeyValues* c = Find(key);
    // Find picks the last match first, so if that is a section the result is empty even when an
    // earlier pair has the same key.
    return c && !c->IsSection ? c->Value : std::string();
}

namespace {

class Lexer {
public:
    explicit Lexer(std::string_view text) : t_(text) {
        // Left in, the UTF-8 byte order mark would be read as a bare token and become the first
        // key.
        if (t_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;
    }

    enum Kind { End, Open, Close, Text };

    Kind Next(std::string& text) {
        for (;;) {
            SkipBlanks();
            if (p_ >= t_.size()) return End;
            const char c = t_[p_];
            if (c == '{') return ++p_, Open;
            if (c == '}') return ++p_, Close;
            if (c == '[') {
                // A platform condition such as [$WIN32]: it belongs to the token before it.
                const size_t close = t_.find(']', p_);
                if (close == std::string_view::npos) Fail("a '[' without ']'");
                p_ = close + 1;
                continue;
            }
            text.clear();
            if (c == '"') {
                Quoted(text);
            } else {
                // A bare token ends where another token could start, so key{ gives the text key
                // and then Open. Backslashes and slashes are plain characters here: a//b stays one
                // token.
                while (p_ < t_.size() && !IsBlank(t_[p_]) && t_[p_] != '{' && t_[p_] != '}' && t_[p_] != '"' &&
                       t_[p_] != '[')
                    text += t_[p_++];
            }
            return Text;
        }
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw EKeyValuesError("line " + std::to_string(line_) + ": " + what);
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

    void SkipBlanks() {
        while (p_ < t_.size()) {
            // The comment branch below stops at the line break without taking it, so the break is
            // counted here on the next turn.
            if (t_[p_] == '\n') ++line_;
            if (IsBlank(t_[p_])) {
                ++p_;
            } else if (t_.substr(p_, 2) == "//") {
                while (p_ < t_.size() && t_[p_] != '\n') ++p_;
            } else {
                return;
            }
        }
    }

    void Quoted(std::string& text) {
        ++p_;
        for (;;) {
            if (p_ >= t_.size()) Fail("a quoted text without its closing '\"'");
            const char c = t_[p_++];
            if (c == '"') return;
            if (c == '\n') ++line_;
            if (c != '\\' || p_ >= t_.size()) {
                text += c;
                continue;
            }
            const char e = t_[p_++];
            switch (e) {
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            // Anything else was never an escape: keep the backslash.
            default:
                text += '\\';
                text += e;
                // The count above saw only the backslash, so a line break right after one is
                // counted here.
                if (e == '\n') ++line_;
                break;
            }
        }
    }

    std::string_view t_;
    size_t p_ = 0;
    size_t line_ = 1;
};

}  // namespace

TKeyValues ParseKeyValues(std::string_view text) {
    TKeyValues root;
    root.IsSection = true;
    // The open sections, innermost last; root is never closed by '}'.
    std::vector<TKeyValues*> open{&root};
    Lexer lex(text);
    std::string key, value;
    for (;;) {
        Lexer::Kind k = lex.Next(key);
        if (k == Lexer::End) {
            if (open.size() > 1) lex.Fail("a section without its closing '}'");
            return root;
        }
        if (k == Lexer::Close) {
            if (open.size() == 1) lex.Fail("a '}' without its section");
            open.pop_back();
            continue;
        }
        if (k == Lexer::Open) lex.Fail("a '{' without a key");
        TKeyValues entry;
        entry.Key = key;
        k = lex.Next(value);
        if (k == Lexer::Text) {
            entry.Value = value;
            open.back()->Children.push_back(std::move(entry));
        } else if (k == Lexer::Open) {
            // The root counts in open too: with 64 sections open its size is 65, so a 65th level
            // is refused.
            if (open.size() > kKeyValuesMaxDepth) lex.Fail("sections nested too deep");
            entry.IsSection = true;
            TKeyValues& parent = *open.back();
            parent.Children.push_back(std::move(entry));
            // The parent's vector may move its elements later, but never while
            // this child is open: only the innermost section grows.
            open.push_back(&parent.Children.back());
        } else {
            lex.Fail("the key \"" + key + "\" has no value");
        }
    }
}
