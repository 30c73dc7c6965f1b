/*
 * Wraps a REST session with the worker. Connect logs in, takes user and database details from the
 * login info and loads the class-model overview, and only after that marks the bridge as
 * connected. Each object operation first resolves the class through the model, which also checks
 * the connection. It then builds a path and a JSON body and sends them through GetObjectAnswer or
 * PostObjectAnswer; these require an object answer and pass errors through WrapError. The three
 * display-name helpers never throw and fall back to the value they were given.
 */
#include "host/KYBridge.h"

#include <fmt/format.h>

#include "common/HttpClient.h"
#include "common/JsonRead.h"
#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

// Trims and then URL-encodes, for use in paths and query strings.
std::string Enc(std::string_view text) { return TRestClient::EncodeURLPart(Trimmed(text)); }

}  // namespace

std::string HostFromURL(std::string_view url) {
    std::string_view rest = url;
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) rest.remove_prefix(sep + 3);
    // std::min turns a missing slash (npos) into the full length.
    rest = rest.substr(0, std::min(rest.find('/'), rest.size()));
    // User information is no part of a name that is shown or stored.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(rest);
}

TKYBridge::TKYBridge() {
    // The model fetches class details on demand through LoadClassModel, and the client's log lines
    // go to the same Log as the bridge's own.
    model_.SetLoader([this](const std::string& className) { return LoadClassModel(className); });
    client_.SetOnLog([this](TRestClient&, const std::string& line) { Log(line); });
}

TKYBridge::~TKYBridge() {
    try {
        // A destructor must not throw, so any error from logging out is swallowed.
        Disconnect();
    } catch (...) {
        // Shutting down: a failed logout changes nothing any more.
    }
}

void TKYBridge::Log(const std::string& message) {
    if (onLog_) onLog_(*this, message);
}

void TKYBridge::RequireConnection() const {
    if (!Connected()) throw EKYBridge("Keine Verbindung zum diZoruVezize.");
}

std::string TKYBridge::ResolveClass(std::string_view className) const {
    RequireConnection();
    try {
        return model_.Require(className);
    } catch (const std::exception& e) {
        // Model errors are rethrown as EKYBridge, keeping both the message and the library text.
        throw EKYBridge(e.what(), LibraryTextOf(e));
    }
}

std::string TKYBridge::CheckOID(std::string_view oid) {
    std::string trimmed = Trimmed(oid);
    // The length is counted in UTF-16 code units, and only 22, 36 or 44 pass; the trimmed OID is
    // returned, while the error quotes the input as given.
    const std::size_t length = Utf16Length(trimmed);
    if (length != 44 && length != 22 && length != 36)
        throw EKYBridge(fmt::format("Ungültige OID \"{}\" (erwartet wird die 44-stellige oid aus search_objects).", oid));
    return trimmed;
}

std::string TKYBridge::ObjectPath(const std::string& canonicalClass, std::string_view oid) const {
    return "objects/" + TRestClient::EncodeURLPart(canonicalClass) + "/" + TRestClient::EncodeURLPart(CheckOID(oid));
}

Json TKYBridge::ExpectObject(TRestAnswer answer, const std::string& context) {
    // An empty answer or an answer that is not an object throws, with the context in the message.
    if (!answer || !answer->is_object()) throw EKYBridge("Unerwartete Antwort des Workers (" + context + ").");
    return std::move(*answer);
}

Json TKYBridge::ObjectRef(const std::string& defaultClass, const Json& item) {
    Json ref = Json::object();
    std::string cls = WorkerText(item, "class_name");
    // The item's own class_name wins over the default; display_name falls back to displayName and
    // then to an empty string.
    ref["class_name"] = cls.empty() ? defaultClass : cls;
    ref["oid"] = WorkerText(item, "oid");
    if (item.contains("display_name")) ref["display_name"] = item["display_name"];
    else ref["display_name"] = item.contains("displayName") ? item["displayName"] : Json("");
    return ref;
}

Json TKYBridge::GetObjectAnswer(const std::string& path, const std::string& context) {
    return WrapError([&] { return ExpectObject(client_.Get(path), context); });
}

Json TKYBridge::PostObjectAnswer(const std::string& path, const Json& body, const std::string& context) {
    return WrapError([&] { return ExpectObject(client_.Post(path, body), context); });
}

std::optional<Json> TKYBridge::LoadClassModel(const std::string& className) {
    RequireConnection();
    // Throws if not connected, or if the class model answer is not an object.
    return ExpectObject(client_.Get("model/" + TRestClient::EncodeURLPart(className)), "model/" + className);
}

