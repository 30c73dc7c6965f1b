#include "common/JsonDomBuilder.h"

namespace quarvel {

bool TJsonDomBuilder::Ask() {
    if (!stopped_ && cancelled_ && cancelled_()) stopped_ = true;
    return !stopped_;
}

bool TJsonDomBuilder::Put(Json&& value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return true;
    }
    const TOpen& top = open_.back();
    Json& container = At(top.Place);
    if (container.is_array()) container.get_ref<Json::array_t&>().emplace_back(std::move(value));
    else if (top.First == kOnStack) container.get_ref<Json::object_t&>().LastAppended() = std::move(value);
    else members_.back().second = std::move(value);
    return true;
}

bool TJsonDomBuilder::Open(Json&& container, std::size_t firstMember) {
    if (!Go()) return false;
    if (open_.size() >= maxDepth_) {
        tooDeep_ = true;
        return false;
    }
    TPlace place;
    if (open_.empty()) {
        root_ = std::move(container);
        place.At = &root_;
    } else {
        const TOpen& top = open_.back();
        Json& parent = At(top.Place);
        if (parent.is_array()) place.At = &parent.get_ref<Json::array_t&>().emplace_back(std::move(container));
        else if (top.First == kOnStack) place.At = &(parent.get_ref<Json::object_t&>().LastAppended() = std::move(container));
        else {
            members_.back().second = std::move(container);
            place.Member = members_.size() - 1;
        }
    }
    open_.push_back(TOpen{place, firstMember});
    return true;
}

bool TJsonDomBuilder::start_object(std::size_t) { return Open(Json::object(), members_.size()); }

bool TJsonDomBuilder::start_array(std::size_t) { return Open(Json::array(), kOnStack); }

void TJsonDomBuilder::MoveMembersIn(Json::object_t& object, std::size_t first) {
    const auto from = members_.begin() + static_cast<std::ptrdiff_t>(first);
    object.AppendUnchecked(from, members_.end());
    members_.erase(from, members_.end());
}

bool TJsonDomBuilder::key(Json::string_t& name) {
    if (!Go()) return false;
    TOpen& top = open_.back();
    if (top.First == kOnStack) {
        At(top.Place).get_ref<Json::object_t&>().AppendUnchecked(std::move(name));
        return true;
    }
    if (members_.size() - top.First < kMembersOnStack) {
        members_.emplace_back(std::move(name), Json());
        return true;
    }
    Json::object_t& object = At(top.Place).get_ref<Json::object_t&>();
    MoveMembersIn(object, top.First);
    top.First = kOnStack;
    object.AppendUnchecked(std::move(name));
    return true;
}

bool TJsonDomBuilder::end_object() {
    const TOpen top = open_.back();
    Json::object_t& object = At(top.Place).get_ref<Json::object_t&>();
    if (top.First != kOnStack) MoveMembersIn(object, top.First);
    object.CloseAppends();
    open_.pop_back();
    return true;
}

bool TJsonDomBuilder::end_array() {
    open_.pop_back();
    return true;
}

}  // namespace quarvel
