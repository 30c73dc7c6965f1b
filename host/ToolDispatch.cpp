#include "common/JsonWriter.h"
#include "host/KYBridge.h"
#include "host/AssistantTools.h"
#include "host/ResultCards.h"

namespace quarvel {

namespace {

constexpr int kSearchHardLimit = 500;

}  // namespace

TKYBridge& TAssistantTools::RequireBridge() const {
    if (!FBridge) throw EAssistantTools("Keine Verbindung zu VEXO/Objects vorhanden.");
    return *FBridge;
}

std::string TAssistantTools::Dispatch(const std::string& name, const Json* in, bool& known) {
    known = true;
    if (name == "fachwissen") return ToolFachwissen(in);
    if (name == "list_classes") return ResultText(RequireBridge().ListClasses());
    if (name == "describe_class")
        return ResultText(RequireBridge().DescribeClass(InputStr(in, "class_name"), InputStr(in, "search")));
    if (name == "search_objects")
        return ResultText(RequireBridge().SearchObjects(
            InputStr(in, "class_name"), InputArray(in, "filters"), InputStr(in, "order_by"),
            InputStr(in, "order_direction"), InputInt(in, "max_results", 20), InputArray(in, "properties"),
            kSearchHardLimit));
    if (name == "aggregate_objects") {
        Json answer = RequireBridge().AggregateObjects(
            InputStr(in, "class_name"), InputArray(in, "filters"), InputStr(in, "function", "count"),
            InputStr(in, "property"), InputStr(in, "group_by"), InputInt(in, "max_groups", 100),
            InputStr(in, "column_by"));
        if (answer.is_object() && answer.contains("columns")) ShowCrossTableCard(in, answer);
        return ResultText(answer);
    }
    if (name == "get_object")
        return ResultText(RequireBridge().GetObject(InputStr(in, "class_name"), InputStr(in, "oid"), nullptr));
    if (name == "create_object") return ToolCreateObject(in);
    if (name == "update_object") return ToolUpdateObject(in);
    if (name == "set_association_items") return ToolSetAssociationItems(in);
    if (name == "set_verteiler_items") return ToolSetVerteilerItems(in);
    if (name == "get_rich_text")
        return ResultText(RequireBridge().GetRichText(InputStr(in, "class_name"), InputStr(in, "oid"),
                                                      InputStr(in, "field"), InputStr(in, "format", "markdown")));
    if (name == "set_rich_text") return ToolSetRichText(in);
    if (name == "insert_rich_text_image") return NotYetAvailable(name);
    if (name == "delete_object") return ToolDeleteObject(in);
    if (name == "list_word_templates")
        return ResultText(RequireBridge().ListWordTemplates(InputStr(in, "class_name"), InputStr(in, "oid"),
                                                            InputStr(in, "search")));
    if (name == "create_document_from_template") return ToolCreateDocumentFromTemplate(in);
    if (name == "list_ablage_documents")
        return ResultText(RequireBridge().ListDocuments(InputStr(in, "class_name"), InputStr(in, "oid"),
                                                        InputStr(in, "search"), InputInt(in, "limit", 0)));
    if (name == "download_document" || name == "create_teams_meeting" || name == "create_zoom_meeting" ||
        name == "start_conference")
        return NotYetAvailable(name);
    if (name == "list_functions") return ResultText(RequireBridge().ListFunctions(InputStr(in, "class_name")));
    if (name == "execute_function") return ToolExecuteFunction(in);
    if (name == "list_rechenfaelle")
        return ResultText(RequireBridge().ListRechenfaelle(InputStr(in, "basis"), InputStr(in, "search")));
    if (name == "describe_rechenfall") return ResultText(RequireBridge().RechenfallInfo(InputStr(in, "rechenfall")));
    if (name == "assign_rechenfall") return ToolAssignRechenfall(in);
    if (name == "list_buchungsfaelle")
        return ResultText(RequireBridge().ListBuchungsfaelle(InputStr(in, "search"), InputBool(in, "alle", false)));
    if (name == "list_konten")
        return ResultText(RequireBridge().ListKonten(InputStr(in, "search"), InputStr(in, "debitorensystem"),
                                                     InputStr(in, "art")));
    if (name == "list_offene_posten")
        return ResultText(RequireBridge().ListOffenePosten(InputStr(in, "konto"), InputStr(in, "debitorensystem"),
                                                           InputBool(in, "alle", false)));
    if (name == "preview_buchung") {
        Json answer = RequireBridge().BuchungVorschau(in ? *in : Json::object());
        ShowBookingCard(answer);
        return ResultText(answer);
    }
    if (name == "export_excel") return ResultText(ToolExportExcel(in));
    if (name == "export_html") return ResultText(ToolExport(in, "html"));
    if (name == "export_json") return ResultText(ToolExport(in, "json"));
    if (name == "export_xml") return ResultText(ToolExport(in, "xml"));
    if (name == "export_word") return ResultText(ToolExportWord(in));
    if (name == "attach_file_to_object") return NotYetAvailable(name);
    known = false;
    return {};
}

void TAssistantTools::ShowCrossTableCard(const Json*, const Json& answer) {
    if (!OnTable) return;
    if (const auto card = CrossTableCard(answer)) OnTable(this, card->Title, card->Headers, card->Rows);
}

void TAssistantTools::ShowBookingCard(const Json& answer) {
    if (!OnTable) return;
    if (const auto card = BookingPreviewCard(answer)) OnTable(this, card->Title, card->Headers, card->Rows);
}

}  // namespace quarvel
