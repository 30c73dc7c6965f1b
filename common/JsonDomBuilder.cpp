#include "common/JsonDomBuilder.h"

namespace quarvel {

bool TJsonDomBuilder::Ask() {
    if (!stopped_ && cancelled_ && cancelled_()) stopped_ = true;
    return !stopped_;
}

Json* TJsonDomBuilder::Place(Json&& value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) return &container.get_ref<Json::array_t&>().emplace_back(std::move(value));
    *member_ = std::move(value);
    return member_;
}

bool TJsonDomBuilder::start_object(std::size_t) {
    if (!Go()) return false;
    open_.push_back(Place(Json::object()));
    return true;
}

bool TJsonDomBuilder::key(Json::string_t& name) {
    if (!Go()) return false;
    member_ = &open_.back()->get_ref<Json::object_t&>().AppendUnchecked(std::move(name));
    return true;
}

bool TJsonDomBuilder::end_object() {
    open_.back()->get_ref<Json::object_t&>().CloseAppends();
    open_.pop_back();
    return true;
}

bool TJsonDomBuilder::start_array(std::size_t) {
    if (!Go()) return false;
    open_.push_back(Place(Json::array()));
    return true;
}

bool TJsonDomBuilder::end_array() {
    open_.pop_back();
    return true;
}

}  // namespace quarvel
