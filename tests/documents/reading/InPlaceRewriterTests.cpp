/*
 * Tests rewriting a string inside its own buffer: calls advance through the text to rising
 * offsets, keeping, dropping or replacing each span, and Finish then cuts the string to what was
 * written.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "documents/reading/InPlaceRewriter.h"

namespace quarvel {
namespace {

TEST(InPlaceRewriter, KeepsDropsAndReplacesInsideTheBuffer) {
    std::string text = "eins<b>zwei</b>drei&nbsp;vier und der Rest";
    const char* buffer = text.data();
    TInPlaceRewriter out(text);
    out.KeepTo(4);
    out.DropTo(7);
    out.KeepTo(11);
    // Offsets 11 to 15 hold "</b>"; 19 to 25 below hold "&nbsp;".
    out.ReplaceTo(15, "|");
    out.KeepTo(19);
    out.ReplaceTo(25, " ");
    out.Finish();
    EXPECT_EQ(text, "einszwei|drei vier und der Rest");
    EXPECT_EQ(text.data(), buffer);
}

// A longer replacement would overwrite what is still to be read.
TEST(InPlaceRewriter, RefusesAReplacementLongerThanItsText) {
    std::string text = "<br>";
    TInPlaceRewriter out(text);
    EXPECT_THROW(out.ReplaceTo(2, "\r\n\r\n"), std::logic_error);
    // The refused call moved nothing, so this replacement still starts at offset 0.
    out.ReplaceTo(4, "\r\n");
    out.Finish();
    EXPECT_EQ(text, "\r\n");
}

}  // namespace
}  // namespace quarvel
