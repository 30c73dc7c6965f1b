/*
 * Implements the domain operations of TKYBridge: billing rules, multiple associations,
 * distribution lists, rich text, bookkeeping, Word templates, documents, conference links and file
 * upload. Most methods resolve the class, append a sub-route to ObjectPath, add to the body or
 * query only the optional values that were given, and send the request through GetObjectAnswer or
 * PostObjectAnswer. Write methods log a line built from the answer's fields. Calls not tied to an
 * object call RequireConnection instead. DownloadDocument and UploadFile call client_ directly
 * inside WrapError, and the display-name helpers are noexcept and fall back to their input text.
 */
#include <fmt/format.h>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "host/KYBridge.h"
#include "platform/Base64.h"

namespace quarvel {

namespace {

// Trims the text before URL-encoding it, so every query value built with it is trimmed first.
std::string Enc(std::string_view text) { return TRestClient::EncodeURLPart(Trimmed(text)); }

}  // namespace

Json TKYBridge::ListRechenfaelle(std::string_view basis, std::string_view search) {
    RequireConnection();
    // The basis parameter is always sent, even when blank, while search is added only when it has
    // text.
    std::string url = "rechenfaelle?basis=" + Enc(basis);
    if (!Trimmed(search).empty()) url += "&search=" + Enc(search);
    return GetObjectAnswer(url, "rechenfaelle");
}

Json TKYBridge::RechenfallInfo(std::string_view key) {
    RequireConnection();
    if (Trimmed(key).empty()) throw EKYBridge("Kein Rechenfall angegeben (id, rfid oder Name).");
    // The URL gets the encoded key, but the context text keeps the key as given so error messages
    // show it readably.
    return GetObjectAnswer("rechenfaelle/" + Enc(key), "rechenfaelle/" + std::string(key));
}

std::string TKYBridge::RechenfallDisplayName(std::string_view key) noexcept {
    // The result starts as the key, so any failure below returns the key unchanged. If the worker
    // answers name "X" and rfid "R1", this yields "X (R1)"; without an rfid it yields just the
    // name, with the key passed to WorkerText as its fallback.
    std::string result(key);
    try {
        const Json info = RechenfallInfo(key);
        result = WorkerText(info, "name", key);
        if (const std::string rfid = WorkerText(info, "rfid"); !rfid.empty()) result += " (" + rfid + ")";
    } catch (...) {
        // The key stands in for a rule the worker does not know.
    }
    return result;
}

Json TKYBridge::AssignRechenfall(std::string_view className, std::string_view oid, std::string_view key) {
    const std::string cls = ResolveClass(className);
    // The body carries the trimmed key; the log line is built from the answer's display and rule
    // names, not from the input.
    Json answer = PostObjectAnswer(ObjectPath(cls, oid) + "/rechenfall", Json{{"rechenfall", Trimmed(key)}},
                                   "objects/" + cls + "/rechenfall");
    Log("Rechenfall zugeordnet: " + cls + " \"" + WorkerText(answer, "display_name") + "\" -> " +
        WorkerText(answer, "rechenfall_name"));
    return answer;
}

Json TKYBridge::SetAssociationItems(std::string_view className, std::string_view oid, std::string_view association,
                                    std::string_view mode, const Json* oids, bool preview) {
    const std::string cls = ResolveClass(className);
    // When oids is nullptr an empty array is sent, so the "oids" key is always present in the
    // body.
    Json body{{"association", Trimmed(association)}, {"mode", Trimmed(mode)},
              {"oids", oids ? *oids : Json::array()}};
    if (preview) body["preview"] = true;
    Json answer = PostObjectAnswer(ObjectPath(cls, oid) + "/association-items", body,
                                   "objects/" + cls + "/association-items");
    // Preview calls are not logged; only real changes produce a log line.
    if (!preview)
        Log("Mehrfachassoziation geändert: " + cls + " \"" + WorkerText(answer, "display_name") + "\" " +
            std::string(association) + " (" + WorkerText(answer, "mode") + ")");
    return answer;
}

Json TKYBridge::SetVerteilerItems(std::string_view className, std::string_view oid, std::string_view verteiler,
                                  std::string_view mode, const Json* items, bool preview) {
    const std::string cls = ResolveClass(className);
    Json body = Json::object();
    // The distribution list name is left out of the body when blank, while mode and items are
    // always sent, items as an empty array when not given.
    if (std::string name = Trimmed(verteiler); !name.empty()) body["verteiler"] = name;
    body["mode"] = Trimmed(mode);
    body["items"] = items ? *items : Json::array();
    if (preview) body["preview"] = true;
    Json answer =
        PostObjectAnswer(ObjectPath(cls, oid) + "/verteiler-items", body, "objects/" + cls + "/verteiler-items");
    // Logged only when the answer's "geaendert" flag is true, so a call that changed nothing
    // leaves no log line.
    if (!preview && JsonBool(answer, "geaendert"))
        Log("Verteiler geändert: " + cls + " \"" + WorkerText(answer, "display_name") + "\" (" +
            WorkerText(answer, "mode") + ")");
    return answer;
}

Json TKYBridge::GetRichText(std::string_view className, std::string_view oid, std::string_view field,
                            std::string_view format) {
    const std::string cls = ResolveClass(className);
    // Both field and format always appear in the query, even when blank.
    return GetObjectAnswer(ObjectPath(cls, oid) + "/richtext?field=" + Enc(field) + "&format=" + Enc(format),
                           "objects/" + cls + "/richtext");
}

Json TKYBridge::SetRichText(std::string_view className, std::string_view oid, std::string_view field,
                            std::string_view content, std::string_view format, std::string_view mode,
                            bool overwriteFormatting) {
    const std::string cls = ResolveClass(className);
    // The content is passed verbatim, unlike the other values, which are trimmed.
    Json body{{"field", Trimmed(field)}, {"content", std::string(content)}, {"format", Trimmed(format)},
              {"mode", Trimmed(mode)}};
    if (overwriteFormatting) body["overwrite_formatting"] = true;
    Json answer = PostObjectAnswer(ObjectPath(cls, oid) + "/richtext", body, "objects/" + cls + "/richtext");
    Log("RTF-Feld geschrieben: " + cls + " \"" + WorkerText(answer, "display_name") + "\" " + std::string(field) +
        " (" + WorkerText(answer, "mode") + ")");
    return answer;
}

Json TKYBridge::InsertRichTextImage(std::string_view className, std::string_view oid, std::string_view field,
                                    std::string_view image, std::string_view fileName, std::string_view mode,
                                    std::string_view caption, int width, bool overwriteFormatting) {
    const std::string cls = ResolveClass(className);
    // Only the last path component is sent; "dir/a.png" becomes "a.png".
    const std::string namePart = std::filesystem::path(std::string(fileName)).filename().string();
    // The raw image bytes are sent Base64-encoded in the JSON body.
    Json body{{"field", Trimmed(field)}, {"file_name", namePart}, {"content_base64", Base64Encode(image)},
              {"mode", Trimmed(mode)}};
    if (std::string text = Trimmed(caption); !text.empty()) body["caption"] = text;
    // The width is sent only when positive; zero or a negative value leaves the size to the
    // worker.
    if (width > 0) body["width"] = width;
    if (overwriteFormatting) body["overwrite_formatting"] = true;
    Json answer =
        PostObjectAnswer(ObjectPath(cls, oid) + "/richtext/image", body, "objects/" + cls + "/richtext/image");
    Log("Bild in RTF-Feld eingefügt: " + cls + " \"" + WorkerText(answer, "display_name") + "\" " +
        std::string(field) + " (" + namePart + ")");
    return answer;
}

Json TKYBridge::ListBuchungsfaelle(std::string_view search, bool all) {
    RequireConnection();
    // Search is always in the query, even when empty, unlike ListKonten, which rejects a blank
    // search.
    std::string url = "buchen/buchungsfaelle?search=" + Enc(search);
    if (all) url += "&alle=1";
    return GetObjectAnswer(url, "buchen/buchungsfaelle");
}

Json TKYBridge::ListKonten(std::string_view search, std::string_view debtorSystem, std::string_view kind) {
    RequireConnection();
    if (Trimmed(search).empty())
        throw EKYBridge("Für list_konten einen Suchtext angeben (Kontonummer, Anfang der Nummer oder Inhaber).");
    std::string url = "buchen/konten?search=" + Enc(search);
    if (!Trimmed(debtorSystem).empty()) url += "&debitorensystem=" + Enc(debtorSystem);
    if (!Trimmed(kind).empty()) url += "&art=" + Enc(kind);
    return GetObjectAnswer(url, "buchen/konten");
}

Json TKYBridge::ListOffenePosten(std::string_view account, std::string_view debtorSystem, bool all) {
    RequireConnection();
    if (Trimmed(account).empty())
        throw EKYBridge("Für list_offene_posten das Konto angeben (Kontonummer oder Inhaber).");
    std::string url = "buchen/offene-posten?konto=" + Enc(account);
    if (!Trimmed(debtorSystem).empty()) url += "&debitorensystem=" + Enc(debtorSystem);
    if (all) url += "&alle=1";
    return GetObjectAnswer(url, "buchen/offene-posten");
}

Json TKYBridge::BuchungVorschau(const Json& body) {
    RequireConnection();
    // The body is passed through unchanged; the caller builds it.
    Json answer = PostObjectAnswer("buchen/vorschau", body, "buchen/vorschau");
    Log(std::string("Buchungsvorschau: buchbar=") + (JsonBool(answer, "buchbar") ? "True" : "False"));
    return answer;
}

Json TKYBridge::ListWordTemplates(std::string_view className, std::string_view oid, std::string_view search) {
    const std::string cls = ResolveClass(className);
    std::string url = ObjectPath(cls, oid) + "/wordtemplates";
    if (!Trimmed(search).empty()) url += "?search=" + Enc(search);
    return GetObjectAnswer(url, "objects/" + cls + "/wordtemplates");
}

Json TKYBridge::CreateDocumentFromTemplate(std::string_view className, std::string_view oid,
                                           std::string_view templateOid) {
    const std::string cls = ResolveClass(className);
    // The blank check comes before CheckOID so the caller gets a message that points to
    // list_word_templates; ResolveClass has already run at this point.
    if (Trimmed(templateOid).empty())
        throw EKYBridge("Für create_document_from_template muss eine template_oid angegeben werden "
                        "(siehe list_word_templates).");
    const std::string path = ObjectPath(cls, oid) + "/documents";
    Json answer = PostObjectAnswer(path, Json{{"template_oid", CheckOID(templateOid)}}, "objects/" + cls + "/documents");
    Log("Dokument erstellt: " + cls + " \"" + WorkerText(answer, "display_name") + "\" <- Vorlage \"" +
        WorkerText(answer, "template_name") + "\"");
    return answer;
}

Json TKYBridge::ListDocuments(std::string_view className, std::string_view oid, std::string_view search, int limit) {
    const std::string cls = ResolveClass(className);
    std::string url = ObjectPath(cls, oid) + "/documents";
    const bool hasSearch = !Trimmed(search).empty();
    if (hasSearch) url += "?search=" + Enc(search);
    // The separator depends on whether a search was added. Search "x" with limit 20 gives
    // "?search=x&limit=20"; no search with limit 20 gives "?limit=20". A limit of 0 or less adds
    // nothing.
    if (limit > 0) url += (hasSearch ? "&limit=" : "?limit=") + std::to_string(limit);
    return GetObjectAnswer(url, "objects/" + cls + "/documents");
}

Json TKYBridge::DownloadDocument(std::string_view className, std::string_view oid, std::string_view documentOid,
                                 std::string& content) {
    // Cleared first, so content is empty on every path that throws.
    content.clear();
    const std::string cls = ResolveClass(className);
    if (Trimmed(documentOid).empty())
        throw EKYBridge("Für download_document muss eine document_oid angegeben werden (siehe list_ablage_documents).");
    // The document OID is checked and then URL-encoded as a path segment.
    const std::string path = ObjectPath(cls, oid) + "/documents/" + TRestClient::EncodeURLPart(CheckOID(documentOid));
    Json answer = WrapError([&] {
        // Calls the client directly so it can pass the document answer size limit; WrapError turns
        // client errors into EKYBridge.
        return ExpectObject(client_.Get(path, TRestClient::kMaxDocumentAnswerBytes), "objects/" + cls + "/documents");
    });
    const std::string encoded = WorkerText(answer, "contentBase64");
    std::string bytes;
    // A damaged payload must never be saved as if it were the document.
    if (!Base64DecodeStrict(encoded, bytes))
        throw EKYBridge("Das Dokument \"" + WorkerText(answer, "datei") +
                        "\" kam beschädigt vom Worker (ungültiges Base64) und wurde nicht übernommen.");
    // The Base64 text is removed so the returned answer does not carry the document a second time
    // beside content.
    answer.erase("contentBase64");
    // Content is set only after a strict decode has succeeded.
    content = std::move(bytes);
    Log("Dokument geladen: " + WorkerText(answer, "datei") + " (" + std::to_string(content.size()) + " Bytes)");
    return answer;
}

Json TKYBridge::TerminKonferenz(std::string_view className, std::string_view oid) {
    const std::string cls = ResolveClass(className);
    return GetObjectAnswer(ObjectPath(cls, oid) + "/konferenz", "objects/" + cls + "/konferenz");
}

Json TKYBridge::TerminKonferenzlinkEintragen(std::string_view className, std::string_view oid, std::string_view url,
                                             std::string_view caption) {
    const std::string cls = ResolveClass(className);
    // The URL is trimmed, while the caption is sent as given.
    return PostObjectAnswer(ObjectPath(cls, oid) + "/konferenz",
                            Json{{"url", Trimmed(url)}, {"beschriftung", std::string(caption)}},
                            "objects/" + cls + "/konferenz");
}

int TKYBridge::UploadFile(std::string_view className, std::string_view oid, const std::filesystem::path& folder,
                          const std::filesystem::path& fileName) {
    const std::string cls = ResolveClass(className);
    std::filesystem::path path = fileName;
    // The folder is joined only when it is non-blank and fileName has no directory part. Folder
    // "in" and "a.pdf" give "in/a.pdf"; "x/a.pdf" is used as is.
    if (!Trimmed(folder.string()).empty() && !fileName.has_parent_path()) path = folder / fileName;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; a directory, a
    // missing path or a failed check all return 12.
    if (!std::filesystem::is_regular_file(path, ec)) return 12;
    const int status = WrapError([&] {
        const Json answer = client_.UploadFile(cls, CheckOID(oid), path);
        // An answer without a "status" counts as 1.
        return JsonInt(answer, "status", 1);
    });
    // Any status other than 1 or 2 throws, naming only the file part of the path.
    if (status != 1 && status != 2)
        throw EKYBridge(fmt::format("Die Datei \"{}\" konnte nicht abgelegt werden (Status {}).",
                                    path.filename().string(), status));
    return status;
}

std::string TKYBridge::AssociationTargetDisplayName(std::string_view className, std::string_view associationName,
                                                    const Json* value) noexcept {
    try {
        // A null pointer, JSON null or an empty array all read "(keine)".
        if (!value || value->is_null()) return "(keine)";
        if (value->is_array()) {
            if (value->empty()) return "(keine)";
            std::string text;
            // Each element is named recursively and the names are joined with "; ", so [a, b]
            // becomes "A; B".
            for (const Json& element : *value) {
                const std::string part = AssociationTargetDisplayName(className, associationName, &element);
                if (!text.empty()) text += "; ";
                text += part;
            }
            return text;
        }
        // The value's own text is the fallback if no display name is found.
        std::string result = JsonValueToText(value);
        try {
            std::string oid, target;
            // An object supplies its own "oid" and "class_name"; any other value is taken as the
            // OID itself.
            if (value->is_object()) {
                oid = JsonValueToText(value->contains("oid") ? &(*value)["oid"] : nullptr);
                target = JsonValueToText(value->contains("class_name") ? &(*value)["class_name"] : nullptr);
            } else {
                oid = result;
            }
            // Without a class in the value, the association's target class is looked up in the
            // model cache under the resolved class.
            if (target.empty()) model_.FindAssociation(ResolveClass(className), associationName, target);
            // The display name is fetched only when both a target class and an OID are known.
            if (!target.empty() && !oid.empty()) result = DisplayNameOf(target, oid);
        } catch (...) {
            // The value's own text is shown when its target cannot be named.
        }
        return result;
    } catch (...) {
        // Any failure outside the inner block yields an empty string, which the noexcept
        // declaration requires.
        return {};
    }
}

}  // namespace quarvel
