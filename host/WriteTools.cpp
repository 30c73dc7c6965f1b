/*
 * Implements the write tools. Each one reads its inputs, builds a confirmation question (headline,
 * details and rows of old and new values), asks through ConfirmEx, and calls the bridge to write
 * only when the answer is yes. A refusal returns a sentence for the model rather than an error.
 * Association and Verteiler changes first call the bridge with a preview flag of true, skip the
 * question when nothing would change, and repeat the same call with false to write. The two
 * rich-text tools check for formatted content before they ask. ResultText turns each bridge answer
 * into the text the model receives.
 */
#include <filesystem>
#include <fmt/format.h>

#include "common/JsonRead.h"
#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/reading/Attachment.h"
#include "host/KYBridge.h"
#include "host/WorkerJson.h"
#include "host/AssistantTools.h"

namespace quarvel {

namespace {

// Line break used inside the Details text of the questions.
constexpr const char* kCrLf = "\r\n";
// The function question names at most this many objects and gives the rest as a count.
constexpr int kListedObjects = 20;

// Shared answer for the change tools when the user says no.
constexpr const char* kDeclinedChange = "Der Benutzer hat die Änderung abgelehnt. Nichts wurde gespeichert.";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Scope joins title and class with "|". For example, title "Objekt löschen" and class "Akte" give
// "Objekt löschen|Akte". ToolExecuteFunction appends the function oid, and ToolSetRichText
// rebuilds the scope after it sets its title.
TAssistantConfirmInfo NewInfo(const char* kind, const char* title, std::string_view className) {
    TAssistantConfirmInfo info;
    info.Kind = kind;
    info.Title = title;
    info.Scope = info.Title + "|" + std::string(className);
    return info;
}

// Empty when obj is not an object, when the member is missing, or when the member is JSON null.
std::string MemberText(const Json& obj, const char* name) {
    return obj.is_object() && obj.contains(name) ? JsonValueToText(obj[name]) : std::string();
}

// The worker's preview says whether anything would change; an answer without
// that flag is no preview, and writing on its strength would be a blind write.
bool PreviewChanges(const Json& preview) {
    // find is called only on an object; for anything else, end() stands in, and the check below
    // rejects it.
    const auto it = preview.is_object() ? preview.find("geaendert") : preview.end();
    if (!preview.is_object() || it == preview.end() || !it->is_boolean())
        throw EAssistantTools("Der Worker hat keine Vorschau der Änderung geliefert; es wurde nichts geändert.");
    // True means the write would change the list.
    return it->get<bool>();
}

// The question after a preview: one row from the item lists before and after,
// under the object's and the list's names as the worker gives them.
TAssistantConfirmInfo PreviewInfo(const char* title, const std::string& cls, const std::string& oid,
                                  const Json& preview, const char* listNameMember, const std::string& listNameDefault) {
    // HasOld is set so the question shows both the before and the after lists.
    TAssistantConfirmInfo info = NewInfo("update", title, cls);
    TAssistantConfirmRow row;
    // The row name falls back to the caller's default, such as the raw association name, when the
    // worker sends no display name.
    row.Name = JsonStr(preview, listNameMember, listNameDefault);
    row.OldValue = AssociationItemsText(JsonArrayMember(preview, "vorher"));
    row.NewValue = AssociationItemsText(JsonArrayMember(preview, "nachher"));
    row.HasOld = true;
    // For example, class "Akte", display_name "Müller" and row name "Beteiligte" give: Akte
    // "Müller": Beteiligte ändern. Without a display_name, the oid is shown.
    info.Headline = cls + " " + Quoted(JsonStr(preview, "display_name", oid)) + ": " + row.Name + " ändern";
    info.Rows.push_back(std::move(row));
    return info;
}

// The field's present content; refuses to replace formatted text unless the
// model was told to overwrite it (after asking the user).
Json CurrentRichText(TKYBridge& bridge, const std::string& cls, const std::string& oid, const std::string& field,
                     const std::string& mode, bool overwrite, const char* tool) {
    // Read in the "text" format to show the present content and to get the formatiert, bilder and
    // tabellen members the guard uses.
    Json current = bridge.GetRichText(cls, oid, field, "text");
    // Only replace mode is guarded; append and prepend keep the existing content. The mode is
    // compared without regard to ASCII case. The error tells the model how to retry with
    // overwrite_formatting after asking the user.
    if (SameTextAscii(mode, "replace") && JsonBool(current, "formatiert") && !overwrite)
        throw EAssistantTools(fmt::format(
            "Das Feld \"{}\" enthält formatierten Text (Bilder: {}, Tabellen: {}). Ersetzen würde Formatierung und "
            "Bilder verlieren. Frage den Benutzer, ob der Inhalt ersetzt werden soll, und rufe {} dann "
            "mit overwrite_formatting=true auf - oder verwende mode append bzw. prepend.",
            field, JsonInt(current, "bilder"), JsonInt(current, "tabellen"), tool));
    return current;
}

}  // namespace

// A null bridge answer becomes "{}", so the model still gets an empty JSON object.
std::string TAssistantTools::ResultText(const Json& value) { return value.is_null() ? "{}" : JsonToText(value); }

// The question is built and confirmed before anything is written. The owner fields go to the
// bridge even when they are empty.
std::string TAssistantTools::ToolCreateObject(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const Json* properties = InputObject(in, "properties");
    const Json* associations = InputObject(in, "associations");
    const std::string ownerOid = InputStr(in, "owner_oid");
    const std::string ownerClass = InputStr(in, "owner_class_name");
    const std::string collection = InputStr(in, "collection");
    // The bridge inserts into a collection only with both; a question that
    // showed an owner the write then ignores would mislead the user.
    if (TrimmedView(ownerOid).empty() != TrimmedView(ownerClass).empty())
        throw EAssistantTools("owner_oid und owner_class_name gehören zusammen: entweder beide angeben (mit "
                              "collection) oder keinen. Es wurde nichts angelegt.");

    // The check above ensures that an owner oid, when given, comes with its class.
    TAssistantConfirmInfo info = NewInfo("create", "Objekt anlegen", cls);
    info.Headline = "Neues Objekt der Klasse " + Quoted(cls) + " anlegen";
    info.Details = info.Headline + ":" + kCrLf + ChangeSummary(cls, properties, associations);
    // The owner line appears only when an owner is given. It costs one extra bridge call for the
    // owner's display name.
    if (!TrimmedView(ownerOid).empty()) {
        info.Subline = ownerClass + ": " + bridge.DisplayNameOf(ownerClass, ownerOid) + " (Collection " +
                       Quoted(collection) + ")";
        info.Details += "  " + info.Subline + kCrLf;
    }
    // nullptr because a new object has no present values to show.
    info.Rows = ChangeRows(cls, properties, associations, nullptr);
    if (!ConfirmEx(info)) return "Der Benutzer hat das Anlegen abgelehnt. Nichts wurde gespeichert.";
    return ResultText(bridge.CreateObject(cls, properties, associations, ownerClass, ownerOid, collection));
}

std::string TAssistantTools::ToolUpdateObject(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const Json* properties = InputObject(in, "properties");
    const Json* associations = InputObject(in, "associations");

    TAssistantConfirmInfo info = NewInfo("update", "Objekt ändern", cls);
    info.Headline = cls + " " + Quoted(bridge.DisplayNameOf(cls, oid)) + " ändern";
    info.Details = info.Headline + ":" + kCrLf + ChangeSummary(cls, properties, associations);
    // Stays null when the read fails, and then the rows carry no old values.
    Json current;
    try {
        current = bridge.GetObject(cls, oid, nullptr);
    } catch (const std::exception&) {
        // The question is still asked, only without the present values.
    }
    // A read that returns null is treated like a failed read.
    info.Rows = ChangeRows(cls, properties, associations, current.is_null() ? nullptr : &current);
    if (!ConfirmEx(info)) return kDeclinedChange;
    return ResultText(bridge.UpdateObject(cls, oid, properties, associations));
}

std::string TAssistantTools::ToolSetAssociationItems(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string association = InputStr(in, "association");
    // The mode falls back to replace when missing.
    const std::string mode = InputStr(in, "mode", "replace");
    const Json* oids = InputArray(in, "oids");

    // The preview call, with true as the last argument. PreviewChanges throws if the answer lacks
    // the geaendert flag, so a write never follows an unreadable preview.
    const Json preview = bridge.SetAssociationItems(cls, oid, association, mode, oids, true);
    // When nothing would change, the tool returns the current list to the model without asking the
    // user.
    if (!PreviewChanges(preview))
        return "Keine Änderung nötig: die Zuordnung " + Quoted(association) + " ist bereits so (" +
               AssociationItemsText(JsonArrayMember(preview, "nachher")) + ").";

    TAssistantConfirmInfo info =
        PreviewInfo("Zuordnung ändern", cls, oid, preview, "association_display_name", association);
    // Row 0 always exists, because PreviewInfo pushes exactly one row.
    const TAssistantConfirmRow& row = info.Rows[0];
    // For example: "  Beteiligte: A, B -> A, B, C".
    info.Details = info.Headline + kCrLf + "  " + row.Name + ": " + row.OldValue + " -> " + row.NewValue;
    if (!ConfirmEx(info)) return kDeclinedChange;
    // The same arguments as the preview, with false, so the write performs what the user saw.
    return ResultText(bridge.SetAssociationItems(cls, oid, association, mode, oids, false));
}

std::string TAssistantTools::ToolSetVerteilerItems(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string verteiler = InputStr(in, "verteiler");
    // Unlike associations, the mode falls back to add.
    const std::string mode = InputStr(in, "mode", "add");
    const Json* items = InputArray(in, "items");

    const Json preview = bridge.SetVerteilerItems(cls, oid, verteiler, mode, items, true);
    if (!PreviewChanges(preview))
        return "Keine Änderung nötig: der Verteiler enthält bereits " +
               AssociationItemsText(JsonArrayMember(preview, "nachher")) + ".";

    TAssistantConfirmInfo info =
        PreviewInfo("Verteiler ändern", cls, oid, preview, "verteiler_display_name", "Verteiler");
    // When the preview sets gekuerzt, each value gets its total count appended, for example "A, B
    // (insgesamt 57)".
    if (JsonBool(preview, "gekuerzt")) {
        info.Rows[0].OldValue += " (insgesamt " + MemberText(preview, "anzahl_vorher") + ")";
        info.Rows[0].NewValue += " (insgesamt " + MemberText(preview, "anzahl_nachher") + ")";
    }
    // The details list what is added and what is removed, instead of the before and after lists
    // the row shows.
    info.Details = info.Headline + kCrLf + "  aufnehmen: " +
                   AssociationItemsText(JsonArrayMember(preview, "hinzugefuegt")) + kCrLf + "  entfernen: " +
                   AssociationItemsText(JsonArrayMember(preview, "entfernt"));
    if (!ConfirmEx(info)) return kDeclinedChange;
    return ResultText(bridge.SetVerteilerItems(cls, oid, verteiler, mode, items, false));
}

std::string TAssistantTools::ToolSetRichText(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string field = InputStr(in, "field");
    const std::string content = InputStr(in, "content");
    const std::string format = InputStr(in, "format", "markdown");
    // The bridge sends the mode trimmed and the worker replaces on an empty one,
    // so guard and title read it that way too: a blank or padded "replace" must
    // not slip past the guard, nor an "append" be shown as replacing.
    std::string mode = Trimmed(InputStr(in, "mode", "replace"));
    // A padded " replace " becomes "replace", and a blank mode becomes replace, matching what the
    // worker does.
    if (mode.empty()) mode = "replace";
    const bool overwrite = InputBool(in, "overwrite_formatting", false);

    // Throws before any question when replace would destroy formatting without overwrite.
    const Json current = CurrentRichText(bridge, cls, oid, field, mode, overwrite, "set_rich_text");

    // The title depends on the mode, so Title and Scope are set again on the next two lines. Scope
    // must be rebuilt because NewInfo built it from the empty title.
    TAssistantConfirmInfo info = NewInfo("update", "", cls);
    info.Title = RichTextModeText(mode);
    info.Scope = info.Title + "|" + cls;
    info.Headline = cls + " " + Quoted(JsonStr(current, "display_name", oid)) + ": " + field;
    // Row fields in order: name, the present plain text as the old value, the content sent as the
    // new value, and HasOld.
    TAssistantConfirmRow row{field, ShortText(JsonStr(current, "inhalt")), ShortText(content), true};
    info.Details = info.Title + ": " + info.Headline + kCrLf + row.NewValue;
    info.Rows.push_back(std::move(row));
    if (!ConfirmEx(info)) return kDeclinedChange;
    // overwrite is passed on as well, so the worker receives the same permission the guard
    // checked.
    return ResultText(bridge.SetRichText(cls, oid, field, content, format, mode, overwrite));
}

std::string TAssistantTools::ToolInsertRichTextImage(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string fileName = InputStr(in, "file_name");
    const std::string field = InputStr(in, "field");
    // Read as the bridge sends it (trimmed); a blank mode means the tool's default.
    std::string mode = Trimmed(InputStr(in, "mode", "append"));
    if (mode.empty()) mode = "append";
    const std::string caption = InputStr(in, "caption");
    const int width = InputInt(in, "width", 0);
    const bool overwrite = InputBool(in, "overwrite_formatting", false);

    // Looked up by the file name the model gave.
    const TAttachment* image = FindAttachment(fileName);
    // Falls back only when the request holds exactly one image. Zero images, or two or more, leave
    // image null and lead to the error below. Non-image attachments are skipped.
    if (!image && FAttachments) {
        // The model may miss the name; the one picture of the request is meant then.
        for (const auto& a : *FAttachments) {
            if (a->Kind() != TAttachmentKind::akImage) continue;
            if (image) {
                image = nullptr;
                break;
            }
            image = a.get();
        }
    }
    if (!image)
        throw EAssistantTools(
            fmt::format("Anhang \"{}\" nicht gefunden. Verfügbar: {}", fileName, AttachmentNames()));
    // The extension is lowercased, so "Foto.JPG" passes as ".jpg".
    const std::string ext = AsciiLower(std::filesystem::path(image->Name()).extension().string());
    // Checked before the rich-text read, so a non-image never reaches the bridge.
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif" && ext != ".bmp")
        throw EAssistantTools(fmt::format("\"{}\" ist kein Bild (PNG, JPEG, GIF oder BMP); andere Dateien mit "
                                          "attach_file_to_object in die Ablage legen.",
                                          image->Name()));

    const Json current = CurrentRichText(bridge, cls, oid, field, mode, overwrite, "insert_rich_text_image");
    // Any mode other than prepend or replace is described as appending.
    const std::string placement = SameTextAscii(mode, "prepend")   ? "am Anfang einfügen"
                                  : SameTextAscii(mode, "replace") ? "ersetzt den Inhalt"
                                                                   : "am Ende anhängen";
    const std::string trimmedCaption = Trimmed(caption);
    TAssistantConfirmInfo info = NewInfo("update", "Bild einfügen", cls);
    info.Headline = cls + " " + Quoted(JsonStr(current, "display_name", oid)) + ": " + field;
    // The new value describes the picture instead of its bytes. The caption is trimmed for display
    // only, and the untrimmed caption is what gets sent.
    TAssistantConfirmRow row{field, ShortText(JsonStr(current, "inhalt")),
                             "Bild " + Quoted(image->Name()) + " (" + image->SizeText() + ") " + placement +
                                 (trimmedCaption.empty() ? std::string() : ", Unterschrift " + Quoted(trimmedCaption)),
                             true};
    // info.Title here is "Bild einfügen", set by NewInfo.
    info.Details = info.Title + ": " + info.Headline + kCrLf + row.NewValue;
    info.Rows.push_back(std::move(row));
    if (!ConfirmEx(info)) return "Der Benutzer hat das Einfügen abgelehnt. Nichts wurde gespeichert.";

    // The picture goes as it is on disk now; the file may have changed since it
    // was attached, so its size is checked again before it is read whole.
    std::error_code ec;
    // If the size cannot be read, ec is set, the size check is skipped, and reading proceeds.
    const auto size = std::filesystem::file_size(image->FileName(), ec);
    // The limit is kAttachmentMaxBytes, checked on the file as it is now.
    if (!ec && size > static_cast<std::uintmax_t>(kAttachmentMaxBytes))
        throw EAssistantTools("Das Bild \"" + image->Name() + "\" ist größer als 30 MB und wurde nicht eingefügt.");
    const std::string bytes = ReadFileBytes(image->FileName());
    return ResultText(
        bridge.InsertRichTextImage(cls, oid, field, bytes, image->Name(), mode, caption, width, overwrite));
}

// No rows here; the question is only the headline with a question mark.
std::string TAssistantTools::ToolDeleteObject(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    TAssistantConfirmInfo info = NewInfo("delete", "Objekt löschen", cls);
    info.Headline = cls + " " + Quoted(bridge.DisplayNameOf(cls, oid)) + " unwiderruflich löschen";
    info.Details = info.Headline + "?";
    if (!ConfirmEx(info)) return "Der Benutzer hat das Löschen abgelehnt. Nichts wurde gelöscht.";
    return ResultText(bridge.DeleteObject(cls, oid));
}

std::string TAssistantTools::ToolExecuteFunction(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const Json* oids = InputArray(in, "oids");
    const std::string functionOid = InputStr(in, "function_oid");
    const std::string params = InputStr(in, "params");

    std::string details = "Funktion " + Quoted(bridge.FunctionDisplayName(cls, functionOid)) + " (" + cls +
                          ") ausführen auf ";
    // A null or empty oids array gives "keinen Objekten", and no names are fetched.
    if (!oids || oids->empty()) {
        details += "keinen Objekten";
    } else {
        details += IntToText(static_cast<std::int64_t>(oids->size())) + " Objekt(en):" + kCrLf;
        int listed = 0;
        for (const Json& element : *oids) {
            // The counter is compared before it increments. With 25 oids, the first 20 names are
            // listed and "... und 5 weitere" follows. Each listed name costs one DisplayNameOf
            // call.
            if (listed++ == kListedObjects) break;
            details += "  " + bridge.DisplayNameOf(cls, JsonValueToText(element)) + kCrLf;
        }
        if (oids->size() > kListedObjects)
            details += "  ... und " + IntToText(static_cast<std::int64_t>(oids->size()) - kListedObjects) +
                       " weitere" + kCrLf;
    }
    // Parameters change what the function does, so the user sees them too.
    if (!TrimmedView(params).empty()) {
        // With no objects, the details have no line break yet, so one is added before the
        // parameters.
        if (!EndsWith(details, kCrLf)) details += kCrLf;
        details += "  Parameter: " + ShortText(params) + kCrLf;
    }

    TAssistantConfirmInfo info = NewInfo("function", "Funktion ausführen", cls);
    // The function oid joins the scope, so different functions on the same class get separate
    // scopes.
    info.Scope += "|" + functionOid;
    info.Details = details;
    // The headline is the details up to the first line break, for example: Funktion "X" (Akte)
    // ausführen auf 3 Objekt(en):
    info.Headline = details.substr(0, details.find(kCrLf));
    if (!ConfirmEx(info)) return "Der Benutzer hat die Ausführung abgelehnt.";
    return ResultText(bridge.ExecuteFunction(cls, functionOid, oids, params));
}

std::string TAssistantTools::ToolCreateDocumentFromTemplate(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string templateOid = InputStr(in, "template_oid");

    TAssistantConfirmInfo info = NewInfo("create", "Dokument erstellen", cls);
    TAssistantConfirmRow row;
    row.Name = "Word-Vorlage";
    // Looked up under the class name "WordVorlage".
    row.NewValue = bridge.DisplayNameOf("WordVorlage", templateOid);
    // When the lookup returns the oid itself, without regard to ASCII case, a placeholder is shown
    // instead of the raw id.
    if (SameTextAscii(row.NewValue, templateOid)) row.NewValue = "(gewählte Vorlage)";
    info.Headline = "Dokument für " + cls + " " + Quoted(bridge.DisplayNameOf(cls, oid)) + " erstellen";
    info.Subline = "Das Dokument wird in der Ablage abgelegt.";
    info.Details = info.Headline + kCrLf + "  Vorlage: " + row.NewValue;
    info.Rows.push_back(std::move(row));
    if (!ConfirmEx(info)) return "Der Benutzer hat das Erstellen abgelehnt. Es wurde kein Dokument erstellt.";
    return ResultText(bridge.CreateDocumentFromTemplate(cls, oid, templateOid));
}

std::string TAssistantTools::ToolAssignRechenfall(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string key = InputStr(in, "rechenfall");

    TAssistantConfirmInfo info = NewInfo("update", "Rechenfall zuordnen", cls);
    TAssistantConfirmRow row;
    row.Name = "Rechenfall";
    row.NewValue = bridge.RechenfallDisplayName(key);
    // The old value is filled only when the object read succeeds and has a properties member. A
    // missing RechenfallName gives an empty old value, still marked HasOld.
    try {
        const Json current = bridge.GetObject(cls, oid, nullptr);
        if (const Json* props = JsonObjectMember(current, "properties")) {
            row.OldValue = MemberText(*props, "RechenfallName");
            row.HasOld = true;
        }
    } catch (const std::exception&) {
        // Asked without the present rule.
    }
    info.Headline = cls + " " + Quoted(bridge.DisplayNameOf(cls, oid)) + ": Rechenfall zuordnen";
    // The details show "old -> new" even when the old value is empty.
    info.Details = info.Headline + kCrLf + "  Rechenfall: " + row.OldValue + " -> " + row.NewValue;
    info.Rows.push_back(std::move(row));
    if (!ConfirmEx(info)) return "Der Benutzer hat die Zuordnung abgelehnt. Nichts wurde gespeichert.";
    return ResultText(bridge.AssignRechenfall(cls, oid, key));
}

}  // namespace quarvel
