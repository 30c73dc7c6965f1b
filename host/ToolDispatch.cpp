/*
 * Maps each tool name the assistant can call to a lambda that reads the tool's inputs from the
 * JSON request and runs it. Read tools call the bridge directly, and write tools go through member
 * Tool* methods that ask the user first. Dispatch searches the one static route table by name and
 * reports through `known` whether a route matched. DispatchedToolNames reads the same table, so
 * the dispatched names and the searched names cannot drift apart. Every answer becomes text
 * through ResultText. The aggregation and booking-preview routes also pass a table card to the
 * OnTable listener before they return.
 */
#include "common/JsonWriter.h"
#include "host/KYBridge.h"
#include "host/AssistantTools.h"
#include "host/ResultCards.h"

namespace quarvel {

namespace {

// Passed to SearchObjects as its last argument, after the model's own max_results. It is a fixed
// bound that no tool input can raise.
constexpr int kSearchHardLimit = 500;

}  // namespace

// Every route that touches the bridge goes through here first. Without a bridge, the call fails
// with an EAssistantTools message the user can read, instead of dereferencing a null pointer.
TKYBridge& TAssistantTools::RequireBridge() const {
    if (!FBridge) throw EAssistantTools("Keine Verbindung zu VEXO/Objects vorhanden.");
    return *FBridge;
}

// One row per tool the catalogue offers: the name and what runs it. The table
// is what makes the names countable, so a test can hold it against the catalogue.
const std::vector<TAssistantTools::TToolRoute>& TAssistantTools::Routes() {
    using T = TAssistantTools;
    // A function-local static, built once on the first call. The lambdas take the tools object as
    // a parameter, so one table serves every instance. Dispatch returns on the first matching
    // name, so if a name appeared twice, only the earlier row would ever run.
    static const std::vector<TToolRoute> routes = {
        {"fachwissen", [](T& t, const Json* in) { return t.ToolFachwissen(in); }},
        {"list_classes", [](T& t, const Json*) { return ResultText(t.RequireBridge().ListClasses()); }},
        {"describe_class",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().DescribeClass(InputStr(in, "class_name"), InputStr(in, "search")));
         }},
        {"search_objects",
         [](T& t, const Json* in) {
             // 20 is the fallback when the model sends no max_results.
             return ResultText(t.RequireBridge().SearchObjects(
                 InputStr(in, "class_name"), InputArray(in, "filters"), InputStr(in, "order_by"),
                 InputStr(in, "order_direction"), InputInt(in, "max_results", 20), InputArray(in, "properties"),
                 kSearchHardLimit));
         }},
        {"aggregate_objects",
         [](T& t, const Json* in) {
             // The function falls back to "count" and max_groups to 100 when the model leaves them
             // out.
             Json answer = t.RequireBridge().AggregateObjects(
                 InputStr(in, "class_name"), InputArray(in, "filters"), InputStr(in, "function", "count"),
                 InputStr(in, "property"), InputStr(in, "group_by"), InputInt(in, "max_groups", 100),
                 InputStr(in, "column_by"));
             // Only an object answer that carries "columns" is shown as a cross-table card. The
             // model receives the text result either way.
             if (answer.is_object() && answer.contains("columns")) t.ShowCrossTableCard(in, answer);
             return ResultText(answer);
         }},
        {"get_object",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().GetObject(InputStr(in, "class_name"), InputStr(in, "oid"), nullptr));
         }},
        {"create_object", [](T& t, const Json* in) { return t.ToolCreateObject(in); }},
        {"update_object", [](T& t, const Json* in) { return t.ToolUpdateObject(in); }},
        {"set_association_items", [](T& t, const Json* in) { return t.ToolSetAssociationItems(in); }},
        {"set_verteiler_items", [](T& t, const Json* in) { return t.ToolSetVerteilerItems(in); }},
        {"get_rich_text",
         [](T& t, const Json* in) {
             // Falls back to markdown when no format is given.
             return ResultText(t.RequireBridge().GetRichText(InputStr(in, "class_name"), InputStr(in, "oid"),
                                                             InputStr(in, "field"), InputStr(in, "format", "markdown")));
         }},
        {"set_rich_text", [](T& t, const Json* in) { return t.ToolSetRichText(in); }},
        {"insert_rich_text_image", [](T& t, const Json* in) { return t.ToolInsertRichTextImage(in); }},
        {"delete_object", [](T& t, const Json* in) { return t.ToolDeleteObject(in); }},
        {"list_word_templates",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().ListWordTemplates(InputStr(in, "class_name"), InputStr(in, "oid"),
                                                                   InputStr(in, "search")));
         }},
        {"create_document_from_template", [](T& t, const Json* in) { return t.ToolCreateDocumentFromTemplate(in); }},
        {"list_ablage_documents",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().ListDocuments(InputStr(in, "class_name"), InputStr(in, "oid"),
                                                               InputStr(in, "search"), InputInt(in, "limit", 0)));
         }},
        {"download_document", [](T& t, const Json* in) { return ResultText(t.ToolDownloadDocument(in)); }},
        {"create_teams_meeting", [](T& t, const Json* in) { return ResultText(t.ToolCreateTeamsMeeting(in)); }},
        {"create_zoom_meeting", [](T& t, const Json* in) { return ResultText(t.ToolCreateZoomMeeting(in)); }},
        {"start_conference", [](T& t, const Json* in) { return ResultText(t.ToolStartConference(in)); }},
        {"list_functions",
         [](T& t, const Json* in) { return ResultText(t.RequireBridge().ListFunctions(InputStr(in, "class_name"))); }},
        {"execute_function", [](T& t, const Json* in) { return t.ToolExecuteFunction(in); }},
        {"list_rechenfaelle",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().ListRechenfaelle(InputStr(in, "basis"), InputStr(in, "search")));
         }},
        {"describe_rechenfall",
         [](T& t, const Json* in) { return ResultText(t.RequireBridge().RechenfallInfo(InputStr(in, "rechenfall"))); }},
        {"assign_rechenfall", [](T& t, const Json* in) { return t.ToolAssignRechenfall(in); }},
        {"list_buchungsfaelle",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().ListBuchungsfaelle(InputStr(in, "search"), InputBool(in, "alle", false)));
         }},
        {"list_konten",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().ListKonten(InputStr(in, "search"), InputStr(in, "debitorensystem"),
                                                            InputStr(in, "art")));
         }},
        {"list_offene_posten",
         [](T& t, const Json* in) {
             return ResultText(t.RequireBridge().ListOffenePosten(InputStr(in, "konto"),
                                                                  InputStr(in, "debitorensystem"),
                                                                  InputBool(in, "alle", false)));
         }},
        {"preview_buchung",
         [](T& t, const Json* in) {
             // With no input at all, an empty object goes to the bridge, so the preview always
             // receives a JSON object.
             Json answer = t.RequireBridge().BuchungVorschau(in ? *in : Json::object());
             // Called without checking the answer; ShowBookingCard returns early when there is no
             // listener or no card.
             t.ShowBookingCard(answer);
             return ResultText(answer);
         }},
        {"export_excel", [](T& t, const Json* in) { return ResultText(t.ToolExportExcel(in)); }},
        {"export_html", [](T& t, const Json* in) { return ResultText(t.ToolExport(in, "html")); }},
        {"export_json", [](T& t, const Json* in) { return ResultText(t.ToolExport(in, "json")); }},
        {"export_xml", [](T& t, const Json* in) { return ResultText(t.ToolExport(in, "xml")); }},
        {"export_word", [](T& t, const Json* in) { return ResultText(t.ToolExportWord(in)); }},
        {"attach_file_to_object", [](T& t, const Json* in) { return ResultText(t.ToolAttachFile(in)); }},
    };
    return routes;
}

