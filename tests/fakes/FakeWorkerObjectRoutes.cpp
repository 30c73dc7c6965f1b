/*
 * Serves the fake worker's object routes from the class models and object lists of
 * TFakeWorkerData. These cover model lookup, filtered search with sorting and paging, aggregates
 * with optional grouping or cross tables, create, update, delete and class functions. Resolve
 * turns a property path into a value and underlies filtering, sorting, selected columns and
 * grouping alike. Input errors found deep in these helpers are thrown as TBadInput. The guarded
 * wrapper then turns them into a 400 error object; only the search, aggregate, create and update
 * routes are wrapped that way.
 */
#include <algorithm>
#include <cmath>

#include "common/JsonWriter.h"
#include "common/Text.h"
#include "tests/fakes/FakeWorker.h"

namespace quarvel::fakes {

namespace {

// Null yields an empty text, which the empty and notempty operators rely on. Strings are taken as
// they are, without JSON quotes.
std::string ValueText(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    return JsonToText(v);
}

// Accepts JSON numbers, and strings that parse completely after trimming, with a comma read as the
// decimal point. " 3,5 " gives 3.5, while "3,5 kg" and "" fail.
bool TryNumber(const Json& v, double& out) {
    if (v.is_number()) {
        out = v.get<double>();
        return true;
    }
    if (!v.is_string()) return false;
    const std::string s = ReplaceAll(Trimmed(v.get<std::string>()), ",", ".");
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

// -1, 0, 1; numbers numerically, everything else as text ignoring letter case.
int Compare(const Json& a, const Json& b) {
    double x = 0, y = 0;
    // Numeric comparison needs a to be a JSON number and b to parse as one. So 10 against "9"
    // gives 1, while "10" against 9 falls back to text and gives -1.
    if (a.is_number() && TryNumber(b, y) && TryNumber(a, x)) return x < y ? -1 : (x > y ? 1 : 0);
    const std::string s = UnicodeLower(ValueText(a)), t = UnicodeLower(ValueText(b));
    return s < t ? -1 : (s > t ? 1 : 0);
}

// Known is false when the path names nothing in the model. A known path without a value carries a
// null Value.
struct TResolve {
    Json Value;
    std::string Oid;  // set when the path ends at an association
    bool Known = false;
};

// The value of a property path ("Titel", "Kurstyp", "Kurstyp.Titel") of an object.
TResolve Resolve(const TFakeWorkerData& d, const Json& object, std::string_view path) {
    // Without a dot, the lookup tries in turn a property stored on the object, a property of the
    // class model (known, null) and an association. With a dot, the head must be an association,
    // and the rest is resolved on its target object.
    const auto dot = path.find('.');
    const std::string head(path.substr(0, dot));
    const std::string cls = object["class_name"];
    const Json& props = object["properties"];
    if (dot == std::string_view::npos && props.contains(head)) return {props[head], {}, true};
    if (dot == std::string_view::npos) {
        auto it = d.ClassModels.find(cls);
        if (it != d.ClassModels.end())
            for (const auto& p : it->second["properties"])
                if (p["name"] == head) return {Json(), {}, true};
    }
    const Json* model = d.AssociationModel(cls, head);
    if (!model) return {};
    for (const auto& a : object["associations"]) {
        // Association names match ignoring ASCII case, unlike property names.
        if (!SameTextAscii(a["name"].get<std::string>(), head)) continue;
        const std::string oid = a["oid"].is_string() ? a["oid"].get<std::string>() : std::string();
        // A plain association resolves to the linked display name, with its oid kept for matching
        // by oid.
        if (dot == std::string_view::npos) return {Json(a["display_name"]), oid, true};
        const Json* target = d.FindObject((*model)["target_class"].get<std::string>(), oid);
        if (!target) return {Json(), {}, true};
        // The recursion lets a path chain over several associations.
        TResolve inner = Resolve(d, *target, path.substr(dot + 1));
        return inner;
    }
    // The object has no link for this association, so a plain path is known with a null value.
    if (dot == std::string_view::npos) return {Json(), {}, true};
    // No value yet: the path is still known when the target class has the property.
    const auto target = d.ClassModels.find((*model)["target_class"].get<std::string>());
    if (target != d.ClassModels.end())
        for (const auto& p : target->second["properties"])
            if (p["name"] == path.substr(dot + 1)) return {Json(), {}, true};
    // Only the rest as a whole is compared with the target's property names, so a longer chain
    // such as "A.B.C" is unknown while no link exists.
    return {};
}

// Thrown for bad filters, properties and bodies; Code and Message become the 400 error object.
struct TBadInput {
    std::string Code, Message;
};

bool Matches(const TFakeWorkerData& d, const Json& object, const Json& filter) {
    const std::string property = filter.value("property", "");
    const std::string op = AsciiLower(filter.value("operator", ""));
    const Json given = filter.contains("value") ? filter["value"] : Json();
    const TResolve r = Resolve(d, object, property);
    if (!r.Known)
        throw TBadInput{"UnknownProperty", "Unbekannte Eigenschaft \"" + property + "\" in Klasse \"" +
                                               object["class_name"].get<std::string>() + "\"."};
    const Json& v = r.Value;
    const std::string text = UnicodeLower(ValueText(v)), wanted = UnicodeLower(ValueText(given));
    auto list = [&] {
        std::vector<std::string> out;
        for (const auto& part : SplitText(ValueText(given), ',')) out.push_back(UnicodeLower(Trimmed(part)));
        return out;
    };
    // For an association, a given value equal to the linked oid also matches. With display name
    // "Yoga" and oid "K1", equal matches both "K1" and "yoga".
    const bool byOid = !r.Oid.empty() && ValueText(given) == r.Oid;
    if (op == "equal") return byOid || Compare(v, given) == 0;
    if (op == "notequal") return !byOid && Compare(v, given) != 0;
    // Ordering operators never match an object without a value.
    if (op == "greater") return !v.is_null() && Compare(v, given) > 0;
    if (op == "greaterequal") return !v.is_null() && Compare(v, given) >= 0;
    if (op == "smaller") return !v.is_null() && Compare(v, given) < 0;
    if (op == "smallerequal") return !v.is_null() && Compare(v, given) <= 0;
    if (op == "contains") return Contains(text, wanted);
    if (op == "containsnot") return !Contains(text, wanted);
    if (op == "startswith") return StartsWith(text, wanted);
    // List members are trimmed and lowercased and must equal the whole value text: "a, B" contains
    // "b" but not "a b".
    if (op == "in" || op == "notin") {
        const auto l = list();
        const bool in = std::find(l.begin(), l.end(), text) != l.end();
        return op == "in" ? in : !in;
    }
    if (op == "between") {
        const auto l = list();
        if (l.size() != 2) throw TBadInput{"BadFilter", "Between erwartet \"von,bis\"."};
        // Both bounds are inclusive. For a numeric value 5 and "1, 10", the bounds parse as
        // numbers, so 1 <= 5 <= 10 matches.
        return Compare(v, Json(l[0])) >= 0 && Compare(v, Json(l[1])) <= 0;
    }
    if (op == "empty") return text.empty();
    if (op == "notempty") return !text.empty();
    // The message repeats the operator as sent, before lowercasing.
    throw TBadInput{"BadFilter", "Unbekannter Operator \"" + filter.value("operator", "") + "\"."};
}

// A non-array filter keeps every object of the class.
std::vector<const Json*> Filtered(const TFakeWorkerData& d, const std::string& cls, const Json& filters) {
    std::vector<const Json*> out;
    for (const auto& o : d.ObjectsOf(cls)) {
        bool result = true, first = true;
        if (filters.is_array()) {
            for (const auto& f : filters) {
                if (!f.is_object()) throw TBadInput{"BadFilter", "Filter muss ein Objekt sein."};
                // Every filter is evaluated even once the result is decided, so a bad filter
                // anywhere throws. Filters combine left to right without precedence, each joined
                // by its own and_or (default AND; the first one's is ignored). A, OR B, AND C
                // gives (A || B) && C.
                const bool m = Matches(d, o, f);
                if (first) result = m;
                else if (AsciiUpper(f.value("and_or", "AND")) == "OR") result = result || m;
                else result = result && m;
                first = false;
            }
        }
        if (result) out.push_back(&o);
    }
    return out;
}

TFakeReply UnknownClass(const std::string& cls) {
    return TFakeReply::ErrorObject(404, "UnknownClass", "Unbekannte Klasse \"" + cls + "\".");
}

TFakeReply ObjectNotFound(const std::string& cls, const std::string& oid) {
    return FakeNotFound("Objekt " + cls + " \"" + oid + "\" nicht gefunden.");
}

// count counts objects regardless of property. The other functions use only values TryNumber
// accepts and give 0 when none do. avg divides by the number of numeric values, so 2, "3,5" and
// null give sum 5.5 and avg 2.75. Any other name falls through to max.
double Aggregate(const std::string& function, const std::vector<const Json*>& objects, const TFakeWorkerData& d,
                 const std::string& property) {
    if (function == "count") return static_cast<double>(objects.size());
    std::vector<double> values;
    for (const Json* o : objects) {
        double x = 0;
        if (TryNumber(Resolve(d, *o, property).Value, x)) values.push_back(x);
    }
    if (values.empty()) return 0;
    if (function == "sum" || function == "avg") {
        double s = 0;
        for (double x : values) s += x;
        return function == "sum" ? s : s / static_cast<double>(values.size());
    }
    if (function == "min") return *std::min_element(values.begin(), values.end());
    return *std::max_element(values.begin(), values.end());
}

Json NumberJson(double x) {
    // Whole values below 1e15 in magnitude become integers; anything else is rounded to two
    // decimals. 2.0 gives 2, 2.756 gives 2.76.
    if (std::trunc(x) == x && std::fabs(x) < 1e15) return Json(static_cast<std::int64_t>(x));
    return Json(std::round(x * 100) / 100);
}

// Only top-level property names are looked up; dotted paths and associations come back unchanged.
std::string ModelDisplayName(const TFakeWorkerData& d, const std::string& cls, const std::string& path) {
    auto it = d.ClassModels.find(cls);
    if (it != d.ClassModels.end())
        for (const auto& p : it->second["properties"])
            if (p["name"] == path) return p["display_name"];
    return path;
}

TFakeReply SearchRoute(TFakeCall& call, TFakeWorkerData& d) {
    const std::string cls = call.Param("class");
    if (!d.HasClass(cls)) return UnknownClass(cls);
    const Json& body = call.BodyJson.is_object() ? call.BodyJson : Json::object();
    std::vector<const Json*> hits = Filtered(d, cls, body.value("filter", Json::array()));
    const std::string orderBy = body.value("orderBy", "");
    // The sort path is checked once, on the first object of the class, or on an empty object of
    // the class when there is none. An unknown path therefore fails even for an empty result.
    if (!orderBy.empty()) {
        if (!Resolve(d, d.ObjectsOf(cls).empty() ? Json{{"class_name", cls}, {"properties", Json::object()}, {"associations", Json::array()}} : d.ObjectsOf(cls)[0], orderBy).Known)
            throw TBadInput{"UnknownProperty", "Unbekannte Sortiereigenschaft \"" + orderBy + "\"."};
        const bool desc = body.value("orderDirection", "asc") == "desc";
        // stable_sort keeps the filter order among equal keys.
        std::stable_sort(hits.begin(), hits.end(), [&](const Json* a, const Json* b) {
            const int c = Compare(Resolve(d, *a, orderBy).Value, Resolve(d, *b, orderBy).Value);
            return desc ? c > 0 : c < 0;
        });
    }
    const int top = body.value("top", 20), skip = body.value("skip", 0);
    Json items = Json::array();
    // A negative skip counts as 0. A top of 0 or less returns no items, while count, when asked
    // for, still reports all hits.
    for (std::size_t i = static_cast<std::size_t>(std::max(skip, 0)); i < hits.size() && static_cast<int>(items.size()) < top; ++i) {
        const Json& o = *hits[i];
        Json item{{"oid", o["oid"]}, {"display_name", o["display_name"]}};
        // Each selected path is added under its own name; one unknown path fails the whole
        // request.
        if (body.contains("select") && body["select"].is_array())
            for (const auto& p : body["select"]) {
                const std::string name = ValueText(p);
                const TResolve r = Resolve(d, o, name);
                if (!r.Known) throw TBadInput{"UnknownProperty", "Unbekannte Eigenschaft \"" + name + "\" in Klasse \"" + cls + "\"."};
                item[name] = r.Value;
            }
        items.push_back(std::move(item));
    }
    Json answer = Json::object();
    if (body.value("count", false)) answer["count"] = hits.size();
    answer["returned"] = items.size();
    answer["items"] = std::move(items);
    answer["serverMs"] = 1;
    return TFakeReply::Ok(answer);
}

TFakeReply AggregateRoute(TFakeCall& call, TFakeWorkerData& d) {
    const std::string cls = call.Param("class");
    if (!d.HasClass(cls)) return UnknownClass(cls);
    const Json& body = call.BodyJson.is_object() ? call.BodyJson : Json::object();
    // The function name ignores ASCII case and defaults to count, which needs no property.
    const std::string function = AsciiLower(body.value("function", "count"));
    const std::string property = body.value("property", "");
    const std::string groupBy = body.value("groupBy", ""), columnBy = body.value("columnBy", "");
    const int maxGroups = body.value("maxGroups", 100);
    if (function != "count" && function != "sum" && function != "avg" && function != "min" && function != "max")
        throw TBadInput{"BadFunction", "Unbekannte Funktion \"" + function + "\"."};
    if (function != "count" && property.empty())
        throw TBadInput{"MissingProperty", "Für " + function + " wird eine Eigenschaft (property) benötigt."};
    const std::vector<const Json*> hits = Filtered(d, cls, body.value("filter", Json::array()));
    Json answer{{"class_name", cls}, {"function", function}};
    if (!property.empty()) {
        answer["property"] = property;
        answer["property_display_name"] = ModelDisplayName(d, cls, property);
    }
    answer["total_count"] = hits.size();
    struct TGroup {
        std::string Oid;
        std::vector<const Json*> Objects;
    };
    // Groups are keyed by value text, and objects without a value go under "(leer)". The std::map
    // orders the keys byte-wise. A group's Oid is that of its last object and is non-empty only
    // for association paths.
    auto groupsOf = [&](const std::vector<const Json*>& objects, const std::string& path) {
        std::map<std::string, TGroup> groups;
        for (const Json* o : objects) {
            const TResolve r = Resolve(d, *o, path);
            if (!r.Known) throw TBadInput{"UnknownProperty", "Unbekannte Eigenschaft \"" + path + "\" in Klasse \"" + cls + "\"."};
            auto& g = groups[ValueText(r.Value).empty() ? "(leer)" : ValueText(r.Value)];
            g.Oid = r.Oid;
            g.Objects.push_back(o);
        }
        return groups;
    };
    if (groupBy.empty()) {
        answer["value"] = NumberJson(Aggregate(function, hits, d, property));
    } else if (columnBy.empty()) {
        const auto groups = groupsOf(hits, groupBy);
        Json list = Json::array();
        for (const auto& [name, g] : groups) {
            // Only the first maxGroups groups are listed, while group_count and truncated report
            // the full number.
            if (static_cast<int>(list.size()) >= maxGroups) break;
            Json entry{{"group", name}, {"value", NumberJson(Aggregate(function, g.Objects, d, property))},
                       {"count", g.Objects.size()}};
            if (!g.Oid.empty()) entry["oid"] = g.Oid;
            list.push_back(std::move(entry));
        }
        answer["group_by"] = groupBy;
        answer["groups"] = list;
        answer["group_count"] = groups.size();
        answer["truncated"] = static_cast<int>(groups.size()) > maxGroups;
    } else {
        // Columns come from all hits, so every row has the same columns in the same order.
        // column_totals also cover all hits, not just the rows shown.
        const auto rows = groupsOf(hits, groupBy);
        const auto columnGroups = groupsOf(hits, columnBy);
        Json columns = Json::array(), rowList = Json::array(), totals = Json::array();
        for (const auto& [name, g] : columnGroups) {
            columns.push_back(name);
            totals.push_back(NumberJson(Aggregate(function, g.Objects, d, property)));
        }
        int cells = 0;
        bool truncated = false;
        for (const auto& [name, g] : rows) {
            // maxGroups limits cells, not rows. With 3 columns and maxGroups 100, 33 rows fit; the
            // 34th would need 102 cells and sets truncated.
            if (cells + static_cast<int>(columns.size()) > maxGroups) {
                truncated = true;
                break;
            }
            const auto cellGroups = groupsOf(g.Objects, columnBy);
            Json values = Json::array();
            for (const auto& [col, unused] : columnGroups) {
                auto it = cellGroups.find(col);
                // A row without objects in a column gets 0, whatever the function.
                values.push_back(it == cellGroups.end() ? Json(0) : NumberJson(Aggregate(function, it->second.Objects, d, property)));
            }
            cells += static_cast<int>(columns.size());
            rowList.push_back(Json{{"group", name}, {"values", values},
                                   {"total", NumberJson(Aggregate(function, g.Objects, d, property))}});
        }
        answer["group_by"] = groupBy;
        answer["group_by_display_name"] = ModelDisplayName(d, cls, groupBy);
        answer["column_by"] = columnBy;
        answer["column_by_display_name"] = ModelDisplayName(d, cls, columnBy);
        answer["columns"] = columns;
        answer["rows"] = rowList;
        answer["column_totals"] = totals;
        answer["truncated"] = truncated;
    }
    answer["serverMs"] = 2;
    return TFakeReply::Ok(answer);
}

// Applies "properties" and "associations" of a create or update body to an object.
void ApplyChanges(TFakeWorkerData& d, Json& object, const Json& body) {
    const std::string cls = object["class_name"];
    const Json& model = d.ClassModels[cls];
    if (body.contains("properties")) {
        if (!body["properties"].is_object()) throw TBadInput{"BadRequest", "\"properties\" muss ein Objekt sein."};
        for (auto it = body["properties"].begin(); it != body["properties"].end(); ++it) {
            const Json* prop = nullptr;
            // Property names match exactly. An unknown or read-only name throws midway and leaves
            // earlier changes applied, which is why the update route works on a copy.
            for (const auto& p : model["properties"])
                if (p["name"] == it.key()) prop = &p;
            if (!prop) throw TBadInput{"UnknownProperty", "Unbekannte Eigenschaft \"" + it.key() + "\" in Klasse \"" + cls + "\"."};
            if ((*prop)["read_only"].get<bool>())
                throw TBadInput{"ReadOnly", "Die Eigenschaft \"" + it.key() + "\" ist schreibgeschützt."};
            object["properties"][it.key()] = it.value();
        }
    }
    if (body.contains("associations")) {
        if (!body["associations"].is_object()) throw TBadInput{"BadRequest", "\"associations\" muss ein Objekt sein."};
        for (auto it = body["associations"].begin(); it != body["associations"].end(); ++it) {
            const Json* assoc = d.AssociationModel(cls, it.key());
            if (!assoc) throw TBadInput{"UnknownAssociation", "Unbekannte Assoziation \"" + it.key() + "\" in Klasse \"" + cls + "\"."};
            const std::string target = (*assoc)["target_class"];
            Json value = it.value();
            // An object value is reduced to its oid, and an array sets several links. Each string
            // oid must name an existing object of the target class; other values reach
            // SetAssociation unchecked.
            if (value.is_object()) value = value.value("oid", Json());
            for (const auto& v : value.is_array() ? value : Json::array({value}))
                if (v.is_string() && !d.FindObject(target, v.get<std::string>()))
                    throw TBadInput{"NotFound", "Zielobjekt \"" + v.get<std::string>() + "\" nicht gefunden."};
            // The association name is taken from the model, not from the key as sent.
            d.SetAssociation(object, (*assoc)["name"], value);
        }
    }
    // Recomputed after all changes so the display name reflects the new values.
    d.UpdateDisplayName(object);
}

TFakeReply CreateRoute(TFakeCall& call, TFakeWorkerData& d) {
    const std::string cls = call.Param("class");
    if (!d.HasClass(cls)) return UnknownClass(cls);
    const Json& body = call.BodyJson.is_object() ? call.BodyJson : Json::object();
    Json object{{"class_name", cls}, {"oid", d.NewOid(cls)}, {"display_name", ""}, {"properties", Json::object()},
                {"associations", Json::array()}};
    // Every model property starts as null, so the new object carries all keys even when the body
    // sets none.
    for (const auto& p : d.ClassModels[cls]["properties"]) object["properties"][p["name"].get<std::string>()] = nullptr;
    // A throw here leaves the data set without the object, which is only appended at the end.
    ApplyChanges(d, object, body);
    if (body.contains("ownerClass")) {
        const std::string ownerClass = body.value("ownerClass", ""), ownerOid = body.value("ownerOID", "");
        // An owner that cannot be found gives 404, and the object is not stored.
        if (!d.FindObject(ownerClass, ownerOid)) return ObjectNotFound(ownerClass, ownerOid);
        // An item of a collection points back at its owner through the association named like the owner's class.
        if (d.AssociationModel(cls, ownerClass)) d.SetAssociation(object, ownerClass, ownerOid);
        object["collection"] = body.value("collection", "");
    }
    d.Objects[cls].push_back(object);
    return TFakeReply::Ok(object);
}

}  // namespace

void RegisterFakeObjectRoutes(TFakeWorker& worker) {
    // Every route turns a TBadInput into the worker's 400 error object.
    auto guarded = [](TFakeRoute route) -> TFakeRoute {
        return [route](TFakeCall& call, TFakeWorkerData& d) {
            try {
                return route(call, d);
            } catch (const TBadInput& e) {
                return TFakeReply::ErrorObject(400, e.Code, e.Message);
            }
        };
    };
    worker.AddRoute("POST", "logout", [](TFakeCall&, TFakeWorkerData&) { return TFakeReply::Ok(Json{{"ok", true}}); });
    worker.AddRoute("GET", "model", [](TFakeCall&, TFakeWorkerData& d) { return TFakeReply::Ok(d.Overview); });
    worker.AddRoute("GET", "model/{class}", [](TFakeCall& call, TFakeWorkerData& d) {
        const std::string cls = call.Param("class");
        if (!d.HasClass(cls)) return UnknownClass(cls);
        // Works on a copy, so a search never narrows the stored model.
        Json model = d.ClassModels[cls];
        const std::string search = UnicodeLower(call.QueryValue("search"));
        if (!search.empty()) {
            // Each member list keeps entries whose name contains the search text, ignoring letter
            // case.
            for (const char* member : {"properties", "associations", "collections"}) {
                Json kept = Json::array();
                for (const auto& e : model[member])
                    if (Contains(UnicodeLower(e["name"].get<std::string>()), search)) kept.push_back(e);
                model[member] = kept;
            }
            model["search"] = call.QueryValue("search");
        }
        return TFakeReply::Ok(model);
    });
    worker.AddRoute("POST", "classes/{class}/search", guarded(SearchRoute));
    worker.AddRoute("POST", "classes/{class}/aggregate", guarded(AggregateRoute));
    worker.AddRoute("POST", "objects/{class}", guarded(CreateRoute));
    worker.AddRoute("GET", "objects/{class}/{oid}", [](TFakeCall& call, TFakeWorkerData& d) {
        const Json* o = d.FindObject(call.Param("class"), call.Param("oid"));
        return o ? TFakeReply::Ok(*o) : ObjectNotFound(call.Param("class"), call.Param("oid"));
    });
    worker.AddRoute("POST", "objects/{class}/{oid}", guarded([](TFakeCall& call, TFakeWorkerData& d) {
        Json* o = d.FindObject(call.Param("class"), call.Param("oid"));
        if (!o) return ObjectNotFound(call.Param("class"), call.Param("oid"));
        Json changed = *o;  // all or nothing: a bad member leaves the object as it was
        ApplyChanges(d, changed, call.BodyJson.is_object() ? call.BodyJson : Json::object());
        *o = changed;
        return TFakeReply::Ok(*o);
    }));
    worker.AddRoute("POST", "objects/{class}/{oid}/delete", [](TFakeCall& call, TFakeWorkerData& d) {
        auto& list = d.Objects[call.Param("class")];
        // The reply is built before erase because the iterator is invalid afterwards.
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)["oid"] == call.Param("oid")) {
                Json answer{{"deleted", true}, {"class_name", call.Param("class")}, {"oid", (*it)["oid"]},
                            {"display_name", (*it)["display_name"]}};
                list.erase(it);
                return TFakeReply::Ok(answer);
            }
        return ObjectNotFound(call.Param("class"), call.Param("oid"));
    });
    worker.AddRoute("GET", "objects/{class}/{oid}/displayname", [](TFakeCall& call, TFakeWorkerData& d) {
        const Json* o = d.FindObject(call.Param("class"), call.Param("oid"));
        return o ? TFakeReply::Ok(Json{{"displayName", (*o)["display_name"]}})
                 : ObjectNotFound(call.Param("class"), call.Param("oid"));
    });
    worker.AddRoute("GET", "classes/{class}/functions", [](TFakeCall& call, TFakeWorkerData& d) {
        const std::string cls = call.Param("class");
        if (!d.HasClass(cls)) return UnknownClass(cls);
        return TFakeReply::Ok(d.ClassModels[cls]["functions"]);
    });
    worker.AddRoute("POST", "classes/{class}/functions/{function}", [](TFakeCall& call, TFakeWorkerData& d) {
        const std::string cls = call.Param("class");
        if (!d.HasClass(cls)) return UnknownClass(cls);
        for (const auto& f : d.ClassModels[cls]["functions"]) {
            // Functions match by oid, not name. Nothing is run; the reply only counts the oids in
            // the body, giving zero when the body is not an object.
            if (f["oid"] != call.Param("function")) continue;
            const Json oids = call.BodyJson.is_object() ? call.BodyJson.value("oids", Json::array()) : Json::array();
            return TFakeReply::Ok(Json{{"ok", true}, {"function", f["name"]}, {"count", oids.size()},
                                       {"meldung", f["name"].get<std::string>() + " für " + std::to_string(oids.size()) +
                                                       " Objekt(e) ausgeführt."}});
        }
        return FakeNotFound("Funktion \"" + call.Param("function") + "\" nicht gefunden.");
    });
}

}  // namespace quarvel::fakes
