#include <gtest/gtest.h>

#include "documents/XmlScanner.h"

namespace quarvel {
namespace {

TEST(XmlScanner, TokensAttributesAndEntities) {
    TXmlScanner x(R"(<?xml version="1.0"?><!-- c --><a:r x='1' y="&lt;&amp;&#228;&#x20AC;"><b/>T&quot;x</a:r>)");
    std::string trace;
    for (auto t = x.Next(); t != TXmlScanner::xtEof; t = x.Next()) {
        ASSERT_NE(t, TXmlScanner::xtError);
        if (t == TXmlScanner::xtStart) trace += "<" + std::string(x.LocalName()) + (x.HasAttr("y") ? x.Attr("y") : "") + ">";
        if (t == TXmlScanner::xtEnd) trace += "</" + std::string(x.Name()) + ">";
        if (t == TXmlScanner::xtText) trace += x.Text();
    }
    EXPECT_EQ(trace, "<r<&ä€><b></b>T\"x</a:r>");
}

TEST(XmlScanner, MalformedInputEndsWithAnError) {
    for (const char* bad : {"<a x=1>", "<a x=\"1>", "<a", "<!-- open", "<>"}) {
        TXmlScanner x(bad);
        auto t = x.Next();
        while (t != TXmlScanner::xtEof && t != TXmlScanner::xtError) t = x.Next();
        EXPECT_EQ(t, TXmlScanner::xtError) << bad;
    }
}

}  // namespace
}  // namespace quarvel
