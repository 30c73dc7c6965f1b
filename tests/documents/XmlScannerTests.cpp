/*
 * Tests the pull scanner: Next returns one token kind per call until xtEof or xtError, and after a
 * start, end or text token the accessors (LocalName, Name, HasAttr and Attr, Text) describe that
 * token. The cases cover decoding entities and character references in attributes and text,
 * replacing references to no character, and ending malformed input with xtError.
 */
#include <gtest/gtest.h>

#include "common/Utf8.h"
#include "documents/XmlScanner.h"

namespace quarvel {
namespace {

TEST(XmlScanner, TokensAttributesAndEntities) {
    TXmlScanner x(R"(<?xml version="1.0"?><!-- c --><a:r x='1' y="&lt;&amp;&#228;&#x20AC;"><b/>T&quot;x</a:r>)");
    std::string trace;
    // Only start, end and text tokens go into the trace, so the prolog and the comment must add
    // nothing to it.
    for (auto t = x.Next(); t != TXmlScanner::xtEof; t = x.Next()) {
        ASSERT_NE(t, TXmlScanner::xtError);
        if (t == TXmlScanner::xtStart) trace += "<" + std::string(x.LocalName()) + (x.HasAttr("y") ? x.Attr("y") : "") + ">";
        if (t == TXmlScanner::xtEnd) trace += "</" + std::string(x.Name()) + ">";
        if (t == TXmlScanner::xtText) trace += x.Text();
    }
    // LocalName drops the "a:" prefix, while Name keeps it for the end tag, and the empty element
    // <b/> yields a start and then an end.
    EXPECT_EQ(trace, "<r<&ä€><b></b>T\"x</a:r>");
}

// References to no character read U+FFFD, as in the text extraction; the text
// stays valid UTF-8 whatever a part holds.
TEST(XmlScanner, ReferencesToNoCharacterReadTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"&#xD800;", fffd},            {"&#57343;", fffd},   {"&#x110000;", fffd}, {"&#99999999999;", fffd},
        {"&#0;", fffd},                {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"a &b &amp; c", "a &b & c"},  // a lone "&" does not swallow the reference after it
        {"&#12abc;", "&#12abc;"},      // not a reference: digits only
    };
    for (const auto& [raw, text] : cases) {
        // The same raw text goes into an attribute and into element text, so both decoding paths
        // must agree on every case.
        const std::string xml = "<a v=\"" + raw + "\">" + raw + "</a>";
        TXmlScanner x(xml);
        ASSERT_EQ(x.Next(), TXmlScanner::xtStart);
        EXPECT_EQ(x.Attr("v"), text) << raw;
        ASSERT_EQ(x.Next(), TXmlScanner::xtText);
        EXPECT_EQ(x.Text(), text) << raw;
        EXPECT_TRUE(IsValidUtf8(x.Text())) << raw;
    }
}

TEST(XmlScanner, MalformedInputEndsWithAnError) {
    // An unquoted value, an unclosed quote, a tag cut off by the end, an unclosed comment and an
    // empty tag: draining must reach xtError, not a quiet xtEof.
    for (const char* bad : {"<a x=1>", "<a x=\"1>", "<a", "<!-- open", "<>"}) {
        TXmlScanner x(bad);
        auto t = x.Next();
        while (t != TXmlScanner::xtEof && t != TXmlScanner::xtError) t = x.Next();
        EXPECT_EQ(t, TXmlScanner::xtError) << bad;
    }
}

}  // namespace
}  // namespace quarvel
