#include "settings/wmPrefs.h"

#include <algorithm>

#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/IntConv.h"
#include "platform/Text.h"

namespace {

// Reads comma-separated numbers into out[0..count-1] from left to right; the
// ones missing at the end stay 0. Numbers past count are converted too, so a
// malformed surplus fails like any other item, and are then dropped.
void ReadNumbers(const std::string& value, int32_t* out, size_t count) {
    std::fill(out, out + count, 0);
    std::string s = value;
    size_t current = 0;
    auto store = [&](const std::string& item) {
        int32_t n = StrToInt(Trim(item));
        if (current < count) out[current] = n;
        ++current;
    };
    for (size_t comma = s.find(','); comma != std::string::npos; comma = s.find(',')) {
        store(s.substr(0, comma));
        s = Trim(std::string_view(s).substr(comma + 1));
    }
    store(s);
}

uint32_t ColorComponents(const std::string& value, int shiftRed, int shiftGreen, int shiftBlue) {
    int32_t rgb[3];
    ReadNumbers(value, rgb, 3);
    auto low8 = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; };
    return low8(rgb[0]) << shiftRed | low8(rgb[1]) << shiftGreen | low8(rgb[2]) << shiftBlue;
}

}  // namespace

TWMPrefs::TWMPrefs(const TStringList& PrefsIn) : PrefsList(&PrefsIn), UseUTF8(false) {
    ParsePrefs();
    PrefsList = nullptr;
}

TWMPrefs::TWMPrefs(const std::string& PrefsIn, bool UTF8) {
    // The lines are needed only to fill the pairs; a large settings file is not
    // held twice for the store's lifetime.
    TStringList lines;
    {
        TFileStream file(PrefsIn, FileMode::OpenReadShareRead);
        UseUTF8 = UTF8;
        if (UTF8)
            lines.LoadFromStreamUtf8(file);
        else
            lines.LoadFromStreamByBom(file);
    }
    PrefsList = &lines;
    ParsePrefs();
    PrefsList = nullptr;
}

void TWMPrefs::ParsePrefs() {
    for (const std::string& line : PrefsList->Strings) {
        size_t p = line.find('=');
        if (p == std::string::npos) continue;
        std::string_view view(line);
        Keys.push_back(Trim(view.substr(0, p)));
        Values.push_back(Trim(view.substr(p + 1)));
    }
}

std::string TWMPrefs::GetValue(const std::string& Key) const {
    std::string result;
    for (size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == Key) result = Values[i];
    return result;
}

std::string TWMPrefs::GetKey(const std::string& Value) const {
    std::string result;
    for (size_t i = 0; i < Values.size(); ++i)
        if (Values[i] == Value) result = Keys[i];
    return result;
}

int32_t TWMPrefs::GetValueInt(const std::string& Key) const { return StrToInt(GetValue(Key)); }

TRect TWMPrefs::GetValueRect(const std::string& Key) const {
    int32_t n[4];
    ReadNumbers(GetValue(Key), n, 4);
    return TRect{n[0], n[1], n[2], n[3]};
}

TPoint TWMPrefs::GetValuePoint(const std::string& Key) const {
    std::string s = GetValue(Key);
    size_t p = s.find(',');
    std::string_view view(s);
    // Without a comma the X text is empty, so the conversion fails on it.
    std::string_view xText = p == std::string::npos ? std::string_view() : view.substr(0, p);
    std::string_view yText = p == std::string::npos ? view : view.substr(p + 1);
    TPoint pt;
    pt.X = StrToInt(Trim(xText));
    pt.Y = StrToInt(Trim(yText));
    return pt;
}

TColor TWMPrefs::GetValueColor(const std::string& Key) const { return ColorComponents(GetValue(Key), 0, 8, 16); }

TColor32 TWMPrefs::GetValueColor32(const std::string& Key) const {
    return 0xFF000000u | ColorComponents(GetValue(Key), 16, 8, 0);
}

void TWMPrefs::SetValue(const std::string& Key, const std::string& Value) {
    for (size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == Key) Values[i] = Value;
}

void TWMPrefs::AddValue(const std::string& Key, const std::string& Value) {
    Keys.push_back(Key);
    Values.push_back(Value);
}

void TWMPrefs::SavePrefs(const std::string& Filename) const {
    TStringList lines;
    lines.Strings.reserve(Keys.size());
    for (size_t i = 0; i < Keys.size(); ++i) lines.Add(Keys[i] + " = " + Values[i]);
    std::string text = lines.Text("\r\n");

    // Encode everything first: a text that the file could not hold is refused
    // before an existing file is emptied, rather than written with losses.
    std::string bytes;
    if (UseUTF8) {
        if (!enc::IsValidUtf8(text)) throw EEncodingError(msg::NoMapping);
        bytes = "\xEF\xBB\xBF" + text;
    } else if (!enc::Utf8ToAnsi(text, bytes)) {
        throw EEncodingError(msg::NoMapping);
    }

    TFileStream file(Filename, FileMode::CreateExclusive);
    file.WriteBuffer(bytes.data(), bytes.size());
}
