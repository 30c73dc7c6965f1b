/*
 * Builds and queries the fake worker's data set. Class models are assembled from small JSON
 * helpers for properties, associations, collections and functions. Objects live in one vector per
 * class as JSON holding class name, oid, display name, properties and association entries. OIDs
 * come from a SHA-256 of class and number, so every run yields the same ones. Seeded fills the
 * classes first and then adds objects in dependency order, because an association's display name
 * is looked up from its target when the association is set. The lookups find objects by class and
 * OID or by display name and return null or empty on a miss.
 */
#include "tests/fakes/FakeWorkerData.h"

#include "common/Sha256.h"
#include "common/Text.h"
#include "platform/Base64.h"

namespace quarvel::fakes {

namespace {

// Every property model is marked as neither calculated nor system and gets the same category; only
// readOnly varies.
Json Prop(const std::string& name, const std::string& display, const std::string& kind, bool readOnly = false) {
    return Json{{"name", name}, {"display_name", display}, {"kind", kind}, {"read_only", readOnly},
                {"calculated", false}, {"system", false}, {"category", "Allgemein"}};
}

// The association name is the model name with an "ass" prefix. The "verteiler" key appears only
// when the flag is true, so readers must default it to false.
Json Assoc(const std::string& name, const std::string& target, const std::string& targetDisplay, bool isSet = false,
           bool verteiler = false) {
    Json a{{"name", name}, {"association_name", "ass" + name}, {"target_class", target},
           {"target_display_name", targetDisplay}, {"read_only", false}, {"is_set", isSet}};
    if (verteiler) a["verteiler"] = true;
    return a;
}

// Works like Assoc with a "coll" prefix on the collection name.
Json Coll(const std::string& name, const std::string& item, const std::string& itemPlural) {
    return Json{{"name", name}, {"collection_name", "coll" + name}, {"item_class", item},
                {"item_display_name_plural", itemPlural}};
}

// Prefixing the class name keeps function OIDs apart across classes: function 1 of one class and
// function 1 of another hash different text.
Json Func(std::string_view className, int n, const std::string& name) {
    return Json{{"oid", TFakeWorkerData::MakeOid(std::string("Funktion") + std::string(className), n)}, {"name", name}};
}

// ObjectsOf returns this shared empty list for an unknown class, so the reference it hands out
// stays valid.
const std::vector<Json> kNoObjects;

}  // namespace

// The same class and number always give the same OID, and a different number gives a different
// one.
std::string TFakeWorkerData::MakeOid(std::string_view className, int n) {
    const std::string hex = Sha256Hex(std::string(className) + ":" + std::to_string(n));
    std::string bytes;
    // Turns each pair of hex digits into one byte; a 64-digit SHA-256 hex string gives 32 bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::string oid = Base64Encode(bytes);  // 32 bytes: 44 characters ending in "="
    // Overwriting two fixed positions makes every OID contain a '/' and a '+', which an OID in a
    // URL path or query must percent-encode.
    oid[10] = '/';
    oid[20] = '+';
    return oid;
}

// NextNumber is incremented before use, so the first new OID uses number NextNumber+1.
std::string TFakeWorkerData::NewOid(std::string_view className) { return MakeOid(className, ++NextNumber); }

bool TFakeWorkerData::HasClass(std::string_view className) const {
    return ClassModels.count(std::string(className)) > 0;
}

// Scans the class's list linearly and returns the first object with that oid. An unknown class or
// OID gives nullptr.
Json* TFakeWorkerData::FindObject(std::string_view className, std::string_view oid) {
    auto it = Objects.find(std::string(className));
    if (it == Objects.end()) return nullptr;
    for (auto& o : it->second)
        if (o["oid"] == oid) return &o;
    return nullptr;
}

// Reuses the non-const search so both overloads share the same logic.
const Json* TFakeWorkerData::FindObject(std::string_view className, std::string_view oid) const {
    return const_cast<TFakeWorkerData*>(this)->FindObject(className, oid);
}

// Searches class by class in the map's iteration order and returns the first hit.
Json* TFakeWorkerData::FindObjectAnyClass(std::string_view oid) {
    for (auto& [cls, list] : Objects)
        for (auto& o : list)
            if (o["oid"] == oid) return &o;
    return nullptr;
}

// Returns the first object in insertion order, so when display names repeat the earliest object
// wins.
const Json* TFakeWorkerData::FindByDisplayName(std::string_view className, std::string_view displayName) const {
    for (const auto& o : ObjectsOf(className))
        if (o["display_name"] == displayName) return &o;
    return nullptr;
}

// A miss gives an empty string, not an error.
std::string TFakeWorkerData::OidOf(std::string_view className, std::string_view displayName) const {
    const Json* o = FindByDisplayName(className, displayName);
    return o ? o->at("oid").get<std::string>() : std::string();
}

// Returns an empty string when the object is missing. SetAssociation relies on this when a target
// has not been added yet.
std::string TFakeWorkerData::DisplayNameOf(std::string_view className, std::string_view oid) const {
    const Json* o = FindObject(className, oid);
    return o ? o->at("display_name").get<std::string>() : std::string();
}

// The returned reference is into Objects, or into the shared empty list for an unknown class.
const std::vector<Json>& TFakeWorkerData::ObjectsOf(std::string_view className) const {
    auto it = Objects.find(std::string(className));
    return it == Objects.end() ? kNoObjects : it->second;
}

// Joins the class's display properties in the configured order. Strings are used as they are, null
// values are skipped and other values are dumped as JSON. Teilnehmer, Mitarbeiter and Person join
// with ", " and every other class with a blank. So Nachname "X" and Vorname "Y" give "X, Y", while
// a number 5 gives "5".
void TFakeWorkerData::UpdateDisplayName(Json& object) const {
    const std::string cls = object["class_name"];
    std::string text;
    auto it = DisplayProperties.find(cls);
    if (it != DisplayProperties.end()) {
        for (const auto& p : it->second) {
            // A missing property is read as null and is skipped like an empty one.
            const Json& v = object["properties"].contains(p) ? object["properties"][p] : Json();
            const std::string part = v.is_string() ? v.get<std::string>() : (v.is_null() ? "" : v.dump());
            if (part.empty()) continue;
            if (!text.empty()) text += cls == "Teilnehmer" || cls == "Mitarbeiter" || cls == "Person" ? ", " : " ";
            text += part;
        }
    }
    // When every display property is empty or missing, the class name itself becomes the display
    // name.
    object["display_name"] = text.empty() ? cls : text;
}

// Association names are compared without regard to ASCII case, and the model's own spelling is
// returned.
const Json* TFakeWorkerData::AssociationModel(std::string_view className, std::string_view name) const {
    auto it = ClassModels.find(std::string(className));
    if (it == ClassModels.end()) return nullptr;
    for (const auto& a : it->second["associations"])
        if (SameTextAscii(a["name"].get<std::string>(), name)) return &a;
    return nullptr;
}

// Replaces the association's value completely. A string gives one OID; an array gives its string
// entries in order, and non-strings are skipped. The first OID goes into "oid" and "display_name"
// and the rest into "items". For ["a","b","c"], oid is "a" and items hold b and c. An empty array
// gives a null oid, an empty display name and no items.
void TFakeWorkerData::SetAssociation(Json& object, const std::string& name, const Json& value) {
    const Json* model = AssociationModel(object["class_name"].get<std::string>(), name);
    // Without a model the name is also used as the target class, so display lookups then search a
    // class of that name.
    const std::string target = model ? (*model)["target_class"].get<std::string>() : name;
    Json& list = object["associations"];
    Json* entry = nullptr;
    // The last entry with the model's spelling is the one updated. A missing entry is created with
    // the model's is_set and verteiler flags copied over.
    for (auto& a : list)
        if (a["name"] == (model ? (*model)["name"] : Json(name))) entry = &a;
    if (!entry) {
        list.push_back(Json{{"name", model ? (*model)["name"] : Json(name)}, {"class_name", target}, {"oid", nullptr},
                            {"display_name", ""}, {"items", Json::array()}});
        entry = &list.back();
        if (model && model->value("is_set", false)) (*entry)["is_set"] = true;
        if (model && model->value("verteiler", false)) (*entry)["verteiler"] = true;
    }
    // The oid list is rebuilt from the value each time, so earlier items are dropped.
    std::vector<std::string> oids;
    if (value.is_string()) oids.push_back(value);
    if (value.is_array())
        for (const auto& v : value)
            if (v.is_string()) oids.push_back(v);
    (*entry)["oid"] = oids.empty() ? Json() : Json(oids[0]);
    (*entry)["display_name"] = oids.empty() ? "" : DisplayNameOf(target, oids[0]);
    // A target OID that is not yet in the data set still gets stored, with an empty display name.
    Json items = Json::array();
    for (std::size_t i = 1; i < oids.size(); ++i)
        items.push_back(Json{{"class_name", target}, {"oid", oids[i]}, {"display_name", DisplayNameOf(target, oids[i])}});
    (*entry)["items"] = items;
    // Distribution lists also carry their OID count, so ["a","b","c"] gives anzahl 3 and an empty
    // array gives 0.
    if (entry->value("verteiler", false)) (*entry)["anzahl"] = static_cast<int>(oids.size());
}

// The returned reference points into the class's vector and is only valid until the next object is
// added to that same class.
Json& TFakeWorkerData::AddObject(const std::string& className, Json properties, const Json& associations) {
    auto& list = Objects[className];
    // The OID number is the object's position plus one, so the third Kurs gets MakeOid("Kurs", 3).
    Json object{{"class_name", className}, {"oid", MakeOid(className, static_cast<int>(list.size()) + 1)},
                {"display_name", ""}, {"properties", std::move(properties)}, {"associations", Json::array()}};
    // The display name is computed before associations are set, so it depends on properties alone.
    UpdateDisplayName(object);
    list.push_back(std::move(object));
    Json& added = list.back();
    // Associations are set after the object is in the list, so each entry is written straight into
    // the stored object.
    for (auto it = associations.begin(); it != associations.end(); ++it) SetAssociation(added, it.key(), it.value());
    return added;
}

// Builds a fresh data set each time. Classes are registered before any object, and targets are
// added before the objects that point to them, because SetAssociation copies display names as it
// goes.
TFakeWorkerData TFakeWorkerData::Seeded() {
    TFakeWorkerData d;
    // Version and Database are what Login returns with each token.
    d.Version = {{"worker", "3.2.1"}, {"framework", "9.4"}, {"database", "2026.1"}};
    d.Database = {{"oid", MakeOid("Datenbank", 1)}, {"displayName", "Akademie Süd (Test)"}, {"name", "AKADEMIE_SUED"}};

    struct TClassDef {
        std::string name, display, plural;
        Json props, assocs, colls, funcs;
        std::vector<std::string> displayProps;
    };
    std::vector<TClassDef> defs = {
        {"Kurstyp", "Kurstyp", "Kurstypen",
         Json::array({Prop("Titel", "Titel", "string"), Prop("Kuerzel", "Kürzel", "string")}), Json::array(), Json::array(),
         Json::array(), {"Titel"}},
        {"Standort", "Standort", "Standorte",
         Json::array({Prop("Name", "Name", "string"), Prop("Ort", "Ort", "string")}), Json::array(), Json::array(), Json::array(),
         {"Name"}},
        {"Mitarbeiter", "Mitarbeiter", "Mitarbeiter",
         Json::array({Prop("Nachname", "Nachname", "string"), Prop("Vorname", "Vorname", "string"),
          Prop("Login", "Anmeldename", "string"), Prop("Email", "E-Mail", "string")}),
         Json::array(), Json::array(), Json::array(), {"Nachname", "Vorname"}},
        {"Person", "Person", "Personen",
         Json::array({Prop("Nachname", "Nachname", "string"), Prop("Vorname", "Vorname", "string"), Prop("Email", "E-Mail", "string")}),
         Json::array(), Json::array(), Json::array(), {"Nachname", "Vorname"}},
        {"Kurs", "Kurs", "Kurse",
         Json::array({Prop("Titel", "Titel", "string"), Prop("Kuerzel", "Kürzel", "string"), Prop("Beginn", "Beginn", "date"),
          Prop("Ende", "Ende", "date"), Prop("Preis", "Preis", "float"), Prop("MaxTeilnehmer", "Max. Teilnehmer", "integer"),
          Prop("Status", "Status", "string"), Prop("BeschreibungRTF", "Beschreibung", "rtf"),
          Prop("AnzahlTeilnehmer", "Anzahl Teilnehmer", "integer", true)}),
         Json::array({Assoc("Kurstyp", "Kurstyp", "Kurstyp"), Assoc("Standort", "Standort", "Standort"),
          Assoc("Dozenten", "Mitarbeiter", "Mitarbeiter", true)}),
         Json::array({Coll("Termine", "Termin", "Termine"), Coll("Vertraege", "Vertrag", "Verträge")}),
         Json::array({Func("Kurs", 1, "Kurs abschließen"), Func("Kurs", 2, "Teilnehmerliste drucken")}), {"Titel"}},
        {"Teilnehmer", "Teilnehmer", "Teilnehmer",
         Json::array({Prop("Nachname", "Nachname", "string"), Prop("Vorname", "Vorname", "string"),
          Prop("Geburtsdatum", "Geburtsdatum", "date"), Prop("Email", "E-Mail", "string"), Prop("Ort", "Ort", "string"),
          Prop("Aktiv", "Aktiv", "boolean")}),
         Json::array({Assoc("Kurs", "Kurs", "Kurs")}), Json::array(), Json::array({Func("Teilnehmer", 1, "Serienbrief erstellen")}),
         {"Nachname", "Vorname"}},
        {"Termin", "Termin", "Termine",
         Json::array({Prop("Betreff", "Betreff", "string"), Prop("Beginn", "Beginn", "datetime"), Prop("Ende", "Ende", "datetime"),
          Prop("Ort", "Ort", "string"), Prop("NotizenRTF", "Notizen", "rtf")}),
         Json::array({Assoc("Kurs", "Kurs", "Kurs"), Assoc("Anwender", "Mitarbeiter", "Mitarbeiter", true),
          Assoc("Verteiler", "Person", "Person", true, true)}),
         Json::array(), Json::array(), {"Betreff"}},
        {"Rechenfall", "Rechenfall", "Rechenfälle",
         Json::array({Prop("Name", "Name", "string"), Prop("RFID", "Rechenfall-Nummer", "string")}), Json::array(), Json::array(),
         Json::array(), {"Name"}},
        {"Vertrag", "Vertrag", "Verträge",
         Json::array({Prop("Nummer", "Vertragsnummer", "string"), Prop("Datum", "Datum", "date"), Prop("Betrag", "Betrag", "float"),
          Prop("RechenfallName", "Rechenfall", "string", true)}),
         Json::array({Assoc("Teilnehmer", "Teilnehmer", "Teilnehmer"), Assoc("Kurs", "Kurs", "Kurs")}), Json::array(),
         Json::array({Func("Vertrag", 1, "Rechnung erstellen")}), {"Nummer"}},
    };
    // The overview lists only name, display name and plural for each class, while the full model
    // goes into ClassModels.
    Json classes = Json::array();
    for (auto& c : defs) {
        classes.push_back(Json{{"name", c.name}, {"display_name", c.display}, {"plural", c.plural}});
        d.ClassModels[c.name] = Json{{"name", c.name}, {"display_name", c.display}, {"plural", c.plural},
                                     {"properties", c.props}, {"associations", c.assocs},
                                     {"collections", c.colls}, {"functions", c.funcs}};
        d.DisplayProperties[c.name] = c.displayProps;
        // Creates an empty list for every modelled class, so each class appears in Objects even
        // with no objects.
        d.Objects[c.name];
    }
    // Overview lists the classes in the order of defs.
    d.Overview = Json{{"classes", classes}};

    for (const auto& [t, k] : {std::pair{"Sprachkurs", "SPR"}, {"EDV-Kurs", "EDV"}, {"Erste Hilfe", "EH"}})
        d.AddObject("Kurstyp", {{"Titel", t}, {"Kuerzel", k}});
    for (const auto& [n, o] : {std::pair{"Zentrale München", "München"}, {"Filiale Augsburg", "Augsburg"},
                               {"Filiale Würzburg", "Würzburg"}})
        d.AddObject("Standort", {{"Name", n}, {"Ort", o}});
    // The constructor binds the login account to the first Mitarbeiter, so this must stay the
    // first one added. The third Mitarbeiter has an empty Email property.
    d.AddObject("Mitarbeiter", {{"Nachname", "Berger"}, {"Vorname", "Anna"}, {"Login", "anna"}, {"Email", "anna.berger@akademie.example"}});
    d.AddObject("Mitarbeiter", {{"Nachname", "Öztürk"}, {"Vorname", "Deniz"}, {"Login", "deniz"}, {"Email", "deniz.oeztuerk@akademie.example"}});
    d.AddObject("Mitarbeiter", {{"Nachname", "Schmidt"}, {"Vorname", "Jörg"}, {"Login", "joerg"}, {"Email", ""}});
    d.AddObject("Person", {{"Nachname", "Huber"}, {"Vorname", "Maria"}, {"Email", "maria.huber@example.org"}});
    d.AddObject("Person", {{"Nachname", "Weiß"}, {"Vorname", "Lukas"}, {"Email", "lukas.weiss@example.org"}});
    d.AddObject("Person", {{"Nachname", "Yilmaz"}, {"Vorname", "Elif"}, {"Email", "elif.yilmaz@example.org"}});

    // These lookups use the display names UpdateDisplayName produced. A miss yields an empty OID
    // string, which SetAssociation would store as it is.
    const std::string spr = d.OidOf("Kurstyp", "Sprachkurs"), edv = d.OidOf("Kurstyp", "EDV-Kurs"),
                      eh = d.OidOf("Kurstyp", "Erste Hilfe");
    const std::string muc = d.OidOf("Standort", "Zentrale München"), aug = d.OidOf("Standort", "Filiale Augsburg"),
                      wue = d.OidOf("Standort", "Filiale Würzburg");
    // Person-like classes join Nachname and Vorname with ", ", so the lookups must use that joined
    // form.
    const std::string anna = d.OidOf("Mitarbeiter", "Berger, Anna"), deniz = d.OidOf("Mitarbeiter", "Öztürk, Deniz"),
                      joerg = d.OidOf("Mitarbeiter", "Schmidt, Jörg");
    // typ and ort hold one OID each; doz holds Mitarbeiter OIDs for the Dozenten set. An empty doz
    // array leaves that association's oid null.
    struct TKursDef { const char* titel; const char* kuerzel; const char* beginn; const char* ende; double preis; int max; const char* status; std::string typ, ort; Json doz; };
    const std::vector<TKursDef> kurse = {
        {"Deutsch B1 Intensiv", "DEB1", "2026-01-12", "2026-03-20", 890.0, 16, "geplant", spr, muc, Json::array({anna, deniz})},
        {"Englisch für den Beruf", "ENB2", "2026-02-02", "2026-04-24", 640.5, 12, "geplant", spr, aug, Json::array({deniz})},
        {"Excel Grundlagen", "EXG", "2026-01-19", "2026-01-23", 420.0, 10, "laufend", edv, muc, Json::array({joerg})},
        {"Excel Aufbau", "EXA", "2026-03-02", "2026-03-06", 480.0, 10, "geplant", edv, wue, Json::array({joerg, anna})},
        {"Erste Hilfe am Arbeitsplatz", "EHA", "2025-11-10", "2025-11-11", 95.0, 20, "abgeschlossen", eh, aug, Json::array()},
        {"Erste Hilfe Auffrischung", "EHF", "2026-05-04", "2026-05-04", 60.0, 20, "geplant", eh, wue, Json::array()},
    };
    for (const auto& k : kurse)
        d.AddObject("Kurs",
                    {{"Titel", k.titel}, {"Kuerzel", k.kuerzel}, {"Beginn", k.beginn}, {"Ende", k.ende}, {"Preis", k.preis},
                     {"MaxTeilnehmer", k.max}, {"Status", k.status}, {"BeschreibungRTF", ""}, {"AnzahlTeilnehmer", 0}},
                    {{"Kurstyp", k.typ}, {"Standort", k.ort}, {"Dozenten", k.doz}});
    // Kurs objects follow the order of kurse, so index n in kursOids is the n-th entry of that
    // list.
    const auto& kursList = d.Objects["Kurs"];
    const std::vector<std::string> kursOids = [&] {
        std::vector<std::string> v;
        for (const auto& k : kursList) v.push_back(k["oid"]);
        return v;
    }();
    // kurs is an index into kursOids and must stay below the number of courses.
    struct TTnDef { const char* nach; const char* vor; const char* geb; const char* ort; bool aktiv; int kurs; };
    const std::vector<TTnDef> tn = {
        {"Müller", "Jonas", "1990-04-12", "München", true, 0},   {"Schneider", "Lea", "1985-09-30", "Augsburg", true, 0},
        {"Fischer", "Ben", "2001-01-05", "München", true, 1},    {"Weber", "Sophie", "1978-12-24", "Würzburg", false, 2},
        {"Meyer", "Paul", "1995-07-17", "München", true, 2},     {"Wagner", "Emma", "1999-03-03", "Augsburg", true, 3},
        {"Becker", "Noah", "1982-06-21", "Würzburg", true, 4},   {"Schulz", "Mia", "1993-10-10", "München", true, 4},
        {"Hoffmann", "Elias", "1988-02-29", "Augsburg", true, 5}, {"Koch", "Hannah", "2000-08-08", "München", false, 1},
        {"Richter", "Luis", "1975-05-15", "Würzburg", true, 0},  {"Klein", "Zoë", "1997-11-11", "München", true, 3},
    };
    // The email is built from the lowered first and last name. Each Teilnehmer is linked to its
    // course, and that course's participant count goes up by one.
    for (const auto& t : tn) {
        const std::string email = AsciiLower(t.vor) + "." + AsciiLower(t.nach) + "@example.org";
        d.AddObject("Teilnehmer",
                    {{"Nachname", t.nach}, {"Vorname", t.vor}, {"Geburtsdatum", t.geb}, {"Email", email}, {"Ort", t.ort},
                     {"Aktiv", t.aktiv}},
                    {{"Kurs", kursOids[t.kurs]}});
        // Counts participants per course: the first course has three entries with index 0, so it
        // ends with AnzahlTeilnehmer 3.
        d.Objects["Kurs"][t.kurs]["properties"]["AnzahlTeilnehmer"] =
            d.Objects["Kurs"][t.kurs]["properties"]["AnzahlTeilnehmer"].get<int>() + 1;
    }
    const std::vector<std::tuple<const char*, const char*, const char*, int>> termine = {
        {"Deutsch B1 – Auftakt", "2026-01-12T09:00:00", "2026-01-12T12:00:00", 0},
        {"Deutsch B1 – Prüfungsvorbereitung", "2026-03-18T09:00:00", "2026-03-18T15:00:00", 0},
        {"Excel Grundlagen Tag 1", "2026-01-19T08:30:00", "2026-01-19T16:00:00", 2},
        {"Excel Aufbau Tag 1", "2026-03-02T08:30:00", "2026-03-02T16:00:00", 3},
        {"Dozentenbesprechung", "2026-01-08T14:00:00", "2026-01-08T15:00:00", 0},
        {"Erste Hilfe Auffrischung", "2026-05-04T09:00:00", "2026-05-04T17:00:00", 5},
    };
    // Each Termin gets the first Mitarbeiter as Anwender and an empty Verteiler. Because the
    // Verteiler model is flagged verteiler, its entry gets anzahl 0.
    for (const auto& [betreff, beginn, ende, kurs] : termine)
        d.AddObject("Termin",
                    {{"Betreff", betreff}, {"Beginn", beginn}, {"Ende", ende}, {"Ort", "Raum 1"}, {"NotizenRTF", ""}},
                    {{"Kurs", kursOids[kurs]}, {"Anwender", Json::array({anna})}, {"Verteiler", Json::array()}});

    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> rf = {
        {"1", "1001", "Vollzahler", "Vertrag"}, {"2", "1002", "Ratenzahlung monatlich", "Vertrag"},
        {"3", "2001", "Förderung Bildungsgutschein", "Vertrag"}, {"4", "3001", "Kursgebühr pauschal", "Kurs"}};
    // Each tuple yields both an entry in Rechenfaelle and a Rechenfall object, which share name
    // and rfid.
    for (const auto& [id, rfid, name, basis] : rf) {
        d.Rechenfaelle.push_back(Json{{"id", id}, {"rfid", rfid}, {"name", name}, {"basis", basis},
                                      {"beschreibung", std::string("Rechenfall ") + name}});
        d.AddObject("Rechenfall", {{"Name", name}, {"RFID", rfid}});
    }
    const auto& tnList = d.Objects["Teilnehmer"];
    // Only the first six Teilnehmer get a contract. Vertragsnummer runs from 101 to 106 and Betrag
    // from 150 to 900. RechenfallName is "Vollzahler" for even i and empty for odd i. The day
    // suffix stays a single digit (2 to 7) only because i ends at 5.
    for (int i = 0; i < 6; ++i) {
        const Json& t = tnList[static_cast<std::size_t>(i)];
        // The Kurs comes from the participant's associations[0]; a Teilnehmer has only the Kurs
        // association, and AddObject set it.
        d.AddObject("Vertrag",
                    {{"Nummer", "V-2026-" + std::to_string(101 + i)}, {"Datum", "2026-01-0" + std::to_string(2 + i)},
                     {"Betrag", 150.0 * (i + 1)}, {"RechenfallName", i % 2 == 0 ? "Vollzahler" : ""}},
                    {{"Teilnehmer", t["oid"]}, {"Kurs", t["associations"][0]["oid"]}});
    }

    // One booking case is inactive, so the list holds both states.
    d.Buchungsfaelle = Json::array({
        Json{{"id", 1}, {"name", "Zahlungseingang Bank"}, {"aktiv", true}},
        Json{{"id", 2}, {"name", "Gutschrift Kursgebühr"}, {"aktiv", true}},
        Json{{"id", 3}, {"name", "Altbuchung Kasse"}, {"aktiv", false}},
    });
    d.Konten = Json::array({
        Json{{"konto", "10001"}, {"inhaber", "Müller, Jonas"}, {"art", "Debitor"}, {"debitorensystem", "TN"}},
        Json{{"konto", "10002"}, {"inhaber", "Schneider, Lea"}, {"art", "Debitor"}, {"debitorensystem", "TN"}},
        Json{{"konto", "1200"}, {"inhaber", "Bank"}, {"art", "Sachkonto"}, {"debitorensystem", ""}},
    });
    // The second open item is closed with amount 0, so the list holds both open and closed
    // entries.
    d.OffenePosten = Json::array({
        Json{{"konto", "10001"}, {"beleg", "R-2026-0001"}, {"betrag", 445.0}, {"faellig", "2026-02-01"}, {"offen", true}},
        Json{{"konto", "10001"}, {"beleg", "R-2025-0917"}, {"betrag", 0.0}, {"faellig", "2025-10-01"}, {"offen", false}},
        Json{{"konto", "10002"}, {"beleg", "R-2026-0002"}, {"betrag", 890.0}, {"faellig", "2026-02-01"}, {"offen", true}},
    });
    // Template OIDs hash the class text "WordVorlage" and so form their own series.
    d.WordTemplates = Json::array({
        Json{{"oid", MakeOid("WordVorlage", 1)}, {"name", "Anmeldebestätigung"}, {"kategorie", "Teilnehmer"}, {"ausgabe", "docx"}, {"klasse", "Kurs"}},
        Json{{"oid", MakeOid("WordVorlage", 2)}, {"name", "Teilnahmebescheinigung"}, {"kategorie", "Teilnehmer"}, {"ausgabe", "docx+pdf"}, {"klasse", "Kurs"}},
        Json{{"oid", MakeOid("WordVorlage", 3)}, {"name", "Rechnung"}, {"kategorie", "Buchhaltung"}, {"ausgabe", "pdf"}, {"klasse", "Vertrag"}},
    });
    const std::string kurs1 = kursOids[0];
    // Documents are keyed by the owning object's OID, here the first course. groesse equals the
    // byte length of the encoded content: 9 for the first and 4 for the second. The linked third
    // entry has no content and size 0.
    d.Documents[kurs1] = Json::array({
        Json{{"oid", MakeOid("Dokument", 1)}, {"art", "Datei"}, {"name", "Kursplan"}, {"datei", "Kursplan.pdf"},
             {"endung", "pdf"}, {"groesse", 9}, {"erstellt", "2026-01-05"}, {"link", false}, {"gesperrt", false},
             {"contentBase64", Base64EncodeLines("%PDF-1.4\n", 76, "\r\n")}},
        Json{{"oid", MakeOid("Dokument", 2)}, {"art", "Word-Dokument"}, {"name", "Vertrag Muster"}, {"datei", "Vertrag Muster.docx"},
             {"endung", "docx"}, {"groesse", 4}, {"erstellt", "2026-01-02"}, {"link", false}, {"gesperrt", false},
             {"contentBase64", Base64Encode("PK\x03\x04")}},
        Json{{"oid", MakeOid("Dokument", 3)}, {"art", "Datei"}, {"name", "Verknüpfte Liste"}, {"datei", "Liste.xlsx"},
             {"endung", "xlsx"}, {"groesse", 0}, {"erstellt", "2025-12-01"}, {"link", true}, {"gesperrt", false}},
    });
    // Rich text is keyed by "<object OID>|<property name>".
    d.RichText[kurs1 + "|BeschreibungRTF"] =
        Json{{"inhalt", "Intensivkurs zur Vorbereitung auf die Prüfung B1."}, {"formatiert", true}, {"bilder", 1}, {"tabellen", 0}};
    d.ClassesWithoutAblage = {"Kurstyp", "Standort", "Rechenfall"};
    d.UnregisteredFileTypes = {"exe", "bat", "cmd", "com", "scr", "msi", "ps1", "vbs", "js", "sh"};
    // Conference data is keyed by the first Termin's OID.
    const std::string termin1 = d.Objects["Termin"][0]["oid"];
    d.Konferenz[termin1] = Json{{"url", "https://teams.example/l/meetup-join/abc"}, {"beschriftung", "Teams-Besprechung"}};
    d.MeetingApps = Json{{"teams", Json{{"client_id", "8c3b1f6e-2d4a-4c1b-9e7f-0a5d3c2b1e4f"}, {"tenant", "akademie.example"}}},
                         {"zoom", Json{{"client_id", "QvX3zoomApp01"}}}};
    return d;
}

}  // namespace quarvel::fakes
