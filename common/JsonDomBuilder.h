#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/Json.h"

namespace quarvel {

// Builds a Json from the events of nlohmann's parser, as its own builder does,
// with two differences for text from outside: an object's members are added
// without a lookup per name and indexed once the object closes (a name given
// twice keeps its first place and its last value, as before), and the caller
// is asked every few thousand values whether it still wants the value. Names
// and strings are moved out of the parser, not copied.
class TJsonDomBuilder {
public:
    TJsonDomBuilder(Json& root, const std::function<bool()>& cancelled) : root_(root), cancelled_(cancelled) {}

    bool null() { return Go() && Put(Json(nullptr)); }
    bool boolean(bool value) { return Go() && Put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return Go() && Put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return Go() && Put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return Go() && Put(Json(value)); }
    bool string(Json::string_t& value) { return Go() && Put(Json(std::move(value))); }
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
    bool Stopped() const { return stopped_; }
    bool Errored() const { return errored_; }

private:
    static constexpr unsigned kValuesPerQuestion = 4096;
    bool Go() { return ++values_ % kValuesPerQuestion != 0 || Ask(); }
    bool Put(Json&& value) { return Place(std::move(value)) != nullptr; }
    Json* Place(Json&& value);

    Json& root_;
    const std::function<bool()>& cancelled_;
    std::vector<Json*> open_;  // the arrays and objects being filled, innermost last
    Json* member_ = nullptr;   // the value of the name just read
    unsigned values_ = 0;
    bool stopped_ = false;
    bool errored_ = false;
};

}  // namespace quarvel
