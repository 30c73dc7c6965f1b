#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Json.h"

namespace quarvel {

// Builds a Json from the events of nlohmann's parser, as its own builder does,
// with these differences for text from outside: an object's members are added
// without a lookup per name and indexed once the object closes (a name given
// twice keeps its first place and its last value, as before); the members of
// a small object wait on a stack shared by all open objects and move into one
// block of their exact size when it closes, so a small object costs one
// allocation for its members instead of one per doubling; nesting deeper than
// the bound given ends the parse; and the caller is asked every few thousand
// values whether it still wants the value. Names and strings are moved out of
// the parser, not copied.
class TJsonDomBuilder {
public:
    // textSize: the length of the text, the most any of its strings can take.
    TJsonDomBuilder(Json& root, const std::function<bool()>& cancelled, std::size_t maxDepth, std::size_t textSize = 0)
        : root_(root), cancelled_(cancelled), maxDepth_(maxDepth), tokenRoom_(textSize >= kLongToken * 4 ? textSize : 0) {
        members_.reserve(kMembersOnStack);
    }
    // The members of objects left open by a cancel may hold most of a large answer.
    ~TJsonDomBuilder();
    TJsonDomBuilder(const TJsonDomBuilder&) = delete;
    TJsonDomBuilder& operator=(const TJsonDomBuilder&) = delete;

    bool null() { return Go() && Put(Json(nullptr)); }
    bool boolean(bool value) { return Go() && Put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return Go() && Put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return Go() && Put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return Go() && Put(Json(value)); }
    bool string(Json::string_t& value) { return Go() && Put(Json(Take(value))); }
    bool binary(Json::binary_t&) { return false; }  // JSON text holds none
    bool start_object(std::size_t count);
    bool key(Json::string_t& name);
    bool end_object();
    bool start_array(std::size_t count);
    bool end_array();
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        errored_ = true;
        return false;
    }

    // One question to the caller; false once it said to stop.
    bool Ask();
    // After a parse that did not end: everything built so far (the root and
    // the values of objects left open), moved into `into` as an array.
    void HandOver(Json& into);
    bool Stopped() const { return stopped_; }
    bool Errored() const { return errored_; }
    bool TooDeep() const { return tooDeep_; }

private:
    using TMember = Json::object_t::value_type;
    static constexpr unsigned kValuesPerQuestion = 4096;
    // An object of more members than this takes them into its own block and
    // adds the later ones there directly: a large object is not moved once
    // more at its end, and the shared stack stays small.
    static constexpr std::size_t kMembersOnStack = 32;
    static constexpr std::size_t kOnStack = static_cast<std::size_t>(-1);
    // An array of this many elements or more grows in slices of as many,
    // with a question between them: moving millions of elements to a larger
    // block at once would hold up a cancel for most of a tenth of a second.
    static constexpr std::size_t kArraySlice = std::size_t{1} << 16;
    // The parser reads each string into one buffer of its own, which grows by
    // doubling: a string of 30 MiB is moved at 16 MiB in one go. In a long
    // text that buffer gets room for the whole text once, and strings shorter
    // than this are copied out of it, so it keeps that room.
    static constexpr std::size_t kLongToken = std::size_t{1} << 20;

    // Where a value lives: at a fixed address (the root, an element of an
    // array, a member of an object that holds its own members), or as the
    // value of a member on the stack, whose address changes as the stack grows.
    struct TPlace {
        Json* At = nullptr;
        std::size_t Member = kOnStack;
    };
    struct TOpen {
        TPlace Place;
        std::size_t First = kOnStack;  // its first member on the stack; kOnStack once it holds them itself
    };

    bool Go() { return ++values_ % kValuesPerQuestion != 0 || Ask(); }
    bool Put(Json&& value);
    Json::string_t Take(Json::string_t& token);
    Json* Append(Json::array_t& array, Json&& value);  // nullptr when told to stop while it grew
    bool Grow(Json::array_t& array);
    bool Open(Json&& container, std::size_t firstMember);
    Json& At(const TPlace& place) { return place.At ? *place.At : members_[place.Member].second; }
    void MoveMembersIn(Json::object_t& object, std::size_t first);

    Json& root_;
    const std::function<bool()>& cancelled_;
    std::size_t maxDepth_;
    std::vector<TOpen> open_;        // the arrays and objects being filled, innermost last
    std::vector<TMember> members_;   // the members of open small objects, innermost last
    Json grown_;                     // the larger block of an array whose growth was stopped
    std::size_t tokenRoom_;          // room for the parser's buffer; 0 for a short text
    bool tokenRoomTaken_ = false;
    unsigned values_ = 0;
    bool stopped_ = false;
    bool errored_ = false;
    bool tooDeep_ = false;
};

}  // namespace quarvel
