/*
 * Tests the two converters that turn a tool's JSON answer into an optional table card with a
 * title, headers and rows. The booking preview comes from BookingPreviewCard and the cross table
 * from CrossTableCard. Numbers are expected in German form, with a dot for thousands and a comma
 * for decimals. Members of an unexpected type give an empty cell, a skipped row or no card at all,
 * never an error. The last test runs aggregate_objects through the tool rig and checks that the
 * card reaches OnTable while the model still gets the whole answer.
 */
#include <gtest/gtest.h>

#include "host/ResultCards.h"
#include "tests/tools/ToolsHostRig.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Builds one booking with a fixed debit account, text, op number and an amount of 1234.5; only the
// credit account varies, so a case can pass an object or null there.
Json Booking(Json haben) {
    return Json{{"art", "Zahlung"}, {"soll_konto", Json{{"nummer", "1200"}, {"name", "Bank"}}},
                {"haben_konto", std::move(haben)}, {"betrag", 1234.5}, {"text", "Rechnung 7"}, {"op", 4711}};
}

}  // namespace

TEST(ResultCards, BookingPreview) {
    const Json fall = Json{{"name", "Zahlungseingang"}};
    struct Case { const char* name; Json answer; std::string title; TRows rows; };
    // In the first case the array holds two bookings and the bare number 7; the 7 is skipped,
    // which leaves two rows. The null credit account gives an empty third cell, and 1234.5 is
    // shown as "1.234,50". In the second case the non-object buchungsfall leaves an empty name
    // between the separators. With no bookings, the title says "(nicht buchbar)" although buchbar
    // is true, and the rows list the errors numbered from 1. The non-string error is dumped as
    // compact JSON.
    const std::vector<Case> cases = {
        {"bookable", Json{{"buchungsfall", fall}, {"belegdatum", "2026-03-01"}, {"buchbar", true},
                          {"buchungen", Json::array({Booking(Json{{"nummer", "10001"}}), 7, Booking(nullptr)})}},
         "Buchungsvorschau · Zahlungseingang · 2026-03-01 (nicht gebucht)",
         {{"Zahlung", "1200 Bank", "10001", "1.234,50", "Rechnung 7", "4711"},
          {"Zahlung", "1200 Bank", "", "1.234,50", "Rechnung 7", "4711"}}},
        {"bookable but no bookings shows the errors",
         Json{{"buchungsfall", "kein Objekt"}, {"belegdatum", "2026-03-01"}, {"buchbar", true},
              {"buchungen", Json::array()}, {"fehler", Json::array({"Periode gesperrt", Json{{"code", 3}}})}},
         "Buchungsvorschau ·  · 2026-03-01 (nicht buchbar)", {{"1", "Periode gesperrt"}, {"2", "{\"code\":3}"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = BookingPreviewCard(c.answer);
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->Title, c.title);
        EXPECT_EQ(card->Rows, c.rows);
        // Each row must have as many cells as its card has headers, whether it is a six-cell
        // booking row or a two-cell error row.
        for (const auto& row : card->Rows) EXPECT_EQ(row.size(), card->Headers.size());
    }
    // A preview that is not bookable gives no card at all, not an empty one.
    EXPECT_FALSE(BookingPreviewCard(Json{{"buchbar", false}}).has_value());
    // A member of another type than the card expects leaves the card out; it never
    // turns the host's good answer into an error.
    EXPECT_FALSE(BookingPreviewCard(Json{{"buchbar", true}, {"buchungen", nullptr}, {"fehler", "x"}}).has_value());
}

// Title parts: "sum" becomes "Summe", the column label uses column_by_display_name rather than
// column_by, and truncated adds "(gekürzt)". The non-object row "kein Objekt" is skipped. Köln has
// one value for two columns, so its second cell stays empty. 5.5 becomes "5,50", while whole
// numbers such as 1 keep no decimals. The grand total "8" equals 4+2.5+1.5, the sum of all three
// column_totals.
TEST(ResultCards, CrossTable) {
    const Json answer = Json::parse(R"({"columns":["aktiv","geplant"],"rows":[
        {"group":"Berlin","values":[3,2.5],"total":5.5},{"group":"Köln","values":[1],"total":1},"kein Objekt"],
        "column_totals":[4,2.5,1.5],"function":"sum","property_display_name":"Plätze","group_by":"Ort",
        "column_by":"Status","column_by_display_name":"Kursstatus","class_name":"Kurs","truncated":true})");
    const auto card = CrossTableCard(answer);
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->Title, "Auswertung · Summe Plätze Kurs je Ort und Kursstatus (gekürzt)");
    EXPECT_EQ(card->Headers, (std::vector<std::string>{"Ort", "aktiv", "geplant", "Gesamt"}));
    EXPECT_EQ(card->Rows, (TRows{{"Berlin", "3", "2,50", "5,50"}, {"Köln", "1", "", "1"}, {"Gesamt", "4", "2,50", "8"}}));

    // A minimal answer: with no function the title says "Anzahl", and the missing property name
    // leaves two spaces. Default labels "Gruppe" and "Spalte" stand in for group_by and column_by.
    // Non-string column names appear as their JSON text. 1234567 becomes "1.234.567" and null an
    // empty cell. With no totals in the answer, the card has no "Gesamt" column or row.
    const auto plain = CrossTableCard(Json::parse(R"({"columns":[1,true],"rows":[{"group":"a","values":[1234567,null]}]})"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->Title, "Auswertung · Anzahl  je Gruppe und Spalte");
    EXPECT_EQ(plain->Headers, (std::vector<std::string>{"Gruppe", "1", "true"}));
    EXPECT_EQ(plain->Rows, (TRows{{"a", "1.234.567", ""}}));

    // Without a columns array, whether missing or null, there is no card.
    EXPECT_FALSE(CrossTableCard(Json::parse(R"({"groups":[]})")).has_value());
    EXPECT_FALSE(CrossTableCard(Json::parse(R"({"columns":null,"rows":[]})")).has_value());
}

// The card is raised once through OnTable beside the tool's text result. A second aggregation
// without column_by must not add a title.
TEST(ResultCards, CrossTableReachesTheWindowBesideTheAnswer) {
    TToolsHostRig rig;
    std::vector<std::string> titles;
    rig.Tools.OnTable = [&](TAssistantTools*, const std::string& title, const std::vector<std::string>&,
                            const std::vector<std::vector<std::string>>&) { titles.push_back(title); };
    const std::string result = rig.Run("aggregate_objects", {{"class_name", "Kurs"}, {"group_by", "Status"}, {"column_by", "Standort"}});
    ASSERT_EQ(titles.size(), 1u) << result;
    EXPECT_TRUE(titles[0].starts_with("Auswertung · Anzahl")) << titles[0];
    EXPECT_NE(result.find("\"columns\""), std::string::npos);  // the model still gets the whole answer
    rig.Run("aggregate_objects", {{"class_name", "Kurs"}, {"group_by", "Status"}});
    EXPECT_EQ(titles.size(), 1u);  // no card without a column dimension
}