void TKYBridge::Connect(std::string_view url, std::string_view apiKey, std::string_view user,
                        std::string_view password, std::string_view serviceName) {
    // Connected is cleared and every user and database field is reset first, so a failed connect
    // leaves no details from an earlier session.
    connected_ = false;
    userName_ = Trimmed(user);
    userDisplayName_ = userName_;
    userClassName_.clear();
    userOid_.clear();
    userFirstName_.clear();
    databaseOid_.clear();
    serviceName_ = Trimmed(serviceName);
    model_.Clear();

    Log(fmt::format("Verbinde mit diZoruVezize {} als \"{}\"", UrlForDisplay(Trimmed(url)), userName_));
    try {
        client_.Login(url, apiKey, user, password);
    } catch (const std::exception& e) {
        // Login errors are converted like model errors and leave the bridge disconnected.
        throw EKYBridge(e.what(), LibraryTextOf(e));
    }
    // Without a service name, the host of the client's base URL is used.
    if (serviceName_.empty()) serviceName_ = HostFromURL(client_.BaseURL());
    // The database name starts as the service name; the database displayName, or failing that its
    // name, from the login info replaces it.
    databaseName_ = serviceName_;
    if (const Json* info = client_.LoginInfo()) {
        if (const Json* u = JsonObjectMember(*info, "user")) {
            userOid_ = WorkerText(*u, "oid");
            // Blank login or displayName fields keep the trimmed user name passed in.
            if (std::string login = Trimmed(WorkerText(*u, "login")); !login.empty()) userName_ = login;
            if (std::string display = Trimmed(WorkerText(*u, "displayName")); !display.empty())
                userDisplayName_ = display;
            userFirstName_ = Trimmed(WorkerText(*u, "firstName"));
            userClassName_ = WorkerText(*u, "className");
        }
        if (const Json* db = JsonObjectMember(*info, "database")) {
            databaseOid_ = WorkerText(*db, "oid");
            if (std::string display = Trimmed(WorkerText(*db, "displayName")); !display.empty())
                databaseName_ = display;
            else if (std::string name = Trimmed(WorkerText(*db, "name")); !name.empty())
                databaseName_ = name;
        }
    }
    try {
        const TRestAnswer overview = client_.Get("model");
        // An answer that is not an object leaves the overview empty, and the connection still
        // completes.
        if (overview && overview->is_object()) model_.LoadOverview(JsonArrayMember(*overview, "classes"));
    } catch (...) {
        // No half-open session stays behind on the worker when the model cannot be read.
        client_.Logout();
        throw;
    }
    // Set only after the overview is read, so methods that call RequireConnection refuse to run
    // while Connect is still in progress.
    connected_ = true;
    Log(fmt::format("Modellübersicht geladen: {} Klassen", ClassCount()));
    Log("Verbunden mit \"" + databaseName_ + "\" als \"" + userDisplayName_ + "\" (" + client_.VersionInfo() + ")");
}

void TKYBridge::Disconnect() {
    // Cleared before logging out, so the bridge counts as disconnected even if Logout throws.
    connected_ = false;
    client_.Logout();
    model_.Clear();
}

Json TKYBridge::ListClasses() {
    RequireConnection();
    Json list = Json::array();
    for (const std::string& name : model_.Names()) {
        const Json* entry = model_.OverviewEntry(name);
        // A class without an overview entry is listed as an object holding only its name.
        list.push_back(entry ? *entry : Json{{"name", name}});
    }
    return list;
}

Json TKYBridge::DescribeClass(std::string_view className, std::string_view search) {
    const std::string cls = ResolveClass(className);
    const std::string text = Trimmed(search);
    // A search term goes straight to the worker; without one the model's class description is
    // returned and may be loaded on demand.
    if (!text.empty()) return GetObjectAnswer("model/" + Enc(cls) + "?search=" + Enc(text), "model/" + cls);
    return WrapError([&] { return model_.ClassModel(cls); });
}

