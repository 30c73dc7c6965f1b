/*
 * Turns two kinds of worker answers into TResultCard tables for the chat: a booking preview, and a
 * cross table from an aggregation with a column dimension. Both builders read the Json through the
 * helpers here, which yield nullptr or fall back to text rather than raise when a member is
 * missing or has an unexpected type. Numbers are formatted by FormatGermanNumber, and anything
 * else goes through JsonValueToText. Each builder returns nullopt when the answer lacks what its
 * card needs, leaving the caller to show the answer without a card.
 */
#include "host/ResultCards.h"

#include <cmath>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "documents/exports/ExcelAutomation.h"
#include "host/WorkerJson.h"

namespace quarvel {

namespace {

// A member that is not an array counts as missing: the host's answer reaches the
// model either way, and a card the worker shaped oddly must not turn it into an error.
const Json* ArrayOrNull(const Json& obj, std::string_view name) { return JsonArrayMember(obj, name); }

// Numbers always get two decimals, so 12.5 is formatted with 2 places. Any other value, including
// a null pointer, goes to JsonValueToText.
std::string AmountText(const Json* value) {
    if (value && value->is_number()) return FormatGermanNumber(value->get<double>(), 2);
    return JsonValueToText(value);
}

// Whole values drop their decimals: 42.0 gets 0 places and 3.25 gets 2.
std::string NumberText(const Json* value) {
    if (value && value->is_number()) {
        const double d = value->get<double>();
        return FormatGermanNumber(d, d == std::trunc(d) ? 0 : 2);
    }
    return JsonValueToText(value);
}

// The result is trimmed, so an account with only a name or only a number has no stray blank. A
// missing account or a non-object gives an empty cell.
std::string AccountText(const Json* account) {
    if (!account || !account->is_object()) return {};
    return Trimmed(WorkerText(*account, "nummer") + " " + WorkerText(*account, "name"));
}

// The returned pointer points into obj and is valid only while obj stays alive and unchanged.
const Json* Member(const Json& obj, std::string_view name) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

// An index past the end, or a values member that is not an array, yields nullptr; NumberText then
// passes nullptr on to JsonValueToText.
const Json* Element(const Json* array, std::size_t index) {
    return array && array->is_array() && index < array->size() ? &(*array)[index] : nullptr;
}

}  // namespace

std::optional<TResultCard> BookingPreviewCard(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    // Without buchungsfall the title still keeps both " · " separators, with an empty name between
    // them.
    const Json* fall = JsonObjectMember(answer, "buchungsfall");
    const std::string title = "Buchungsvorschau · " + (fall ? WorkerText(*fall, "name") : std::string()) + " · " +
                              WorkerText(answer, "belegdatum");
    const Json* buchungen = ArrayOrNull(answer, "buchungen");
    // Bookings take precedence over errors. Only when buchbar is false, or the booking list is
    // missing or empty, is the error list tried.
    if (JsonBool(answer, "buchbar") && buchungen && !buchungen->empty()) {
        TResultCard card{title + " (nicht gebucht)", {"Buchung", "Soll", "Haben", "Betrag", "Text", "OP"}, {}};
        for (const auto& b : *buchungen) {
            // Bookings that are not objects are skipped, so the row count can be less than the
            // array size.
            if (!b.is_object()) continue;
            card.Rows.push_back({WorkerText(b, "art"), AccountText(Member(b, "soll_konto")),
                                 AccountText(Member(b, "haben_konto")), AmountText(Member(b, "betrag")),
                                 WorkerText(b, "text"), WorkerText(b, "op")});
        }
        return card;
    }
    const Json* fehler = ArrayOrNull(answer, "fehler");
    if (fehler && !fehler->empty()) {
        TResultCard card{title + " (nicht buchbar)", {"Nr", "Fehler"}, {}};
        for (std::size_t i = 0; i < fehler->size(); ++i)
            card.Rows.push_back({std::to_string(i + 1), JsonValueToText((*fehler)[i])});
        return card;
    }
    return std::nullopt;
}

std::optional<TResultCard> CrossTableCard(const Json& answer) {
    const Json* columns = ArrayOrNull(answer, "columns");
    const Json* rows = ArrayOrNull(answer, "rows");
    // Both arrays must be present. column_totals is optional, and when present it adds a "Gesamt"
    // column and a "Gesamt" row.
    if (!columns || !rows) return std::nullopt;
    const Json* totals = ArrayOrNull(answer, "column_totals");

    // A missing function falls back to "count" before PivotFunctionCaption builds the caption.
    std::string measure = PivotFunctionCaption(WorkerText(answer, "function", "count"));
    const std::string property = WorkerText(answer, "property_display_name");
    if (!property.empty()) measure += " " + property;
    const std::string groupBy = WorkerText(answer, "group_by", "Gruppe");
    const std::string columnBy = WorkerText(answer, "column_by", "Spalte");
    // Each caption falls back in two steps: first to the raw group_by or column_by, and if that is
    // missing too, to "Gruppe" or "Spalte".
    const std::string rowCaption = WorkerText(answer, "group_by_display_name", groupBy);
    const std::string columnCaption = WorkerText(answer, "column_by_display_name", columnBy);

    TResultCard card;
    card.Title = "Auswertung · " + measure + " " + WorkerText(answer, "class_name") + " je " + rowCaption + " und " +
                 columnCaption;
    if (JsonBool(answer, "truncated")) card.Title += " (gekürzt)";
    card.Headers.push_back(rowCaption);
    for (const auto& c : *columns) card.Headers.push_back(JsonValueToText(c));
    if (totals) card.Headers.push_back("Gesamt");

    for (const auto& row : *rows) {
        if (!row.is_object()) continue;
        std::vector<std::string> cells{WorkerText(row, "group")};
        const Json* values = Member(row, "values");
        // Each row gets exactly columns->size() value cells whatever values holds. A short or
        // missing array gives cells from JsonValueToText(nullptr), and surplus values are dropped,
        // so every row lines up with the headers.
        for (std::size_t j = 0; j < columns->size(); ++j) cells.push_back(NumberText(Element(values, j)));
        // The row total is taken as sent in "total"; it is not summed from the row's cells.
        if (totals) cells.push_back(NumberText(Member(row, "total")));
        card.Rows.push_back(std::move(cells));
    }
    if (totals) {
        std::vector<std::string> cells{"Gesamt"};
        for (std::size_t j = 0; j < columns->size(); ++j) cells.push_back(NumberText(Element(totals, j)));
        // The grand total is summed from the column totals and skips non-numbers, so [3, 4.5, "x"]
        // gives 7.5. It is wrapped in Json so NumberText formats it like every other cell.
        double grand = 0;
        for (const auto& t : *totals)
            if (t.is_number()) grand += t.get<double>();
        const Json grandTotal = grand;
        cells.push_back(NumberText(&grandTotal));
        card.Rows.push_back(std::move(cells));
    }
    return card;
}

}  // namespace quarvel
