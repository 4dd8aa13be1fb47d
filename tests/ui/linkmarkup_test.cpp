/*
 * Pins down how a caption with anchor tags is split into the text a reader sees and the links
 * within it, and what a click on such a link hands to its handler. The parser runs over a table of
 * captions, and text and links are compared field by field. The label test sets a caption with two
 * anchors and clicks them by index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ExtCtrls.h"

namespace {

struct LinkCase {
    const char* markup;
    const char* plain;
    std::vector<TLinkItem> links;  // Href, Id, Text, Start
};

class LinkMarkup : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkMarkup, GivesPlainTextAndAnchors) {
    const LinkCase& c = GetParam();
    TLinkMarkup m = ParseLinkMarkup(c.markup);
    EXPECT_EQ(m.PlainText, c.plain);
    // Asserted, not expected: the loop runs over the expected links, so a shorter result would be
    // read past its end.
    ASSERT_EQ(m.Links.size(), c.links.size());
    for (size_t i = 0; i < c.links.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.Links[i].Href, c.links[i].Href);
        EXPECT_EQ(m.Links[i].Id, c.links[i].Id);
        EXPECT_EQ(m.Links[i].Text, c.links[i].Text);
        EXPECT_EQ(m.Links[i].Start, c.links[i].Start);
    }
}

// Start counts in the plain text, not in the markup: in "one and two" the second link begins at 8.
// A > inside quotes does not end the tag, an anchor without its end tag runs to the end of the
// text, and a tag that lacks its > stays as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkMarkup,
    testing::Values(LinkCase{"<a href=\"https://example.org/\">example.org</a>",
                             "example.org",
                             {{"https://example.org/", "", "example.org", 0}}},
                    LinkCase{"Vidu <a href=\"https://x.example/\">Tinkro ĉe Reddit</a>!",
                             "Vidu Tinkro ĉe Reddit!",
                             {{"https://x.example/", "", "Tinkro ĉe Reddit", 5}}},
                    LinkCase{"<A HREF='mailto:a@b.example'>a@b.example</A>",
                             "a@b.example",
                             {{"mailto:a@b.example", "", "a@b.example", 0}}},
                    LinkCase{"<a  id=x  href = \"u\" >t</a>", "t", {{"u", "x", "t", 0}}},
                    LinkCase{"<a href=u>t</a>", "t", {{"u", "", "t", 0}}},
                    LinkCase{"<a href=\"a>b\">t</a>", "t", {{"a>b", "", "t", 0}}},
                    LinkCase{"<a>plain anchor</a>", "plain anchor", {{"", "", "plain anchor", 0}}},
                    LinkCase{"<a href=\"u\">to the end", "to the end", {{"u", "", "to the end", 0}}},
                    LinkCase{"<a href=\"u\" never closed", "<a href=\"u\" never closed", {}},
                    LinkCase{"<abbr>x</abbr> no link", "<abbr>x</abbr> no link", {}}, LinkCase{"", "", {}},
                    LinkCase{"<a href=\"1\">one</a> and <a href=\"2\">two</a>",
                             "one and two",
                             {{"1", "", "one", 0}, {"2", "", "two", 8}}}));

TEST(LinkLabel, ClickGivesHrefOrIdAndItsKind) {
    TLinkLabel l;
    std::string got;
    TSysLinkType kind = TSysLinkType::URL;
    l.OnLinkClick = [&](TObject*, const std::string& link, TSysLinkType t) {
        got = link;
        kind = t;
    };
    // The second anchor has an id and no href, so its click must give the id and the kind ID.
    l.SetCaption("<a href=\"https://example.org\">x</a> <a id=\"help\">y</a>");
    EXPECT_TRUE(l.ClickLink(0));
    EXPECT_EQ(got, "https://example.org");
    EXPECT_EQ(kind, TSysLinkType::URL);
    EXPECT_TRUE(l.ClickLink(1));
    EXPECT_EQ(got, "help");
    EXPECT_EQ(kind, TSysLinkType::ID);
    // Two links have the indexes 0 and 1; 2 is one past them and is refused.
    EXPECT_FALSE(l.ClickLink(2));
}

}  // namespace
