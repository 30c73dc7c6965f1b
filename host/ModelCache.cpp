/*
 * Keeps the class list of the connected data model and maps loose class names onto the names the
 * server listed. LoadOverview fills three tables from the overview array: the sorted names with
 * duplicate spellings removed, the alias map from lower-cased name, display name and plural to
 * class name, and the raw overview entries. Find and Require resolve names through the alias map,
 * and every other lookup goes through them. ClassModel loads a class description through the
 * loader on first use and keeps it in classes_, where DescriptionArray, FindProperty,
 * FindAssociation and FindCollection read it.
 */
#include "host/ModelCache.h"

#include <algorithm>
#include <fmt/format.h>

#include "common/Text.h"
#include "common/Utf8.h"
#include "host/WorkerJson.h"

namespace quarvel {

namespace {

// Trims, then lower-cases by Unicode rules, so " Kunde " and "KUNDE" give one key. A blank text
// gives an empty key, which Find treats as no name.
std::string AliasKey(std::string_view text) { return UnicodeLower(Trimmed(text)); }

}  // namespace

void TModelCache::Clear() {
    names_.clear();
    aliases_.clear();
    overview_.clear();
    classes_.clear();
}

void TModelCache::LoadOverview(const Json* classes) {
    // Descriptions loaded earlier are dropped as well, so a new overview starts with none loaded.
    Clear();
    if (!classes || !classes->is_array()) return;
    // Class names are compared through ICU case folding, so "Übung" and "ÜBUNG"
    // are one name: the first listed. Sorted once by the folded form, which
    // costs the same for any names the server sends.
    std::vector<std::pair<std::string, std::string>> listed;  // folded name, name
    for (const Json& element : *classes) {
        if (!element.is_object()) continue;
        const std::string name = Trimmed(WorkerText(element, "name"));
        if (name.empty()) continue;
        listed.emplace_back(UnicodeFold(name), name);
        // A repeated name overwrites its overview entry and its own alias, so the last element
        // listed wins in these maps, while names_ keeps the first one listed.
        overview_[name] = element;
        aliases_[AliasKey(name)] = name;
        // Display names and plurals only fill keys that are still free, so they never replace an
        // earlier alias. A later class's own name still overwrites one, because the assignment
        // above is unconditional.
        for (const char* member : {"display_name", "plural"}) {
            const std::string key = AliasKey(WorkerText(element, member));
            if (!key.empty() && !aliases_.count(key)) aliases_[key] = name;
        }
    }
    // The sort is stable, so equal folded names keep their listing order and unique keeps the
    // first of each.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return TCountedLess{}(a.first, b.first); });
    const auto sameFold = [](const auto& a, const auto& b) { return a.first == b.first; };
    listed.erase(std::unique(listed.begin(), listed.end(), sameFold), listed.end());
    names_.reserve(listed.size());
    for (auto& entry : listed) names_.push_back(std::move(entry.second));
}

// Resolves through Find first, so aliases and prefixed spellings also reach the overview entry. An
// unknown name gives nullptr.
const Json* TModelCache::OverviewEntry(std::string_view className) const {
    const std::string name = Find(className);
    if (name.empty()) return nullptr;
    const auto it = overview_.find(name);
    return it == overview_.end() ? nullptr : &it->second;
}

std::string TModelCache::Find(std::string_view className) const {
    const std::string key = AliasKey(className);
    if (key.empty()) return {};
    auto lookup = [this](const std::string& k) -> std::string {
        const auto it = aliases_.find(k);
        return it == aliases_.end() ? std::string() : it->second;
    };
    if (auto hit = lookup(key); !hit.empty()) return hit;
    // The known prefixes are stripped only after the exact key fails, and at least one character
    // must remain. For example, "tkunde" (6 units) tries "kunde". The checks stop at the first
    // prefix that matches, so a key that begins with "t" never tries "ass" or "coll".
    const std::size_t length = Utf16Length(key);
    if (length > 1 && key.starts_with('t')) return lookup(key.substr(1));
    if (length > 3 && key.starts_with("ass")) return lookup(key.substr(3));
    if (length > 4 && key.starts_with("coll")) return lookup(key.substr(4));
    return {};
}

std::string TModelCache::Require(std::string_view className) const {
    std::string name = Find(className);
    if (name.empty())
        throw EModelCache(fmt::format(
            "Unbekannte Datenobjekt-Klasse \"{}\". Mit list_classes die gültigen Klassennamen ermitteln.", className));
    return name;
}

// Returns a reference into classes_. std::map nodes do not move on insert, so the reference stays
// valid until Clear or LoadOverview. A later Store for the same class replaces the value it refers
// to.
const Json& TModelCache::ClassModel(std::string_view className) {
    const std::string canonical = Require(className);
    if (const auto it = classes_.find(canonical); it != classes_.end()) return it->second;
    if (!loader_) throw EModelCache("Kein Lader für Klassenbeschreibungen gesetzt.");
    // A nullopt answer is not cached, so the next call for the class asks the loader again.
    std::optional<Json> description = loader_(canonical);
    if (!description)
        throw EModelCache(fmt::format("Die Klassenbeschreibung \"{}\" konnte nicht geladen werden.", canonical));
    return classes_[canonical] = std::move(*description);
}

// A known name is stored under its canonical spelling, so ClassModel later finds it without
// calling the loader. An unknown name is stored under its trimmed spelling.
void TModelCache::Store(std::string_view className, Json description) {
    std::string key = Find(className);
    if (key.empty()) key = Trimmed(className);
    classes_[key] = std::move(description);
}

// May throw whatever ClassModel throws. A missing or null member means "none" and gives nullptr;
// any other value that is not an array raises EModelCache.
const Json* TModelCache::DescriptionArray(std::string_view className, std::string_view member) {
    const Json& description = ClassModel(className);
    if (!description.is_object()) return nullptr;
    const auto it = description.find(member);
    if (it == description.end() || it->is_null()) return nullptr;
    if (!it->is_array())
        throw EModelCache(fmt::format("Die Klassenbeschreibung \"{}\" enthält kein gültiges \"{}\" (Liste erwartet).",
                                      Find(className), member));
    return &*it;
}

const Json* TModelCache::FindEntry(const Json* array, std::initializer_list<std::string_view> keys,
                                   std::string_view wanted) {
    const std::string text = Trimmed(wanted);
    if (!array || !array->is_array() || text.empty() || keys.size() == 0) return nullptr;
    // The exact pass covers the whole array before any loose match, so an exact first-key match
    // late in the array beats a case-insensitive match earlier in it.
    for (const Json& e : *array)
        if (e.is_object() && WorkerText(e, *keys.begin()) == text) return &e;
    for (const Json& e : *array) {
        if (!e.is_object()) continue;
        for (const std::string_view key : keys)
            if (SameTextAscii(WorkerText(e, key), text)) return &e;
    }
    return nullptr;
}

const Json* TModelCache::FindProperty(std::string_view className, std::string_view propertyName) {
    return FindEntry(DescriptionArray(className, "properties"), {"name", "display_name"}, propertyName);
}

std::string TModelCache::PropertyDisplayName(std::string_view className, std::string_view propertyName) noexcept {
    std::string result(propertyName);
    try {
        if (const Json* entry = FindProperty(className, propertyName)) {
            std::string display = WorkerText(*entry, "display_name");
            result = display.empty() ? WorkerText(*entry, "name", propertyName) : display;
        }
    } catch (...) {
        // The plain property name is a sound fallback for a display text.
    }
    return result;
}

bool TModelCache::FindAssociation(std::string_view className, std::string_view associationName,
                                  std::string& targetClass) {
    targetClass.clear();
    const Json* associations = DescriptionArray(className, "associations");
    std::string wanted = Trimmed(associationName);
    // "ass" is dropped only when the rest names a known class. "assKunde" becomes "Kunde" when
    // Kunde is a class, while "assets" stays as written because "ets" resolves to nothing.
    if (Utf16Length(wanted) > 3 && AsciiLower(wanted.substr(0, 3)) == "ass" && !Find(wanted.substr(3)).empty())
        wanted = wanted.substr(3);
    const Json* entry =
        FindEntry(associations, {"name", "association_name", "target_class", "target_display_name"}, wanted);
    if (entry) {
        // The entry's target_class is the result; an entry without one falls back to its name.
        targetClass = WorkerText(*entry, "target_class");
        if (targetClass.empty()) targetClass = WorkerText(*entry, "name");
    }
    return !targetClass.empty();
}

bool TModelCache::FindCollection(std::string_view className, std::string_view collectionName,
                                 std::string& itemClass) {
    itemClass.clear();
    const Json* collections = DescriptionArray(className, "collections");
    std::string wanted = Trimmed(collectionName);
    // Unlike an association name, "coll" is dropped whatever follows it, ignoring the case of A to
    // Z.
    if (Utf16Length(wanted) > 4 && AsciiLower(wanted.substr(0, 4)) == "coll") wanted = wanted.substr(4);
    const Json* entry =
        FindEntry(collections, {"name", "collection_name", "item_class", "item_display_name_plural"}, wanted);
    if (entry) {
        itemClass = WorkerText(*entry, "item_class");
        if (itemClass.empty()) itemClass = WorkerText(*entry, "name");
    }
    return !itemClass.empty();
}

}  // namespace quarvel
