#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"

namespace quarvel::fakes {

// The seeded data set of the fake worker: a small German training provider with
// courses, participants, appointments, contracts and billing rules. Routes read
// and change it; tests look into it to pick OIDs and to check what a write did.
//
// An object is kept in the shape the worker answers GET objects/{class}/{oid}
// with: {"class_name", "oid", "display_name", "properties": {...},
// "associations": [{"name", "class_name", "oid", "display_name", "items": [...],
// "is_set", "verteiler"}]}.
struct TFakeWorkerData {
    Json Overview = Json::object();              // answer of GET model
    std::map<std::string, Json> ClassModels;     // answer of GET model/{class}
    std::map<std::string, std::vector<Json>> Objects;
    std::map<std::string, std::vector<std::string>> DisplayProperties;  // per class, joined for display_name
    Json Rechenfaelle = Json::array();
    Json Buchungsfaelle = Json::array();
    Json Konten = Json::array();
    Json OffenePosten = Json::array();
    Json WordTemplates = Json::array();
    std::map<std::string, Json> Documents;       // object OID -> array of documents (with "contentBase64")
    std::map<std::string, Json> RichText;        // object OID + "|" + field -> {"inhalt","formatiert","bilder","tabellen"}
    std::map<std::string, Json> Konferenz;       // object OID -> {"url","beschriftung"}
    // The sign-in apps configured for the database: {"teams": {"client_id", "tenant"}, "zoom": {"client_id"}}.
    Json MeetingApps = Json::object();
    std::set<std::string> ClassesWithoutAblage;  // uploads answer status 14
    std::set<std::string> UnregisteredFileTypes; // extensions (lower case, no dot); uploads answer status 15
    std::map<std::string, Json> Extensions;      // free state for routes registered from other files
    Json Database = Json::object();
    Json Version = Json::object();
    int NextNumber = 1000;

    // The stable OID of the n-th seeded object of a class: 44 characters that
    // always hold "/", "+" and "=", as the worker's Base64 identifiers may.
    static std::string MakeOid(std::string_view className, int n);
    std::string NewOid(std::string_view className);

    bool HasClass(std::string_view className) const;
    Json* FindObject(std::string_view className, std::string_view oid);
    const Json* FindObject(std::string_view className, std::string_view oid) const;
    Json* FindObjectAnyClass(std::string_view oid);
    // The first seeded object of the class whose display name equals the text.
    const Json* FindByDisplayName(std::string_view className, std::string_view displayName) const;
    std::string OidOf(std::string_view className, std::string_view displayName) const;
    std::string DisplayNameOf(std::string_view className, std::string_view oid) const;
    const std::vector<Json>& ObjectsOf(std::string_view className) const;

    // Recomputes display_name from the class's display properties.
    void UpdateDisplayName(Json& object) const;
    // Adds an object with properties; associations as {name: oid or [oids]}.
    Json& AddObject(const std::string& className, Json properties, const Json& associations = Json::object());
    // Sets one association of an object (an OID, an array of OIDs, or null).
    void SetAssociation(Json& object, const std::string& name, const Json& value);
    // The association entry of the class model, nullptr when unknown.
    const Json* AssociationModel(std::string_view className, std::string_view name) const;

    static TFakeWorkerData Seeded();
};

}  // namespace quarvel::fakes
