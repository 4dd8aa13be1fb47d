// The settings store: an ordered list of key/value pairs read from lines of
// the form key = value, with exact look-ups (the last equal pair wins), typed
// readings, changes and appends, and writing all pairs back to a text file.
// Look-ups by text never fail; typed look-ups throw EConvertError.
#pragma once
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/StringList.h"

class TWMPrefs {
public:
    // Pairs of the given lines. The list stays the caller's: it is read only
    // here and may be released as soon as the constructor returns.
    explicit TWMPrefs(const TStringList& PrefsIn);
    // Pairs of a file, read while others may read but not write it. UTF8 true:
    // strict UTF-8 (a leading mark skipped), EEncodingError on bad bytes;
    // false: decoded by its byte-order mark, else in the ANSI code page.
    // EFOpenError when the file cannot be opened.
    TWMPrefs(const std::string& PrefsIn, bool UTF8);

    // The value (key) of the last pair with exactly this key (value), or "".
    std::string GetValue(const std::string& Key) const;
    std::string GetKey(const std::string& Value) const;

    // Typed readings of GetValue(Key); EConvertError names the first text
    // that is not an integer. A rectangle holds one to four comma-separated
    // numbers and a colour one to three (red, green, blue), the missing ones 0;
    // numbers beyond those are still converted, left to right, and then
    // ignored. A point holds exactly two. Colour components keep their low
    // eight bits; the ARGB colour is opaque.
    int32_t GetValueInt(const std::string& Key) const;
    TRect GetValueRect(const std::string& Key) const;
    TPoint GetValuePoint(const std::string& Key) const;
    TColor GetValueColor(const std::string& Key) const;
    TColor32 GetValueColor32(const std::string& Key) const;

    // Changes the value of every pair with this key; adds nothing.
    void SetValue(const std::string& Key, const std::string& Value);
    // Appends a pair, hiding earlier pairs of its key from the look-ups.
    void AddValue(const std::string& Key, const std::string& Value);

    // Writes every pair as "key = value" followed by CR LF: UTF-8 with a mark
    // when UseUTF8, else the ANSI code page without one. A character the
    // encoding cannot hold raises EEncodingError before the file is touched;
    // EFCreateError when the file cannot be created.
    void SavePrefs(const std::string& Filename) const;

private:
    // Set only while a constructor runs; nothing reads the lines afterwards.
    const TStringList* PrefsList = nullptr;
    std::vector<std::string> Keys;
    std::vector<std::string> Values;

public:
    bool UseUTF8 = false;

private:
    void ParsePrefs();
};