Json TKYBridge::SearchObjects(std::string_view className, const Json* filters, std::string_view orderBy,
                              std::string_view orderDirection, int maxResults, const Json* properties,
                              int hardLimit) {
    const std::string cls = ResolveClass(className);
    // A maxResults below 1 becomes 20 and a hardLimit below 1 becomes 500, and top is the smaller
    // one: 0 and 0 give 20, while the exports' 10000 and 100000 give 10000.
    const int maximum = maxResults < 1 ? 20 : maxResults;
    const int limit = hardLimit < 1 ? 500 : hardLimit;
    Json body = Json::object();
    if (properties) body["select"] = *properties;
    if (filters) body["filter"] = *filters;
    if (const std::string order = Trimmed(orderBy); !order.empty()) {
        body["orderBy"] = order;
        // desc, down or absteigend in any ASCII case means descending, and anything else means
        // ascending; a direction is sent only together with orderBy.
        const bool desc = SameTextAscii(orderDirection, "desc") || SameTextAscii(orderDirection, "down") ||
                          SameTextAscii(orderDirection, "absteigend");
        body["orderDirection"] = desc ? "desc" : "asc";
    }
    body["top"] = std::min(maximum, limit);
    body["skip"] = 0;
    body["count"] = true;
    body["mode"] = searchMode_;
    const Json answer = PostObjectAnswer("classes/" + Enc(cls) + "/search", body, "search " + cls);

    Json items = Json::array();
    if (const Json* list = JsonArrayMember(answer, "items")) {
        for (const Json& item : *list) {
            if (!item.is_object()) continue;
            Json out = ObjectRef(cls, item);
            // Every other key is copied unchanged, while the identity keys come from ObjectRef, so
            // displayName reaches the caller as display_name.
            for (auto it = item.begin(); it != item.end(); ++it) {
                const std::string& key = it.key();
                if (key != "class_name" && key != "oid" && key != "display_name" && key != "displayName")
                    out[key] = it.value();
            }
            items.push_back(std::move(out));
        }
    }
    Json result = Json::object();
    result["class_name"] = cls;
    const auto countIt = answer.find("count");
    // A count is used only if it is a number and not negative.
    const bool hasCount = countIt != answer.end() && countIt->is_number() && JsonInt64(answer, "count", -1) >= 0;
    const std::int64_t count = hasCount ? JsonInt64(answer, "count") : 0;
    if (hasCount) result["total_count"] = count;
    const std::int64_t returned = JsonInt64(answer, "returned");
    // A missing or zero "returned" falls back to the number of items that were kept.
    result["returned_count"] = returned != 0 ? returned : static_cast<std::int64_t>(items.size());
    // Flags that there are more matches than returned, for example a count of 250 with 100 items.
    if (hasCount && static_cast<std::int64_t>(items.size()) < count) result["truncated"] = true;
    result["items"] = std::move(items);
    return result;
}

Json TKYBridge::AggregateObjects(std::string_view className, const Json* filters, std::string_view function,
                                 std::string_view property, std::string_view groupBy, int maxGroups,
                                 std::string_view columnBy) {
    const std::string cls = ResolveClass(className);
    Json body = Json::object();
    if (filters) body["filter"] = *filters;
    const std::string fn = Trimmed(function);
    body["function"] = fn.empty() ? "count" : fn;
    if (std::string v = Trimmed(property); !v.empty()) body["property"] = v;
    if (std::string v = Trimmed(groupBy); !v.empty()) body["groupBy"] = v;
    if (std::string v = Trimmed(columnBy); !v.empty()) body["columnBy"] = v;
    if (maxGroups > 0) body["maxGroups"] = maxGroups;
    Json answer = PostObjectAnswer("classes/" + Enc(cls) + "/aggregate", body, "aggregate " + cls);
    // The server timing is removed before the answer goes back to the caller.
    answer.erase("serverMs");
    return answer;
}

Json TKYBridge::GetObject(std::string_view className, std::string_view oid, const Json* /*expand*/) {
    const std::string cls = ResolveClass(className);
    return GetObjectAnswer(ObjectPath(cls, oid), "objects/" + cls);
}

Json TKYBridge::CreateObject(std::string_view className, const Json* properties, const Json* associations,
                             std::string_view ownerClass, std::string_view ownerOid, std::string_view collection) {
    const std::string cls = ResolveClass(className);
    Json body = Json::object();
    if (properties) body["properties"] = *properties;
    if (associations) body["associations"] = *associations;
    // For an owned object the owner class is resolved, the owner OID is checked and the collection
    // must exist in the owner's model before anything is sent; the collection name goes out as
    // given.
    if (!Trimmed(ownerClass).empty()) {
        const std::string owner = ResolveClass(ownerClass);
        body["ownerClass"] = owner;
        body["ownerOID"] = CheckOID(ownerOid);
        std::string itemClass;
        if (!model_.FindCollection(owner, collection, itemClass))
            throw EKYBridge(fmt::format("Collection \"{}\" existiert nicht in Klasse \"{}\".", collection, owner));
        body["collection"] = std::string(collection);
    }
    Json answer = PostObjectAnswer("objects/" + Enc(cls), body, "objects/" + cls);
    Log("Objekt angelegt: " + cls + " \"" + WorkerText(answer, "display_name") + "\" (" + WorkerText(answer, "oid") + ")");
    return answer;
}

