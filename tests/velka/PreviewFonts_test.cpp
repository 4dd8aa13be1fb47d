// The fonts of the preview's Wine prefix: which scripts of a package's texts
// need one, which font of the machine serves them, and the links written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "velka/PreviewFonts.h"

namespace {

using Names = std::vector<std::string>;

TEST(PreviewFonts, TheScriptsAPrefixHasNoFontFor) {
    struct Case {
        std::string text;
        Names scripts;
    };
    const Case cases[] = {
        {"windowcaption = Stelvojo - Esperanta traduko \xC4\x89\xC5\xAD", {}},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xB1\xCE\xB2", {}},  // Cyrillic, Greek
        {"maincaption = \xE6\xAC\xA2\xE8\xBF\x8E\xEF\xBC\x81", {"Chinese (Han)"}},  // 欢迎！
        {"\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA", {"Japanese (kana)"}},  // ひらがな
        {"\xEF\xBD\xB1", {"Japanese (kana)"}},                                      // half-width ｱ
        {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", {"Korean (Hangul)"}},              // 한국어
        {"\xF0\xA0\x80\x80", {"Chinese (Han)"}},                                    // U+20000
        // Each script once, in the table's order; bad bytes skipped.
        {"\xE6\xB1\x89\xFF\xE3\x81\x82\xED\x95\x9C\xE6\xB1\x89\xE3",
         {"Japanese (kana)", "Korean (Hangul)", "Chinese (Han)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velka::ScriptsWithoutWineFont(c.text), c.scripts);
    }
}

TEST(PreviewFonts, TheFirstFontThatIsThereServes) {
    TempDir dir;
    dir.Write("b.ttc", "font");
    const std::vector<velka::THostFont> candidates = {{dir / "a.ttc", "A"}, {dir / "b.ttc", "B"}, {dir / "c.ttc", "C"}};
    const auto found = velka::FindCjkFont(candidates);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Family, "B");
    EXPECT_FALSE(velka::FindCjkFont({{dir / "a.ttc", "A"}}));
    // Without one, the warning names the scripts and the package to install.
    const std::string w = velka::MissingFontWarning({"Chinese (Han)", "Korean (Hangul)"});
    EXPECT_EQ(w.rfind("warning: ", 0), 0u) << w;
    EXPECT_NE(w.find("Chinese (Han), Korean (Hangul) characters"), std::string::npos) << w;
    EXPECT_NE(w.find(velka::kCjkFontPackage), std::string::npos) << w;
}

// The value of the Tahoma line, decoded from its hex(7) bytes.
std::string LinksOf(const std::string& reg) {
    const std::string key = "\"Tahoma\"=hex(7):";
    const size_t at = reg.find(key);
    if (at == std::string::npos) return "";
    std::string out;
    for (size_t i = at + key.size(); i + 1 < reg.size() && reg[i] != '\r'; i += 3)
        out += static_cast<char>(std::stoi(reg.substr(i, 2), nullptr, 16));
    return out;
}

TEST(PreviewFonts, TahomaKeepsWinesLinksAndGetsTheFontLast) {
    const std::string with =
        velka::TahomaLinksReg(velka::THostFont{"/usr/share/fonts/x/wqy-microhei.ttc", "WenQuanYi Micro Hei"});
    const std::string without = velka::TahomaLinksReg(std::nullopt);
    for (const std::string* reg : {&with, &without}) {
        EXPECT_EQ(reg->rfind("REGEDIT4\r\n", 0), 0u);
        EXPECT_NE(
            reg->find("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]"),
            std::string::npos);
    }
    const std::string wine = LinksOf(without);
    EXPECT_EQ(wine.rfind(std::string("MSGOTHIC.TTC,MS UI Gothic\0", 26), 0), 0u);
    EXPECT_EQ(wine.substr(wine.size() - 2), std::string("\0\0", 2));
    // The machine's font by its file name, after Wine's own, the list ended by an empty entry.
    EXPECT_EQ(LinksOf(with),
              wine.substr(0, wine.size() - 1) + std::string("wqy-microhei.ttc,WenQuanYi Micro Hei\0\0", 38));
}

}  // namespace
