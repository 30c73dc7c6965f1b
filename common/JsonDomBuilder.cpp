/*
 * Implements the parser callbacks of TJsonDomBuilder: scalars go through Put, containers through
 * Open, and open_ records where each open array or object lives. The members of a small object
 * collect on members_ and move into the object at end_object or at its 33rd key. Arrays grow in
 * slices through Append and Grow, so Ask can stop the parse between slices. Each key must be
 * followed by one value, which Put or Open writes into the member that key just added.
 */
#include "common/JsonDomBuilder.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "common/JsonFree.h"

namespace quarvel {

TJsonDomBuilder::~TJsonDomBuilder() {
    // root_ belongs to the caller; only the values still on the shared stack and the partial block
    // of a stopped growth are released here.
    for (TMember& member : members_) FreeJson(member.second);
    FreeJson(grown_);
}

void TJsonDomBuilder::HandOver(Json& into) {
    // The result holds root_ first, then the value of each stacked member in stack order, then
    // grown_.
    into = Json::array();
    auto& values = into.get_ref<Json::array_t&>();
    values.reserve(members_.size() + 2);
    values.push_back(std::move(root_));
    for (TMember& member : members_) values.push_back(std::move(member.second));
    values.push_back(std::move(grown_));
    members_.clear();
    open_.clear();
}

Json* TJsonDomBuilder::Append(Json::array_t& array, Json&& value) {
    // Below kArraySlice elements, or while room is left, emplace_back grows as usual; a full array
    // of 65536 or more elements goes through Grow, which doubles it.
    if (array.size() == array.capacity() && array.size() >= kArraySlice && !Grow(array)) return nullptr;
    return &array.emplace_back(std::move(value));
}

bool TJsonDomBuilder::Grow(Json::array_t& array) {
    Json::array_t larger;
    // At 131072 elements the loop moves two slices of 65536 with one Ask between them; at exactly
    // 65536 it moves one slice and asks nothing.
    larger.reserve(array.size() * 2);
    for (std::size_t from = 0; from < array.size(); from += kArraySlice) {
        if (from > 0 && !Ask()) {
            // What moved so far stays with the builder, to be freed or handed over.
            grown_ = Json(std::move(larger));
            return false;
        }
        const auto first = array.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = array.begin() + static_cast<std::ptrdiff_t>(std::min(array.size(), from + kArraySlice));
        larger.insert(larger.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    }
    // On a stop the array keeps its size with its moved-from elements, and the moved elements sit
    // in grown_.
    array.swap(larger);
    return true;
}

Json::string_t TJsonDomBuilder::Take(Json::string_t& token) {
    // For a short text (tokenRoom_ 0) every token is moved out, and the parser keeps its usual
    // growing buffer.
    if (tokenRoom_ == 0) return std::move(token);
    // Once the buffer holds the room, tokens under 1 MiB are copied so the buffer keeps its
    // capacity; a longer token is moved out with the room, and every later token is then moved.
    if (tokenRoomTaken_ && token.size() < kLongToken && token.capacity() >= tokenRoom_) return Json::string_t(token);
    Json::string_t taken = std::move(token);
    // The first token is always moved; only then does the emptied buffer get room for the whole
    // text, and only once.
    if (!tokenRoomTaken_) {
        tokenRoomTaken_ = true;
        token.clear();
        try {
            token.reserve(tokenRoom_);
        } catch (const std::bad_alloc&) {
            // Only a help: without the room the buffer grows as before.
        }
    }
    return taken;
}

bool TJsonDomBuilder::Ask() {
    // A stop is sticky: once cancelled_ returns true it is not asked again, and an empty
    // cancelled_ never stops.
    if (!stopped_ && cancelled_ && cancelled_()) stopped_ = true;
    return !stopped_;
}

bool TJsonDomBuilder::Put(Json&& value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return true;
    }
    const TOpen& top = open_.back();
    // In an object, the value goes to the member the last key added, whether that member sits in
    // the object or on the stack.
    Json& container = At(top.Place);
    if (container.is_array()) return Append(container.get_ref<Json::array_t&>(), std::move(value)) != nullptr;
    if (top.First == kOnStack) container.get_ref<Json::object_t&>().LastAppended() = std::move(value);
    else members_.back().second = std::move(value);
    return true;
}

bool TJsonDomBuilder::Open(Json&& container, std::size_t firstMember) {
    if (!Go()) return false;
    // The depth counts open containers, so a maxDepth_ of 0 refuses even a top-level array or
    // object.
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
        if (parent.is_array()) {
            place.At = Append(parent.get_ref<Json::array_t&>(), std::move(container));
            if (!place.At) return false;
        } else if (top.First == kOnStack) {
            // A member of an object that holds its own members has a fixed address; a stacked
            // member is found again by its index through At.
            place.At = &(parent.get_ref<Json::object_t&>().LastAppended() = std::move(container));
        } else {
            members_.back().second = std::move(container);
            place.Member = members_.size() - 1;
        }
    }
    open_.push_back(TOpen{place, firstMember});
    return true;
}

// The new object's members start at the current top of the stack; the count from the parser is not
// used.
bool TJsonDomBuilder::start_object(std::size_t) { return Open(Json::object(), members_.size()); }

bool TJsonDomBuilder::start_array(std::size_t) { return Open(Json::array(), kOnStack); }

void TJsonDomBuilder::MoveMembersIn(Json::object_t& object, std::size_t first) {
    const auto from = members_.begin() + static_cast<std::ptrdiff_t>(first);
    // These are the newest entries on the stack, because objects opened inside have already moved
    // theirs out when they closed.
    object.AppendUnchecked(from, members_.end());
    members_.erase(from, members_.end());
}

bool TJsonDomBuilder::key(Json::string_t& name) {
    if (!Go()) return false;
    TOpen& top = open_.back();
    if (top.First == kOnStack) {
        At(top.Place).get_ref<Json::object_t&>().AppendUnchecked(Take(name));
        return true;
    }
    // With First at 10 and 42 entries on the stack, 32 members are waiting, so this 33rd key moves
    // them into the object, which then takes later names directly.
    if (members_.size() - top.First < kMembersOnStack) {
        members_.emplace_back(Take(name), Json());
        return true;
    }
    Json::object_t& object = At(top.Place).get_ref<Json::object_t&>();
    MoveMembersIn(object, top.First);
    top.First = kOnStack;
    object.AppendUnchecked(Take(name));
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
    // The elements were placed as they came, so closing an array only drops its record.
    open_.pop_back();
    return true;
}

}  // namespace quarvel
