#pragma once
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exception.h"
#include "common/Json.h"
#include "common/WorkCounter.h"

namespace quarvel {

// Failures of the data-model cache: unknown class, no loader, a description that
// could not be loaded or has the wrong shape.
class EModelCache : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EModelCache"; }
};

// Loads the full description of one class (nullopt: the worker had none).
using TModelClassLoader = std::function<std::optional<Json>(const std::string& className)>;

// What the bridge knows of the connected database's data model: the class
// overview, loose aliases for class names, and class descriptions loaded on first
// use. Every JSON object it returns stays owned by the cache.
class TModelCache {
public:
    void Clear();
    // The array "classes" of the model overview; nullptr (or no array) leaves the cache empty.
    void LoadOverview(const Json* classes);
    int Count() const noexcept { return static_cast<int>(names_.size()); }
    const std::vector<std::string>& Names() const noexcept { return names_; }
    const Json* OverviewEntry(std::string_view className) const;

    std::string Find(std::string_view className) const;
    std::string Require(std::string_view className) const;
    const Json& ClassModel(std::string_view className);
    void Store(std::string_view className, Json description);

    const Json* FindProperty(std::string_view className, std::string_view propertyName);
    std::string PropertyDisplayName(std::string_view className, std::string_view propertyName) noexcept;
    bool FindAssociation(std::string_view className, std::string_view associationName, std::string& targetClass);
    bool FindCollection(std::string_view className, std::string_view collectionName, std::string& itemClass);

    const TModelClassLoader& Loader() const noexcept { return loader_; }
    void SetLoader(TModelClassLoader loader) { loader_ = std::move(loader); }

    // The entry of a description array whose first key equals the wanted text
    // exactly, else the first whose value of any key equals it ignoring the case
    // of A to Z; nullptr when none.
    static const Json* FindEntry(const Json* array, std::initializer_list<std::string_view> keys,
                                 std::string_view wanted);

private:
    const Json* DescriptionArray(std::string_view className, std::string_view member);

    std::vector<std::string> names_;          // sorted ignoring case
    // Names are the server's: their comparisons are counted work.
    std::map<std::string, std::string, TCountedLess> aliases_;  // lower-case alias -> class name
    std::map<std::string, Json, TCountedLess> overview_;
    std::map<std::string, Json> classes_;
    TModelClassLoader loader_;
};

}  // namespace quarvel
