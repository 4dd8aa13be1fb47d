/*
 * Feeds literal texts to ParseKeyValues and checks either the tree of TKeyValues nodes it returns
 * or the EKeyValuesError it throws. Lookups go one level at a time: Find gives a child node or
 * null, and ValueOf gives a child's text. The damaged cases pin the exact message with its line
 * number, and the last test pins the nesting limit from both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/KeyValues.h"

namespace {

TEST(KeyValues, ReadsSectionsPairsCommentsAndEscapes) {
    // Two layers of escapes apply here: the compiler turns the path line into D:\\Steam
    // \"Lib\"\tx, and the parser must then reduce that to one backslash, plain quotes and a real
    // tab. The text starts with a UTF-8 byte order mark, which must not become part of the first
    // key.
    const TKeyValues kv = ParseKeyValues(
        "\xEF\xBB\xBF// written by Steam\n"
        "\"AppState\"\n{\n"
        "\t\"appid\"\t\t\"620\"\n"
        "\t\"installdir\"\t\t\"Portal 2\" // the folder\n"
        "\t\"path\"\t\"D:\\\\Steam \\\"Lib\\\"\\tx\"\n"
        "\tbare\tvalue\n"
        "\t\"cond\" \"1\" [$WIN32]\n"
        "\t\"empty\" \"\"\n"
        "\t\"odd\" \"C:\\Games\"\n"
        "\t\"UserConfig\" { \"language\" \"english\" }\n"
        "}\n");
    // The text spells it AppState, so this lookup passes only if keys match without regard to
    // letter case.
    const TKeyValues* state = kv.Find("appstate");
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->IsSection);
    EXPECT_EQ(state->ValueOf("appid"), "620");
    EXPECT_EQ(state->ValueOf("InstallDir"), "Portal 2");
    EXPECT_EQ(state->ValueOf("path"), "D:\\Steam \"Lib\"\tx");
    EXPECT_EQ(state->ValueOf("bare"), "value");
    EXPECT_EQ(state->ValueOf("cond"), "1");
    EXPECT_EQ(state->ValueOf("empty"), "");
    // A backslash that escapes nothing Valve knows stays as written.
    EXPECT_EQ(state->ValueOf("odd"), "C:\\Games");
    ASSERT_NE(state->Find("userconfig"), nullptr);
    EXPECT_EQ(state->Find("userconfig")->ValueOf("language"), "english");
    EXPECT_EQ(state->ValueOf("UserConfig"), "");  // a section has no value
    EXPECT_EQ(state->Find("missing"), nullptr);
}

TEST(KeyValues, TheLastOfEqualKeysWins) {
    const TKeyValues kv = ParseKeyValues("\"a\" \"1\" \"A\" \"2\"");
    EXPECT_EQ(kv.ValueOf("a"), "2");
    // Both pairs stay in the tree; the later one wins at lookup, not by replacing the earlier.
    EXPECT_EQ(kv.Children.size(), 2u);
}

TEST(KeyValues, ManySiblingSectionsKeepTheirChildren) {
    std::string text = "\"libraryfolders\" {";
    for (int i = 0; i < 200; ++i)
        text += "\"" + std::to_string(i) + "\" { \"path\" \"/lib" + std::to_string(i) + "\" }";
    text += "}";
    const TKeyValues kv = ParseKeyValues(text);
    const TKeyValues* root = kv.Find("libraryfolders");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Children.size(), 200u);
    for (int i = 0; i < 200; i += 37) EXPECT_EQ(root->Children[i].ValueOf("path"), "/lib" + std::to_string(i));
}

TEST(KeyValuesDamaged, IsRefusedWithTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"\"a\" {\n\"b\" \"c\"\n", "line 3: a section without its closing '}'"},
        {"\"a\" \"b\"\n}", "line 2: a '}' without its section"},
        {"{ \"a\" \"b\" }", "line 1: a '{' without a key"},
        {"\"a\"", "line 1: the key \"a\" has no value"},
        {"\"a\" }", "line 1: the key \"a\" has no value"},
        {"\"a\" \"unterminated\n", "line 2: a quoted text without its closing '\"'"},
        {"\"a\" \"b\" [$WIN32", "line 1: a '[' without ']'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseKeyValues(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EKeyValuesError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(KeyValuesDamaged, DeepNestingIsRefusedNotRecursedInto) {
    std::string deep;
    // One call per level would exhaust the stack at this depth, so the parser has to stop with its
    // own error first.
    for (int i = 0; i < 100000; ++i) deep += "\"k\" {";
    EXPECT_THROW(ParseKeyValues(deep), EKeyValuesError);
    std::string ok;
    // Exactly the limit is still accepted.
    for (size_t i = 0; i < kKeyValuesMaxDepth; ++i) ok += "\"k\" {";
    ok += std::string(kKeyValuesMaxDepth, '}');
    EXPECT_NO_THROW(ParseKeyValues(ok));
}

}  // namespace