Json TKYBridge::UpdateObject(std::string_view className, std::string_view oid, const Json* properties,
                             const Json* associations) {
    const std::string cls = ResolveClass(className);
    const std::string path = ObjectPath(cls, oid);
    Json body = Json::object();
    if (properties) body["properties"] = *properties;
    if (associations) body["associations"] = *associations;
    Json answer = PostObjectAnswer(path, body, "objects/" + cls);
    Log("Objekt geändert: " + cls + " \"" + WorkerText(answer, "display_name") + "\"");
    return answer;
}

Json TKYBridge::DeleteObject(std::string_view className, std::string_view oid) {
    const std::string cls = ResolveClass(className);
    // Deletion is a POST to the object's /delete path with an empty body.
    Json answer = PostObjectAnswer(ObjectPath(cls, oid) + "/delete", Json::object(), "objects/" + cls + "/delete");
    Log("Objekt gelöscht: " + cls + " \"" + WorkerText(answer, "display_name") + "\"");
    return answer;
}

Json TKYBridge::ListFunctions(std::string_view className) {
    const std::string cls = ResolveClass(className);
    return WrapError([&] {
        TRestAnswer answer = client_.Get("classes/" + Enc(cls) + "/functions");
        // An answer that is missing or not an array becomes an empty list.
        return answer && answer->is_array() ? std::move(*answer) : Json::array();
    });
}

Json TKYBridge::ExecuteFunction(std::string_view className, std::string_view functionOid, const Json* oids,
                                std::string_view parameters) {
    const std::string cls = ResolveClass(className);
    const std::string fn = Trimmed(functionOid);
    if (fn.empty())
        throw EKYBridge("Für execute_function muss eine function_oid angegeben werden (siehe list_functions).");
    // Parameters are only logged and never reach the worker.
    if (!Trimmed(parameters).empty())
        Log("ExecuteFunction: Parameter \"" + std::string(parameters) +
            "\" werden vom Worker nicht unterstützt und ignoriert.");
    Json list = Json::array();
    // OIDs are trimmed and blanks dropped; oids that are missing or not an array send an empty
    // list.
    if (oids && oids->is_array())
        for (const Json& v : *oids)
            if (std::string text = Trimmed(JsonValueToText(v)); !text.empty()) list.push_back(text);
    Json answer = PostObjectAnswer("classes/" + Enc(cls) + "/functions/" + Enc(fn), Json{{"oids", list}}, "functions");
    Log(fmt::format("Funktion {} ausgeführt: {}", functionOid, JsonToText(answer)));
    return answer;
}

std::string TKYBridge::DisplayNameOf(std::string_view className, std::string_view oid) noexcept {
    std::string result(oid);
    try {
        const std::string cls = ResolveClass(className);
        const TRestAnswer answer = client_.Get(ObjectPath(cls, oid) + "/displayname");
        // A blank or missing displayName falls back to the OID, as does any failure caught below.
        if (answer && answer->is_object()) result = WorkerText(*answer, "displayName", oid);
        if (TrimmedView(result).empty()) result = std::string(oid);
    } catch (...) {
        // The OID itself stands in for a name the worker cannot give.
    }
    return result;
}

std::string TKYBridge::FunctionDisplayName(std::string_view className, std::string_view functionOid) noexcept {
    std::string result(functionOid);
    try {
        const std::string wanted = Trimmed(functionOid);
        for (const Json& f : ListFunctions(className))
            if (f.is_object() && SameTextAscii(WorkerText(f, "oid"), wanted)) {
                result = WorkerText(f, "name", functionOid);
                break;
            }
    } catch (...) {
        // Shown as the OID when the list is unavailable.
    }
    return result;
}

std::string TKYBridge::PropertyDisplayName(std::string_view className, std::string_view propertyName) noexcept {
    try {
        // Any failure, including a missing connection or an unknown class, gives the property name
        // unchanged.
        return model_.PropertyDisplayName(ResolveClass(className), propertyName);
    } catch (...) {
        return std::string(propertyName);
    }
}

}  // namespace quarvel