// Names come back in table order, one per route.
std::vector<std::string> TAssistantTools::DispatchedToolNames() {
    std::vector<std::string> names;
    for (const TToolRoute& route : Routes()) names.emplace_back(route.Name);
    return names;
}

// `known` is set to true before the search and reset to false only when no route matches. If a
// matched tool throws, `known` stays true, so the caller can tell a failing tool from an unknown
// name. An unknown name returns empty text.
std::string TAssistantTools::Dispatch(const std::string& name, const Json* in, bool& known) {
    known = true;
    for (const TToolRoute& route : Routes())
        if (route.Name == name) return route.Run(*this, in);
    known = false;
    return {};
}

// The request parameter is unused. Without a listener, the card is not even built. It is shown
// only when CrossTableCard yields one.
void TAssistantTools::ShowCrossTableCard(const Json*, const Json& answer) {
    if (!OnTable) return;
    if (const auto card = CrossTableCard(answer)) OnTable(this, card->Title, card->Headers, card->Rows);
}

// Same pattern as the cross-table card: no listener means no card is built.
void TAssistantTools::ShowBookingCard(const Json& answer) {
    if (!OnTable) return;
    if (const auto card = BookingPreviewCard(answer)) OnTable(this, card->Title, card->Headers, card->Rows);
}

}  // namespace quarvel
