// The piece joiner's contract: whatever the cuts, a reader on it reads what it
// reads of the whole text in one piece; what is held never passes the bound;
// a piece is never copied.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "documents/PieceJoiner.h"
#include "documents/XmlTextDecoder.h"

using namespace quarvel;

namespace {

// Tags and references end within this many bytes or are none: their first
// byte is then a character of its own.
constexpr std::size_t kMaxToken = 8;
constexpr std::size_t kBound = kMaxToken - 1;

// The length of the token at the start of s, 0 when the end cuts it short: a
// tag "<...>", a reference "&...;" or one UTF-8 sequence.
std::size_t TokenLength(std::string_view s) {
    const char first = s[0];
    if (first == '<' || first == '&') {
        const std::size_t end = s.substr(0, kMaxToken).find(first == '<' ? '>' : ';');
        if (end != std::string_view::npos) return end + 1;
        return s.size() < kMaxToken ? 0 : 1;
    }
    const auto b = static_cast<unsigned char>(first);
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return s.size() < need ? 0 : need;
}

// A reader of tokens on the joiner that also checks how it is fed: a text it
// is handed is either a join of at most twice the bound or lies in the piece.
struct TTokenReader {
    TPieceJoiner Joiner{kBound};
    std::vector<std::string> Tokens;
    std::string_view Piece;
    std::size_t LongestJoin = 0;
    bool CopiedAPiece = false;

    // Each piece in a buffer of its own, as a reader's pieces come.
    void Feed(std::string_view bytes) {
        const std::string piece(bytes);
        Piece = piece;
        Joiner.Feed(piece, [&](std::string_view text) {
            const bool inPiece = text.data() >= Piece.data() && text.data() + text.size() <= Piece.data() + Piece.size();
            if (!inPiece) {
                LongestJoin = std::max(LongestJoin, text.size());
                CopiedAPiece = CopiedAPiece || text.size() > 2 * kBound;
            }
            std::size_t pos = 0;
            while (pos < text.size()) {
                const std::size_t n = TokenLength(text.substr(pos));
                if (n == 0) return text.size() - pos;
                Tokens.emplace_back(text.substr(pos, n));
                pos += n;
            }
            return std::size_t{0};
        });
        EXPECT_LE(Joiner.Held().size(), kBound);
    }
};

struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Tokens;
    std::string Held;  // left at the end
};

std::vector<TCase> Cases() {
    std::vector<TCase> cases = {
        {"tags", "a<b>c</b><br/>", {"a", "<b>", "c", "</b>", "<br/>"}, ""},
        {"UTF-8 of every length", "\x41\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z",
         {"A", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "z"}, ""},
        {"references", "&lt;&#252;&amp;", {"&lt;", "&#252;", "&amp;"}, ""},
        {"all kinds side by side", "<t>\xC3\xA4&lt;</t>\xF0\x9F\x98\x80", {"<t>", "\xC3\xA4", "&lt;", "</t>", "\xF0\x9F\x98\x80"}, ""},
        // Longest that is one token, and one byte more: then its "<" and "&"
        // are characters, cut or not.
        {"tag at the bound", "<abcdef>", {"<abcdef>"}, ""},
        {"tag past the bound", "<abcdefg>x", {"<", "a", "b", "c", "d", "e", "f", "g", ">", "x"}, ""},
        {"reference past the bound", "&#000065;", {"&", "#", "0", "0", "0", "0", "6", "5", ";"}, ""},
        // A tail that the next piece's first bytes leave as long as the bound.
        {"a tail behind a tail", "&<abcdef>x", {"&", "<abcdef>", "x"}, ""},
        // A sequence whose bytes do not follow is cut where the reader sees it.
        {"broken sequence", "\xE2\x82x\xC3", {"\xE2\x82x"}, "\xC3"},
        // The entry ends with something unfinished: it stays held.
        {"unfinished tag at the end", "ab<cd", {"a", "b"}, "<cd"},
        {"unfinished reference at the end", "x&amp", {"x"}, "&amp"},
        {"unfinished sequence at the end", "x\xF0\x9F\x98", {"x"}, "\xF0\x9F\x98"},
        {"the longest unfinished tail", "<abcdef", {}, "<abcdef"},
    };
    return cases;
}

std::string Show(const std::vector<std::string>& tokens) {
    std::string shown;
    for (const auto& t : tokens) shown += "[" + t + "]";
    return shown;
}

}  // namespace

