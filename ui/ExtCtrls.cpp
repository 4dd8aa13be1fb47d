/*
 * Stores the pictures of images, tracks the living timers and parses the markup of link labels. An
 * image fills at most one of its two bitmaps and reports each switch as Prop::Picture. Timers
 * enter a shared list when built and leave it when destroyed, so a backend can walk the list and
 * call Tick. A click on a link parses the caption afresh and picks the anchor by its index.
 */
#include "ui/ExtCtrls.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

// Notifies without comparing, so setting an equal picture is still told to the backend.
void TImage::SetPicture(const TBitmap& b) {
    picture_ = b;
    alphaPicture_ = TBitmap32();
    Notify(Prop::Picture);
}

void TImage::SetAlphaPicture(const TBitmap32& b) {
    alphaPicture_ = b;
    picture_ = TBitmap();
    Notify(Prop::Picture);
}

void TImage::ClearPicture() {
    if (picture_.Empty() && alphaPicture_.Empty()) return;
    picture_ = TBitmap();
    alphaPicture_ = TBitmap32();
    Notify(Prop::Picture);
}

TBitmap& TImage::Canvas() {
    // An existing picture keeps its size even if the control was resized since. With a width or
    // height of 0 nothing is created and the caller gets an empty bitmap.
    if (picture_.Empty() && width_ > 0 && height_ > 0) {
        alphaPicture_ = TBitmap32();
        picture_.SetSize(width_, height_, 0xFFFFFFFFu);
        Notify(Prop::Picture);
    }
    return picture_;
}

namespace {

std::vector<TTimer*>& Timers() {
    // Built on first use, so a timer with static lifetime finds the list ready and is destroyed
    // before it.
    static std::vector<TTimer*> timers;
    return timers;
}

}  // namespace

TTimer::TTimer(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) { Timers().push_back(this); }

TTimer::~TTimer() {
    auto& t = Timers();
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

bool TTimer::Tick() {
    if (!Active()) return false;
    OnTimer(this);
    return true;
}

// This is the live list: creating or destroying a timer during a walk, even from OnTimer,
// invalidates the iterators.
const std::vector<TTimer*>& TTimer::All() { return Timers(); }

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Case-insensitive search for an ASCII needle.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
    // The sum avoids hay.size() - needle.size(), which would wrap round when hay is the shorter.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (SameText(hay.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// The position of an anchor's opening tag "<a" followed by a blank or '>'.
size_t FindAnchor(std::string_view s, size_t from) {
    for (size_t i = FindNoCase(s, "<a", from); i != std::string_view::npos; i = FindNoCase(s, "<a", i + 1)) {
        // The character after "<a" decides: "<abbr>" is passed over, and so is "<a" at the very
        // end of the text.
        if (i + 2 < s.size() && (IsSpace(s[i + 2]) || s[i + 2] == '>')) return i;
    }
    return std::string_view::npos;
}

// Reads the attributes of a tag from just after its name up to and past its
// '>'; returns the position after the tag, or npos when it never closes.
size_t ReadAttributes(std::string_view s, size_t pos, TLinkItem& item) {
    // Each pass reads one attribute, and a repeated one overwrites the earlier value. A stray '='
    // gives an empty name but is still consumed, so the loop moves on.
    for (;;) {
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
        if (pos >= s.size()) return std::string_view::npos;
        if (s[pos] == '>') return pos + 1;
        size_t nameStart = pos;
        while (pos < s.size() && !IsSpace(s[pos]) && s[pos] != '=' && s[pos] != '>') ++pos;
        std::string_view name = s.substr(nameStart, pos - nameStart);
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
        std::string value;
        if (pos < s.size() && s[pos] == '=') {
            ++pos;
            while (pos < s.size() && IsSpace(s[pos])) ++pos;
            if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
                // Inside quotes blanks and '>' belong to the value; only the same quote character
                // ends it.
                char quote = s[pos++];
                size_t end = s.find(quote, pos);
                if (end == std::string_view::npos) return std::string_view::npos;
                value = std::string(s.substr(pos, end - pos));
                pos = end + 1;
            } else {
                size_t start = pos;
                while (pos < s.size() && !IsSpace(s[pos]) && s[pos] != '>') ++pos;
                value = std::string(s.substr(start, pos - start));
            }
        }
        if (SameText(name, "href"))
            item.Href = std::move(value);
        else if (SameText(name, "id"))
            item.Id = std::move(value);
    }
}

}  // namespace

TLinkMarkup ParseLinkMarkup(std::string_view s) {
    TLinkMarkup out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t open = FindAnchor(s, pos);
        if (open == std::string_view::npos) break;
        TLinkItem item;
        size_t contentStart = ReadAttributes(s, open + 2, item);
        // An anchor tag that never closes is no anchor: it stays text.
        if (contentStart == std::string_view::npos) break;
        out.PlainText.append(s.substr(pos, open - pos));
        size_t close = FindNoCase(s, "</a>", contentStart);
        size_t contentEnd = close == std::string_view::npos ? s.size() : close;
        item.Text = std::string(s.substr(contentStart, contentEnd - contentStart));
        // Taken before the text is appended, and counted in bytes. For See <a href="x">here</a>.
        // the plain text is "See " at this point, so Start is 4.
        item.Start = out.PlainText.size();
        out.PlainText += item.Text;
        out.Links.push_back(std::move(item));
        pos = close == std::string_view::npos ? s.size() : close + 4;
    }
    if (pos < s.size()) out.PlainText.append(s.substr(pos));
    return out;
}

bool TLinkLabel::ClickLink(size_t index) {
    // The local copy keeps the strings passed to the handler valid even if it changes Caption.
    TLinkMarkup m = Markup();
    if (index >= m.Links.size()) return false;
    const TLinkItem& item = m.Links[index];
    // An anchor with neither href nor id is reported as a URL with an empty link.
    bool byUrl = !item.Href.empty() || item.Id.empty();
    if (OnLinkClick) OnLinkClick(this, byUrl ? item.Href : item.Id, byUrl ? TSysLinkType::URL : TSysLinkType::ID);
    return true;
}
