// Fuzz harness of the settings store: the input is a settings member. It is
// decoded as the installer decodes it (UTF-8, else by its mark as the file
// form does), parsed, and every key it holds is looked up with every typed
// reading; the typed readings may only fail with EConvertError, and the plain
// look-ups must follow "the last pair of exactly that key wins".
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SettingsKeys.h"
#include "fuzz/harness/Common.h"
#include "platform/Errors.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "settings/wmPrefs.h"

namespace velkofuzz {

namespace settingsfuzz {

inline void TypedReadings(const TWMPrefs& p, const std::string& key) {
    const std::string value = p.GetValue(key);
    std::optional<int32_t> asInt;
    try {
        asInt = p.GetValueInt(key);
    } catch (const EConvertError&) {}
    std::optional<TRect> rect;
    try {
        rect = p.GetValueRect(key);
    } catch (const EConvertError&) {}
    if (asInt && value.find(',') == std::string::npos) {
        Check(rect.has_value(), "a number that converts must read as a rectangle");
        Check(rect->Left == *asInt && rect->Top == 0 && rect->Right == 0 && rect->Bottom == 0,
              "a single number is the rectangle's Left alone");
    }
    try {
        TPoint pt = p.GetValuePoint(key);
        Check(value.find(',') != std::string::npos, "a point needs a comma");
        (void)pt;
    } catch (const EConvertError&) {}
    std::optional<TColor> colour;
    std::optional<TColor32> colour32;
    try {
        colour = p.GetValueColor(key);
    } catch (const EConvertError&) {}
    try {
        colour32 = p.GetValueColor32(key);
    } catch (const EConvertError&) {}
    Check(colour.has_value() == colour32.has_value(), "the two colour readings disagree on failure");
    if (colour) {
        const uint32_t c = static_cast<uint32_t>(*colour);
        const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        Check((c >> 24) == 0, "a platform colour has no top byte");
        Check(*colour32 == (0xFF000000u | r << 16 | g << 8 | b), "the two colour readings disagree");
    }
}

}  // namespace settingsfuzz

inline void Settings(const uint8_t* data, size_t size) {
    using namespace settingsfuzz;
    TMemoryStream s;
    s.Assign(data, size);
    TStringList lines;
    try {
        lines.LoadFromStreamUtf8(s);
    } catch (const EEncodingError&) {
        s.SetPosition(0);
        try {
            lines.LoadFromStreamByBom(s);
        } catch (const Exception&) {
            return;
        }
    }

    TWMPrefs p(lines);
    Check(!p.UseUTF8, "the line-list form must not choose UTF-8");

    // The pairs as the text defines them, the last of a key winning.
    std::map<std::string, std::string> last, keyOf;
    std::vector<std::string> keys;
    for (const std::string& line : lines.Strings) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = Trim(std::string_view(line).substr(0, eq));
        std::string v = Trim(std::string_view(line).substr(eq + 1));
        keyOf[v] = k;
        last[k] = std::move(v);
        if (keys.size() < 64) keys.push_back(k);
    }
    for (const char* k : {keys::UninstallFile, keys::RequiredFiles, keys::Readme, "", " "}) keys.emplace_back(k);

    for (const std::string& k : keys) {
        const auto it = last.find(k);
        Check(p.GetValue(k) == (it == last.end() ? std::string() : it->second),
              "GetValue is not the last pair's value");
        if (it != last.end()) Check(p.GetKey(it->second) == keyOf[it->second], "GetKey is not the last pair's key");
        TypedReadings(p, k);
    }

    // Changes: an appended pair hides the earlier ones; SetValue reaches them all.
    if (!keys.empty()) {
        const std::string& k = keys.front();
        p.AddValue(k, " as given\t");
        Check(p.GetValue(k) == " as given\t", "an appended pair must win, untrimmed");
        p.SetValue(k, "1, 2");
        Check(p.GetValue(k) == "1, 2", "SetValue must change the pair that wins");
        Check(p.GetValuePoint(k).X == 1 && p.GetValuePoint(k).Y == 2, "the point 1, 2");
    }

    // The file forms decode the same bytes themselves.
    const std::string path = Scratch() / "agordoj.txt";
    WriteFile(path, data, size);
    for (bool utf8 : {true, false}) {
        try {
            TWMPrefs f(path, utf8);
            Check(f.UseUTF8 == utf8, "the file form must keep its encoding choice");
            for (const std::string& k : keys) f.GetValue(k);
            f.SavePrefs(Scratch() / "saved.txt");
        } catch (const Exception&) {}
    }
}

}  // namespace velkofuzz