TEST(PieceJoiner, TailsCutAtEveryByteReadAsTheWholeText) {
    for (const TCase& c : Cases()) {
        const std::string_view text = c.Text;
        {
            TTokenReader whole;
            whole.Feed(text);
            EXPECT_EQ(Show(whole.Tokens), Show(c.Tokens)) << c.Name << " read whole";
            EXPECT_EQ(whole.Joiner.Held(), c.Held) << c.Name << " read whole";
        }
        // Three pieces at every pair of cuts, and every byte a piece of its own.
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            for (std::size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
                TTokenReader reader;
                reader.Feed(text.substr(0, cut));
                reader.Feed(text.substr(cut, cut2 - cut));
                reader.Feed(text.substr(cut2));
                ASSERT_EQ(Show(reader.Tokens), Show(c.Tokens)) << c.Name << " cut at " << cut << ", " << cut2;
                ASSERT_EQ(reader.Joiner.Held(), c.Held) << c.Name << " cut at " << cut << ", " << cut2;
            }
        TTokenReader bytewise;
        for (std::size_t i = 0; i < text.size(); ++i) bytewise.Feed(text.substr(i, 1));
        EXPECT_EQ(Show(bytewise.Tokens), Show(c.Tokens)) << c.Name << " byte by byte";
        EXPECT_EQ(bytewise.Joiner.Held(), c.Held) << c.Name << " byte by byte";
    }
}

TEST(PieceJoiner, JoiningCopiesTheTailAndAtMostTheBoundOfThePieceNeverThePiece) {
    // Pieces of 1000 bytes, each ending in an unfinished tag, sequence or
    // reference of every length up to the bound, which the next one finishes.
    const std::string ends[] = {"<", "<abcdef", "\xF0", "\xF0\x9F\x98", "&", "&amp"};
    const std::string finishes[] = {"x>", ">", "\x9F\x98\x80", "\x80", "lt;", ";"};
    TTokenReader reader;
    std::string whole;
    std::string finish;
    for (int round = 0; round < 10; ++round)
        for (std::size_t k = 0; k < std::size(ends); ++k) {
            const std::string piece = finish + std::string(1000 - finish.size() - ends[k].size(), 'x') + ends[k];
            reader.Feed(piece);
            whole += piece;
            finish = finishes[k];
            ASSERT_EQ(reader.Joiner.Held(), ends[k]);
        }
    EXPECT_FALSE(reader.CopiedAPiece);
    EXPECT_LE(reader.LongestJoin, 2 * kBound);
    EXPECT_GT(reader.LongestJoin, 0u);
    TTokenReader wholeReader;
    wholeReader.Feed(whole);
    EXPECT_EQ(reader.Tokens, wholeReader.Tokens);
    EXPECT_EQ(reader.Joiner.Held(), wholeReader.Joiner.Held());
}

TEST(PieceJoiner, AReaderThatHoldsMoreThanTheBoundIsStopped) {
    TPieceJoiner joiner(4);
    joiner.Feed("ab<c", [](std::string_view) { return std::size_t{2}; });
    ASSERT_EQ(joiner.Held(), "<c");
    // Beyond the bound, or beyond the text it was handed: a reader's mistake.
    EXPECT_THROW(joiner.Feed("defgh", [](std::string_view) { return std::size_t{5}; }), std::length_error);
    EXPECT_EQ(joiner.Held(), "");
    EXPECT_THROW(joiner.Feed("ab", [](std::string_view) { return std::size_t{3}; }), std::length_error);
    EXPECT_EQ(joiner.Held(), "");
    // Afterwards it joins as before.
    std::string seen;
    joiner.Feed("xy", [&](std::string_view text) {
        seen += text;
        return std::size_t{1};
    });
    joiner.Feed("z", [&](std::string_view text) {
        seen += "|" + std::string(text);
        return std::size_t{0};
    });
    EXPECT_EQ(seen, "xy|yz");
    EXPECT_EQ(joiner.Held(), "");
}

// The character reference decoder rides on the joiner: references cut at every
// byte, the longest one that is decoded and one byte more, and what the end
// leaves, against the text as XML defines it.
TEST(PieceJoiner, ReferencesCutAtEveryByteDecodeAsXmlDefinesThem) {
    const std::string longest = "&#" + std::string(27, '0') + "65;";  // 32 bytes
    const std::string tooLong = "&#" + std::string(28, '0') + "65;";
    ASSERT_EQ(longest.size(), kMaxCharRefBytes);
    const struct {
        std::string Raw, Text;
    } cases[] = {
        {"M&#252;ller &amp; S&#xF6;hne &lt;&#x1F600;&gt;", "M\xC3\xBCller & S\xC3\xB6hne <\xF0\x9F\x98\x80>"},
        {"a" + longest + "b", "aAb"},
        {"a" + tooLong + "b", "a" + tooLong + "b"},
        {"&&amp;&", "&&&"},
        {"Ende &amp", "Ende &amp"},
        {"Ende &", "Ende &"},
    };
    for (const auto& c : cases)
        for (std::size_t cut = 0; cut <= c.Raw.size(); ++cut)
            for (std::size_t cut2 = cut; cut2 <= c.Raw.size(); ++cut2) {
                TXmlTextDecoder decoder;
                std::string out;
                decoder.Feed(std::string_view(c.Raw).substr(0, cut), out);
                decoder.Feed(std::string_view(c.Raw).substr(cut, cut2 - cut), out);
                decoder.Feed(std::string_view(c.Raw).substr(cut2), out);
                decoder.Finish(out);
                ASSERT_EQ(out, c.Text) << c.Raw << " cut at " << cut << ", " << cut2;
            }
}
