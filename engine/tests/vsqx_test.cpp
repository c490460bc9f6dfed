// VOCALOID files: the XML helpers and the reader.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "vsqx.h"

namespace {

// The returned node is only a handle into `doc`, so the caller owns the document and must keep it
// alive while using the node.
pugi::xml_node load_root(pugi::xml_document& doc, const std::string& text) {
    auto st = xml_load(text, doc);
    // ASSERT macros cannot be used in a function that returns a value, so a failed load is
    // recorded and the test goes on.
    EXPECT_TRUE(st) << (st ? "" : st.error());
    return doc.document_element();
}

TEST(VsqxXml, LocalNamesTextAndNumbers) {
    pugi::xml_document doc;
    auto root = load_root(doc,
                          "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                          "<v:vsq4 xmlns:v=\"urn:x\"><v:a> 12 </v:a><a>second</a><A>caps</A>"
                          "<t>x<![CDATA[<y>]]>&amp;z<!-- c -->tail</t><w>  </w><e/><pi>ab<?p q?>cd</pi>"
                          "<lead><!-- c -->after</lead><nested>pre<b/>post</nested>"
                          "<n>1e3</n><bad>12abc</bad><inf>-Infinity</inf></v:vsq4>");
    EXPECT_EQ(xml_local_name(root), "vsq4");
    // Prefixes are ignored and the first match in document order wins, so v:a is found before the
    // plain a.
    EXPECT_EQ(xml_child_text(root, "a"), " 12 ");
    EXPECT_EQ(xml_child_number(root, "a", 0), 12.0);
    // CDATA and entities join the text, but reading stops at the comment, so "tail" is dropped.
    EXPECT_EQ(xml_child_text(root, "t"), "x<y>&z");
    EXPECT_EQ(xml_child_text(root, "w"), "  ");
    // An element that is present but empty gives "", while a missing one gives nullopt.
    EXPECT_EQ(xml_child_text(root, "e"), "");
    EXPECT_EQ(xml_child_text(root, "pi"), "ab");
    EXPECT_EQ(xml_child_text(root, "lead"), "");
    EXPECT_EQ(xml_child_text(root, "nested"), "pre");
    EXPECT_EQ(xml_child_text(root, "missing"), std::nullopt);
    EXPECT_EQ(xml_child_text(pugi::xml_node(), "a"), std::nullopt);
    EXPECT_EQ(xml_child_number(root, "n", 0), 1000.0);
    // The whole text must be a number; leading digits are not enough, and the fallback is
    // returned.
    EXPECT_EQ(xml_child_number(root, "bad", 7), 7.0);
    EXPECT_EQ(xml_child_number(root, "w", 7), 7.0);
    EXPECT_EQ(xml_child_number(root, "missing", 7), 7.0);
    // Infinity is accepted as a number, so callers cannot rely on a finite result.
    EXPECT_TRUE(std::isinf(xml_child_number(root, "inf", 7)));
    EXPECT_FALSE(xml_child(root, "vsq4"));
    EXPECT_EQ(xml_text(xml_child(root, "A")), "caps");
}

TEST(VsqxXml, IdAttributeByLocalName) {
    pugi::xml_document doc;
    auto root = load_root(doc, "<r><v x:id=\"D\" id=\"S\">1</v><v ID=\"P\" name=\"id\">2</v></r>");
    auto first = xml_child(root, "v");
    // Both attributes have the local name id, and the first one wins.
    EXPECT_EQ(xml_id_attribute(first), "D");
    EXPECT_EQ(xml_id_attribute(first.next_sibling()), std::nullopt);
}

TEST(VsqxXml, FailuresCarryTheReadersText) {
    // The explicit length keeps the zero bytes; without it the string would end after "<".
    const std::string bom_less_utf16("<\0r\0/\0>\0", 8);
    for (const std::string& bad : {std::string(""), std::string("<a><b></a>"), std::string("text only"), bom_less_utf16}) {
        pugi::xml_document doc;
        auto st = xml_load(bad, doc);
        ASSERT_FALSE(st) << bad;
        EXPECT_FALSE(st.error().empty());
    }
}

}  // namespace
