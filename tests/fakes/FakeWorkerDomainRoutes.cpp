/*
 * Registers routes on a TFakeWorker that serve rechenfaelle, association and verteiler item
 * changes, rich-text fields, buchen lookups, Word templates and documents, konferenz links and
 * file uploads. Each handler gets the call and the shared TFakeWorkerData and reads or changes
 * that data in place, so later calls and test checks see the effect. Object routes first resolve
 * the path's class and OID through Target and return its 404 answer when the object is missing.
 * The anonymous-namespace helpers flatten associations into item lists, compute set changes and
 * keep rich-text state per object and field, created on first access.
 */
#include <algorithm>

#include "common/Text.h"
#include "platform/Base64.h"
#include "tests/fakes/FakeWorker.h"

namespace quarvel::fakes {

namespace {

// The object of an OBJ/... route, or the worker's 404 answer.
struct TTarget {
    // Points into the data's object store; null means the route must return Missing instead of
    // touching the object.
    Json* Object = nullptr;
    // Filled only when Object is null; otherwise it keeps its default value.
    TFakeReply Missing;
};

// Looks up the object by the path's class and oid parameters and builds the not-found reply only
// on a miss, so each route checks Object before using it.
TTarget Target(TFakeCall& call, TFakeWorkerData& d) {
    TTarget t;
    t.Object = d.FindObject(call.Param("class"), call.Param("oid"));
    if (!t.Object)
        t.Missing = FakeNotFound("Objekt " + call.Param("class") + " \"" + call.Param("oid") + "\" nicht gefunden.");
    return t;
}

// Returns a shared empty object when the request sent no JSON object (null, array or scalar), so
// later lookups with defaults fall back to those defaults.
const Json& Body(const TFakeCall& call) {
    static const Json empty = Json::object();
    return call.BodyJson.is_object() ? call.BodyJson : empty;
}

// Non-string values never match; both sides are lowered, so a search for "kurs" finds "Kurs".
bool ContainsFolded(const Json& value, const std::string& search) {
    return value.is_string() && Contains(UnicodeLower(value.get<std::string>()), UnicodeLower(search));
}

// An association keeps its first entry in its own oid, class_name and display_name fields and the
// rest in items. This flattens both into one list, marking the first with haupteintrag true. When
// oid is not a string, only the items are returned.
Json ItemsOf(const Json& association) {
    Json items = Json::array();
    if (association["oid"].is_string())
        items.push_back(Json{{"class_name", association["class_name"]}, {"oid", association["oid"]},
                             {"display_name", association["display_name"]}, {"haupteintrag", true}});
    for (const auto& item : association["items"]) {
        Json copy = item;
        copy["haupteintrag"] = false;
        items.push_back(copy);
    }
    return items;
}

// Keeps order, so comparing two results also detects a reordering.
Json OidsOf(const Json& items) {
    Json oids = Json::array();
    for (const auto& i : items) oids.push_back(i["oid"]);
    return oids;
}

// The new list of a set change; "main" moves the given OID to the front.
Json ChangedOids(const std::string& mode, const Json& before, const Json& given) {
    // Worked example with before [A,B,C]: add [C,D] gives [A,B,C,D]; remove [B] gives [A,C]; main
    // [C] gives [C,A,B]. Mode is compared case-sensitively, and main with zero or several OIDs
    // falls through to the throw.
    Json after = Json::array();
    // Returned as given, with no duplicate removal.
    if (mode == "replace") return given;
    if (mode == "add") {
        after = before;
        for (const auto& o : given)
            if (std::find(after.begin(), after.end(), o) == after.end()) after.push_back(o);
        return after;
    }
    if (mode == "remove") {
        for (const auto& o : before)
            if (std::find(given.begin(), given.end(), o) == given.end()) after.push_back(o);
        return after;
    }
    if (mode == "main" && given.size() == 1) {
        after.push_back(given[0]);
        for (const auto& o : before)
            if (o != given[0]) after.push_back(o);
        return after;
    }
    throw std::invalid_argument("Unbekannter Modus \"" + mode + "\".");
}

// With verteiler set, only entries flagged verteiler match, and an empty name takes the first such
// entry. Without it, any entry whose name matches ignoring ASCII case is found, whatever its flag.
Json* AssociationEntry(Json& object, const std::string& name, bool verteiler) {
    for (auto& a : object["associations"])
        if ((verteiler && a.value("verteiler", false) && (name.empty() || SameTextAscii(a["name"].get<std::string>(), name))) ||
            (!verteiler && SameTextAscii(a["name"].get<std::string>(), name)))
            return &a;
    return nullptr;
}

// Serves both item routes. It checks every given OID before changing anything, applies the new
// list to a copy, and stores the copy only when preview is not set, so a preview answers exactly
// what a write would do.
TFakeReply SetItems(TFakeCall& call, TFakeWorkerData& d, bool verteiler) {
    TTarget t = Target(call, d);
    if (!t.Object) return t.Missing;
    const Json& body = Body(call);
    const std::string name = body.value(verteiler ? "verteiler" : "association", "");
    // The defaults differ: verteiler calls add, association calls replace the whole list.
    const std::string mode = body.value("mode", verteiler ? "add" : "replace");
    Json* entry = AssociationEntry(*t.Object, name, verteiler);
    if (!entry) {
        // An association the class model knows but the object lacks is first created empty. The
        // lookup then runs again, because SetAssociation may add the entry anew.
        if (!verteiler && d.AssociationModel(call.Param("class"), name)) {
            d.SetAssociation(*t.Object, name, Json());
            entry = AssociationEntry(*t.Object, name, false);
        } else {
            return FakeBadRequest(verteiler ? "Die Klasse hat keinen Verteiler." : "Unbekannte Assoziation \"" + name + "\".");
        }
    }
    const Json before = ItemsOf(*entry);
    const std::string entryName = (*entry)["name"];  // entry dies when the object is replaced below
    Json given = Json::array();
    // Items may be plain OID strings or objects with oid and optional class_name. One unknown OID
    // rejects the whole request with 400 before any change.
    for (const auto& v : body.value(verteiler ? "items" : "oids", Json::array())) {
        const std::string oid = v.is_object() ? v.value("oid", "") : (v.is_string() ? v.get<std::string>() : "");
        const std::string cls = v.is_object() ? v.value("class_name", "") : std::string();
        // Without a class name the OID is searched in every class.
        const Json* target = cls.empty() ? d.FindObjectAnyClass(oid) : d.FindObject(cls, oid);
        if (!target) return FakeBadRequest("Objekt \"" + oid + "\" nicht gefunden.");
        given.push_back(oid);
    }
    Json afterOids;
    try {
        // An unknown mode becomes a 400 answer, not an exception out of the route.
        afterOids = ChangedOids(mode, OidsOf(before), given);
    } catch (const std::invalid_argument& e) {
        return FakeBadRequest(e.what());
    }
    Json changed = *t.Object;
    d.SetAssociation(changed, entryName, afterOids);
    // Reads the entry back from the changed copy, so nachher shows the items as SetAssociation
    // stored them.
    const Json after = ItemsOf(*AssociationEntry(changed, entryName, verteiler));
    // Compares ordered OID lists, so a main that only moves an entry forward still reports
    // geaendert true.
    const bool geaendert = OidsOf(before) != OidsOf(after);
    if (!body.value("preview", false)) *t.Object = changed;
    // display_name comes from the stored object, which a preview leaves unchanged.
    Json answer{{"display_name", (*t.Object)["display_name"]}, {"mode", mode}, {"geaendert", geaendert},
                {"vorher", before}, {"nachher", after}};
    if (verteiler) {
        // Added and removed are matched by OID. Example: vorher [A,B] and nachher [B,C] give
        // hinzugefuegt [C] and entfernt [A].
        Json added = Json::array(), removed = Json::array();
        for (const auto& i : after)
            if (std::none_of(before.begin(), before.end(), [&](const Json& b) { return b["oid"] == i["oid"]; })) added.push_back(i);
        for (const auto& i : before)
            if (std::none_of(after.begin(), after.end(), [&](const Json& a) { return a["oid"] == i["oid"]; })) removed.push_back(i);
        answer["verteiler_display_name"] = entryName;
        answer["hinzugefuegt"] = added;
        answer["entfernt"] = removed;
        // This route never shortens the list, so gekuerzt is constant.
        answer["gekuerzt"] = false;
        answer["anzahl_vorher"] = before.size();
        answer["anzahl_nachher"] = after.size();
    } else {
        answer["association_display_name"] = entryName;
    }
    return TFakeReply::Ok(answer);
}

// Creates the default state for an oid and field pair on first access, so a GET also adds an
// entry. The returned reference stays valid, since std::map does not move its elements when others
// are inserted.
Json& RichTextOf(TFakeWorkerData& d, const std::string& oid, const std::string& field) {
    auto [it, added] = d.RichText.try_emplace(oid + "|" + field);
    if (added) it->second = Json{{"inhalt", ""}, {"formatiert", false}, {"bilder", 0}, {"tabellen", 0}};
    return it->second;
}

// Only a property of kind rtf counts; an unknown class or a plain property yields false.
bool HasField(const TFakeWorkerData& d, const std::string& cls, const std::string& field) {
    auto it = d.ClassModels.find(cls);
    if (it == d.ClassModels.end()) return false;
    for (const auto& p : it->second["properties"])
        if (p["name"] == field && p["kind"] == "rtf") return true;
    return false;
}

// Example with old "a" and text "b": append gives "a\nb" and prepend gives "b\na". An empty old
// adds no newline, and any other mode replaces.
std::string Merge(const std::string& mode, const std::string& old, const std::string& text) {
    if (mode == "append") return old.empty() ? text : old + "\n" + text;
    if (mode == "prepend") return old.empty() ? text : text + "\n" + old;
    return text;
}

// Lower case, without the dot; empty when the name has none.
std::string ExtensionOf(const std::string& name) {
    // Uses the last dot: "Plan.Final.PDF" gives "pdf", "README" gives "", and a trailing dot also
    // gives "".
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : AsciiLower(name.substr(dot + 1));
}

// Only these five extensions count as images, whatever the file content.
bool IsImageName(const std::string& name) {
    const std::string ext = ExtensionOf(name);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "bmp";
}

// Strips the stored content so listings stay small, and numbers entries from 1.
Json DocumentListEntry(const Json& doc, int nr) {
    Json entry = doc;
    entry.erase("contentBase64");
    entry["nr"] = nr;
    return entry;
}

}  // namespace

void RegisterFakeDomainRoutes(TFakeWorker& worker) {
    worker.AddRoute("GET", "rechenfaelle", [](TFakeCall& call, TFakeWorkerData& d) {
        // basis must match exactly when given; search matches the name ignoring case or the rfid
        // exactly. basis is echoed even when empty.
        const std::string basis = call.QueryValue("basis"), search = call.QueryValue("search");
        Json items = Json::array();
        for (const auto& r : d.Rechenfaelle)
            if ((basis.empty() || r["basis"] == basis) && (search.empty() || ContainsFolded(r["name"], search) ||
                                                            r["rfid"] == search))
                items.push_back(r);
        return TFakeReply::Ok(Json{{"basis", basis}, {"count", items.size()}, {"items", items}});
    });
    worker.AddRoute("GET", "rechenfaelle/{key}", [](TFakeCall& call, TFakeWorkerData& d) {
        const std::string key = call.Param("key");
        // The first case whose id or rfid equals the key, or whose name equals it ignoring ASCII
        // case, wins.
        for (const auto& r : d.Rechenfaelle)
            if (r["id"] == key || r["rfid"] == key || SameTextAscii(r["name"].get<std::string>(), key))
                return TFakeReply::Ok(r);
        return FakeNotFound("Rechenfall \"" + key + "\" nicht gefunden.");
    });
    worker.AddRoute("POST", "objects/{class}/{oid}/rechenfall", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const std::string key = Body(call).value("rechenfall", "");
        for (const auto& r : d.Rechenfaelle)
            if (r["id"] == key || r["rfid"] == key || SameTextAscii(r["name"].get<std::string>(), key)) {
                // The class check runs only after a case matched, so an unknown key answers 404
                // even for an object without RechenfallName.
                if (!(*t.Object)["properties"].contains("RechenfallName"))
                    return FakeBadRequest("Die Klasse hat keinen Rechenfall.");
                (*t.Object)["properties"]["RechenfallName"] = r["name"];
                return TFakeReply::Ok(Json{{"oid", (*t.Object)["oid"]}, {"display_name", (*t.Object)["display_name"]},
                                           {"rechenfall_name", r["name"]}, {"rfid", r["rfid"]}});
            }
        return FakeNotFound("Rechenfall \"" + key + "\" nicht gefunden.");
    });
    worker.AddRoute("POST", "objects/{class}/{oid}/association-items",
                    [](TFakeCall& call, TFakeWorkerData& d) { return SetItems(call, d, false); });
    worker.AddRoute("POST", "objects/{class}/{oid}/verteiler-items",
                    [](TFakeCall& call, TFakeWorkerData& d) { return SetItems(call, d, true); });
    worker.AddRoute("GET", "objects/{class}/{oid}/richtext", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        // The field comes from the query here, but from the body in the POST routes.
        const std::string field = call.QueryValue("field");
        if (!HasField(d, call.Param("class"), field)) return FakeBadRequest("Kein RTF-Feld \"" + field + "\".");
        // A copy, so the extra answer members do not end up in the stored state.
        Json answer = RichTextOf(d, call.Param("oid"), field);
        answer["display_name"] = (*t.Object)["display_name"];
        answer["field"] = field;
        // format is only echoed; the stored text is returned unchanged either way.
        answer["format"] = call.QueryValue("format").empty() ? "text" : call.QueryValue("format");
        return TFakeReply::Ok(answer);
    });
    worker.AddRoute("POST", "objects/{class}/{oid}/richtext", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const Json& body = Body(call);
        // mode is lowered, so "Append" works here, unlike the set modes of SetItems.
        const std::string field = body.value("field", ""), mode = AsciiLower(body.value("mode", "replace"));
        if (!HasField(d, call.Param("class"), field)) return FakeBadRequest("Kein RTF-Feld \"" + field + "\".");
        Json& rt = RichTextOf(d, call.Param("oid"), field);
        // Only replace is refused on formatted content; append and prepend keep the old content
        // and are never blocked.
        if (mode == "replace" && rt["formatiert"].get<bool>() && !body.value("overwrite_formatting", false))
            return TFakeReply::ErrorObject(409, "FormattingWouldBeLost",
                                           "Das Feld enthält Formatierungen oder Bilder, die beim Ersetzen verloren gehen.");
        rt["inhalt"] = Merge(mode, rt["inhalt"], body.value("content", ""));
        // Replacing the text drops the images, while append and prepend keep the count.
        if (mode == "replace") rt["bilder"] = 0;
        // The default format is markdown, so the field counts as formatted unless format is
        // exactly "text".
        rt["formatiert"] = body.value("format", "markdown") != "text";
        return TFakeReply::Ok(Json{{"display_name", (*t.Object)["display_name"]}, {"field", field}, {"mode", mode},
                                   {"laenge", rt["inhalt"].get<std::string>().size()}});
    });
    worker.AddRoute("POST", "objects/{class}/{oid}/richtext/image", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const Json& body = Body(call);
        const std::string field = body.value("field", ""), mode = AsciiLower(body.value("mode", "append"));
        const std::string fileName = body.value("file_name", "");
        if (!HasField(d, call.Param("class"), field)) return FakeBadRequest("Kein RTF-Feld \"" + field + "\".");
        // The name is checked before the content, so a bad name answers first even with bad data.
        if (!IsImageName(fileName)) return FakeBadRequest("\"" + fileName + "\" ist kein Bild (PNG, JPEG, GIF oder BMP).");
        std::string bytes;
        // Empty data counts as invalid even when it decodes.
        if (!Base64DecodeStrict(body.value("content_base64", ""), bytes) || bytes.empty())
            return FakeBadRequest("Bilddaten ungültig.");
        Json& rt = RichTextOf(d, call.Param("oid"), field);
        if (mode == "replace" && rt["formatiert"].get<bool>() && !body.value("overwrite_formatting", false))
            return TFakeReply::ErrorObject(409, "FormattingWouldBeLost",
                                           "Das Feld enthält Formatierungen oder Bilder, die beim Ersetzen verloren gehen.");
        // Example: with bilder at 2, append gives 3 and replace gives 1.
        rt["bilder"] = (mode == "replace" ? 0 : rt["bilder"].get<int>()) + 1;
        rt["formatiert"] = true;
        // Only the last image is kept; an earlier one is overwritten.
        rt["letztes_bild"] = Json{{"file_name", fileName}, {"caption", body.value("caption", "")},
                                  {"width", body.value("width", 0)}, {"bytes", bytes.size()}};
        return TFakeReply::Ok(Json{{"display_name", (*t.Object)["display_name"]}, {"field", field}, {"mode", mode},
                                   {"bilder", rt["bilder"]}, {"bytes", bytes.size()}});
    });
    worker.AddRoute("GET", "buchen/buchungsfaelle", [](TFakeCall& call, TFakeWorkerData& d) {
        const std::string search = call.QueryValue("search");
        Json items = Json::array();
        for (const auto& b : d.Buchungsfaelle)
            if ((call.HasQuery("alle") || b["aktiv"].get<bool>()) && (search.empty() || ContainsFolded(b["name"], search)))
                items.push_back(b);
        return TFakeReply::Ok(Json{{"count", items.size()}, {"items", items}});
    });
    worker.AddRoute("GET", "buchen/konten", [](TFakeCall& call, TFakeWorkerData& d) {
        const std::string search = call.QueryValue("search");
        // An empty search is refused rather than listing every account.
        if (search.empty()) return FakeBadRequest("Suchtext fehlt.");
        Json items = Json::array();
        for (const auto& k : d.Konten)
            if ((StartsWith(k["konto"].get<std::string>(), search) || ContainsFolded(k["inhaber"], search)) &&
                (!call.HasQuery("debitorensystem") || k["debitorensystem"] == call.QueryValue("debitorensystem")) &&
                (!call.HasQuery("art") || k["art"] == call.QueryValue("art")))
                items.push_back(k);
        return TFakeReply::Ok(Json{{"count", items.size()}, {"items", items}});
    });
    worker.AddRoute("GET", "buchen/offene-posten", [](TFakeCall& call, TFakeWorkerData& d) {
        // Without a konto query, only posts whose konto is the empty string match.
        const std::string konto = call.QueryValue("konto");
        Json items = Json::array();
        for (const auto& p : d.OffenePosten)
            if (p["konto"] == konto && (call.HasQuery("alle") || p["offen"].get<bool>())) items.push_back(p);
        return TFakeReply::Ok(Json{{"konto", konto}, {"count", items.size()}, {"items", items}});
    });
    worker.AddRoute("POST", "buchen/vorschau", [](TFakeCall& call, TFakeWorkerData&) {
        const Json& body = Body(call);
        // Only the presence of both members counts, not their types or values.
        const bool buchbar = body.contains("betrag") && body.contains("konto");
        Json answer{{"buchbar", buchbar}};
        if (buchbar)
            answer["buchungen"] = Json::array({Json{{"soll", body["konto"]}, {"haben", "1200"}, {"betrag", body["betrag"]}}});
        else
            answer["meldung"] = "Konto und Betrag werden benötigt.";
        return TFakeReply::Ok(answer);
    });
    worker.AddRoute("GET", "objects/{class}/{oid}/wordtemplates", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const std::string search = call.QueryValue("search");
        Json items = Json::array();
        for (const auto& w : d.WordTemplates)
            if (w["klasse"] == call.Param("class") &&
                (search.empty() || ContainsFolded(w["name"], search) || ContainsFolded(w["kategorie"], search))) {
                Json entry = w;
                entry.erase("klasse");
                entry["nr"] = items.size() + 1;
                items.push_back(entry);
            }
        return TFakeReply::Ok(Json{{"display_name", (*t.Object)["display_name"]}, {"count", items.size()}, {"items", items}});
    });
    worker.AddRoute("GET", "objects/{class}/{oid}/documents", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const std::string search = call.QueryValue("search");
        // limit defaults to 50; once it is reached, later documents are skipped.
        const int limit = call.HasQuery("limit") ? std::atoi(call.QueryValue("limit").c_str()) : 50;
        // A copy, so sorting does not change the stored order.
        Json docs = d.Documents.count(call.Param("oid")) ? d.Documents[call.Param("oid")] : Json::array();
        // Newest first by plain string comparison of erstellt, which orders year-month-day dates
        // correctly. The stable sort keeps stored order for equal dates.
        std::stable_sort(docs.begin(), docs.end(), [](const Json& a, const Json& b) { return a["erstellt"] > b["erstellt"]; });
        Json items = Json::array();
        for (const auto& doc : docs)
            if ((search.empty() || ContainsFolded(doc["name"], search) || ContainsFolded(doc["art"], search) ||
                 ContainsFolded(doc["endung"], search)) && static_cast<int>(items.size()) < limit)
                items.push_back(DocumentListEntry(doc, static_cast<int>(items.size()) + 1));
        return TFakeReply::Ok(Json{{"display_name", (*t.Object)["display_name"]}, {"count", items.size()}, {"items", items}});
    });
    worker.AddRoute("POST", "objects/{class}/{oid}/documents", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const std::string templateOid = Body(call).value("template_oid", "");
        for (const auto& w : d.WordTemplates) {
            if (w["oid"] != templateOid) continue;
            // Only an ausgabe of "pdf" yields a PDF; any other value yields docx.
            const std::string ext = w["ausgabe"] == "pdf" ? "pdf" : "docx";
            const std::string file = w["name"].get<std::string>() + "." + ext;
            // The content is a fixed four-byte text, which matches groesse 4, and every document
            // gets the same creation date.
            Json doc{{"oid", d.NewOid("Dokument")}, {"art", "Word-Dokument"}, {"name", w["name"]}, {"datei", file},
                     {"endung", ext}, {"groesse", 4}, {"erstellt", "2026-01-15"}, {"link", false}, {"gesperrt", false},
                     {"contentBase64", Base64Encode("DOC1")}};
            d.Documents[call.Param("oid")].push_back(doc);
            return TFakeReply::Ok(Json{{"display_name", (*t.Object)["display_name"]}, {"template_name", w["name"]},
                                       {"document_oid", doc["oid"]}, {"datei", file}});
        }
        // Only reached when no template has the given OID.
        return FakeNotFound("Vorlage \"" + templateOid + "\" nicht gefunden.");
    });
    worker.AddRoute("GET", "objects/{class}/{oid}/documents/{document}", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        // Only the documents of the path's object are searched, so a document of another object
        // answers 404.
        for (const auto& doc : d.Documents[call.Param("oid")])
            if (doc["oid"] == call.Param("document")) {
                // Linked documents have no content to return.
                if (doc["link"].get<bool>()) return FakeBadRequest("Das Dokument ist nur verknüpft.");
                Json answer{{"oid", doc["oid"]}};
                // Copies only these members when present, so list fields such as art or groesse
                // are not part of this answer.
                for (const char* member : {"datei", "endung", "name"})
                    if (doc.contains(member)) answer[member] = doc[member];
                answer["contentBase64"] = doc.value("contentBase64", "");
                return TFakeReply::Ok(answer);
            }
        return FakeNotFound("Dokument \"" + call.Param("document") + "\" nicht gefunden.");
    });
    // The conference data of an appointment: the stored link, the sign-in apps
    // of the database and the meeting request built from the appointment
    // (attendees from its users and its distribution list).
    worker.AddRoute("GET", "objects/{class}/{oid}/konferenz", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const Json& props = (*t.Object)["properties"];
        const auto stored = d.Konferenz.find(call.Param("oid"));
        Json attendees = Json::array();
        Json withoutEmail = Json::array();
        for (const Json& assoc : (*t.Object)["associations"]) {
            const std::string name = assoc.value("name", "");
            // Only associations named exactly Anwender or Verteiler supply attendees.
            if (name != "Anwender" && name != "Verteiler") continue;
            Json entries = Json::array();
            if (assoc["oid"].is_string()) entries.push_back(assoc);  // the first entry lives in the association itself
            for (const Json& item : assoc.value("items", Json::array())) entries.push_back(item);
            for (const Json& item : entries) {
                // A person that cannot be found is treated like one without an email address.
                const Json* person = d.FindObject(item.value("class_name", ""), item.value("oid", ""));
                const std::string email = person ? (*person)["properties"].value("Email", "") : "";
                const std::string display = item.value("display_name", "");
                // People without an address are still reported by display name, so a caller can
                // show who gets no invitation.
                if (email.empty()) withoutEmail.push_back(display);
                else attendees.push_back(Json{{"name", display}, {"email", email}});
            }
        }
        // Both fields are empty strings when no link was stored.
        Json answer{{"display_name", (*t.Object)["display_name"]},
                    {"konferenz_link", stored == d.Konferenz.end() ? "" : stored->second.value("url", "")},
                    {"konferenz_anbieter", stored == d.Konferenz.end() ? "" : stored->second.value("beschriftung", "")}};
        for (const char* app : {"teams", "zoom"})
            answer[app] = d.MeetingApps.contains(app) ? d.MeetingApps[app] : Json(nullptr);
        answer["teams_anfrage"] = Json{{"subject", props.value("Betreff", "")},
                                       {"body", props.value("NotizenRTF", "")},
                                       {"location", props.value("Ort", "")},
                                       {"start", props.value("Beginn", "")},
                                       {"end", props.value("Ende", "")},
                                       {"all_day", props.value("Ganztaegig", false)},
                                       {"invite_attendees", false},
                                       {"attendees", attendees},
                                       {"teilnehmer_ohne_email", withoutEmail}};
        return TFakeReply::Ok(answer);
    });
    // Writing a link keeps it as the appointment's conference and adds it to
    // the notes below what was there (an older link stays readable).
    worker.AddRoute("POST", "objects/{class}/{oid}/konferenz", [](TFakeCall& call, TFakeWorkerData& d) {
        TTarget t = Target(call, d);
        if (!t.Object) return t.Missing;
        const std::string url = Body(call).value("url", "");
        if (url.empty()) return FakeBadRequest("Keine URL angegeben.");
        const std::string caption = Body(call).value("beschriftung", "");
        // Replaces any stored link; only the last one is kept as the conference.
        d.Konferenz[call.Param("oid")] = Json{{"url", url}, {"beschriftung", caption}};
        Json& props = (*t.Object)["properties"];
        std::string notes = props.value("NotizenRTF", "");
        if (!notes.empty()) notes += "\n";
        // Example: notes "Raum 3", caption "Teams" and url u give "Raum 3\nTeams: u". Each post
        // adds another line, even for the same url.
        props["NotizenRTF"] = notes + caption + ": " + url;
        return TFakeReply::Ok(Json{{"display_name", (*t.Object)["display_name"]}, {"konferenz_link", url}, {"geaendert", true}});
    });
    // The worker answers an upload with a status, not with an HTTP error: 13 for
    // an object it cannot find, 14 for a class without a document store, 15 for
    // a file type the host has not registered, 18 when the import fails.
    worker.AddRoute("POST", "objects/{class}/{oid}/files", [](TFakeCall& call, TFakeWorkerData& d) {
        const Json& body = Body(call);
        const std::string name = body.value("fileName", "");
        // A missing name is the only case that answers with an HTTP error.
        if (name.empty()) return FakeBadRequest("fileName fehlt.");
        // All other results are HTTP success carrying a status number and the file name.
        auto status = [&](int code) { return TFakeReply::Ok(Json{{"status", code}, {"datei", name}}); };
        // An unknown class answers 10, before the object is looked up.
        if (!d.HasClass(call.Param("class"))) return status(10);
        Json* object = d.FindObject(call.Param("class"), call.Param("oid"));
        if (!object) return status(13);
        if (d.ClassesWithoutAblage.count(call.Param("class"))) return status(14);
        const std::string ext = ExtensionOf(name);
        // A name without an extension is treated like an unregistered type.
        if (ext.empty() || d.UnregisteredFileTypes.count(ext)) return status(15);
        std::string bytes;
        // Only content that fails strict Base64 decoding answers 18.
        if (!Base64DecodeStrict(body.value("contentBase64", ""), bytes)) return status(18);
        const bool image = IsImageName(name);
        // Stores the decoded size and content under the object's OID, so the document routes list
        // and return the upload.
        d.Documents[call.Param("oid")].push_back(
            Json{{"oid", d.NewOid("Dokument")}, {"art", image ? "Bild" : "Datei"}, {"name", name}, {"datei", name},
                 {"endung", ext}, {"groesse", bytes.size()}, {"erstellt", "2026-01-15"}, {"link", false},
                 {"gesperrt", false}, {"contentBase64", Base64Encode(bytes)}});
        // Success answers 2 for an image name and 1 for any other file.
        return status(image ? 2 : 1);
    });
}

}  // namespace quarvel::fakes
