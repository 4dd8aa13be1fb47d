// The compression modes of the table, for suites that run over every one of
// them, and archives of any mode: laid out by hand for the modes that have an
// oracle of their own here, written by our writer for any other.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArkivoCodec.h"
#include "archive/VelkoArkivo.h"
#include "platform/Encoding.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/common/TempDir.h"

namespace everymode {

inline std::vector<int> Codes() {
    std::vector<int> codes;
    for (const arkivo::TMode* m : arkivo::Modes()) codes.push_back(m->code);
    return codes;
}

inline const arkivo::TMode& Mode(int code) { return *arkivo::FindMode(static_cast<uint8_t>(code)); }

// A mode's name in a test name: "Stored", "Zlib".
inline std::string Label(int code) {
    std::string s = Mode(code).name;
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// The lowest header byte that no mode has.
inline uint8_t Unknown() {
    uint8_t code = 0;
    while (arkivo::FindMode(code)) ++code;
    return code;
}

inline auto All() { return testing::ValuesIn(Codes()); }
inline std::string Name(const testing::TestParamInfo<int>& p) { return Label(p.param); }

// The hand layout, for the modes that have one.
inline std::optional<std::string> ByHand(int code, const std::vector<hand::Member>& members,
                                         const std::string& name = "name",
                                         const std::string& description = "description") {
    if (code == arkivo::kStored) return hand::Stored(members, name, description);
    if (code == arkivo::kZlib) return hand::Compressed(members, name, description);
    return std::nullopt;
}

// The hand layout where there is one, else what our writer makes of the
// members (names are ANSI bytes, as in hand::Member).
inline std::string Archive(int code, const std::vector<hand::Member>& members) {
    if (auto bytes = ByHand(code, members)) return *bytes;
    TempDir dir;
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = static_cast<uint8_t>(code);
    for (size_t i = 0; i < members.size(); ++i) {
        dir.Write("m" + std::to_string(i), members[i].data);
        w.AddFile(dir / ("m" + std::to_string(i)), enc::AnsiToUtf8(members[i].name));
    }
    w.CreateArchive(dir / "a.velka");
    return dir.Read("a.velka");
}

}  // namespace everymode
