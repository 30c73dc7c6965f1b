#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/Json.h"

namespace quarvel {

// A table shown to the user in the chat beside a tool's answer.
struct TResultCard {
    std::string Title;
    std::vector<std::string> Headers;
    std::vector<std::vector<std::string>> Rows;
};

// The booking preview of preview_buchung: the bookings when the voucher can be
// booked, else its errors; nothing when neither is there.
std::optional<TResultCard> BookingPreviewCard(const Json& answer);

// The cross table of aggregate_objects with a column dimension.
std::optional<TResultCard> CrossTableCard(const Json& answer);

}  // namespace quarvel
