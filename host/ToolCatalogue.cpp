/*
 * Builds the JSON catalogue of tools the assistant can call: one definition per tool, each with a
 * name, a German description and a parameter schema. Small helpers in the anonymous namespace wrap
 * the schema builders for the common value kinds and for shapes used more than once (filter
 * conditions, row lists, the pivot block). QuerySchema and ExportSchema build parameter blocks
 * that several tools embed. ToolDefinitions is the entry point, and the array order follows the
 * order of the push_back calls. The only state it reads is the count of FFachwissen, so the
 * catalogue differs between calls only in whether fachwissen is listed.
 */
#include <string>

#include "host/ToolSchema.h"
#include "host/AssistantTools.h"

namespace quarvel {

namespace {

// Shorthands for a single schema property of one JSON type; the description becomes the text the
// model reads for that parameter.
Json Str(std::string_view description) { return JsonSchemaProp("string", description); }
Json Int(std::string_view description) { return JsonSchemaProp("integer", description); }
Json Num(std::string_view description) { return JsonSchemaProp("number", description); }
Json Bool(std::string_view description) { return JsonSchemaProp("boolean", description); }
// Array of strings; itemWord is used as the description of each element, for example "OID" or
// "Feld".
Json StrList(std::string_view description, std::string_view itemWord) {
    // The element schema is built by Str, so every element is typed as a string.
    return JsonSchemaArray(description, Str(itemWord));
}

// The default description points the model to list_classes as the source of valid names. Tools
// that need more specific wording pass their own text instead.
Json ClassName(std::string_view description = "Klassenname, wie ihn list_classes liefert.") {
    return Str(description);
}
// The default text names search_objects as the source of OIDs. delete_object and the meeting tools
// override it with a shorter or more specific text.
Json Oid(std::string_view description = "OID des Objekts, wie sie search_objects liefert.") {
    return Str(description);
}

// Schema of one filter condition, shared by search_objects, the export queries and
// aggregate_objects. Only property and operator are passed as required; value is left optional
// because the Empty and NotEmpty operators take no value.
Json FilterItem(bool aggregate) {
    // Built as a std::string, not a literal, so the aggregate variant can append its extra
    // sentence before the schema is made.
    std::string property =
        "Feldname, case-sensitiv wie in describe_class. Pfade über Assoziationen sind erlaubt, z.B. "
        "\"Kurstyp.Kuerzel\" (die Assoziation heißt wie ihre Zielklasse).";
    // Only aggregate_objects passes true, through Filters(true, ...). There the model may also
    // filter on an association name with an OID, which it may not do in search_objects or in
    // queries.
    if (aggregate) property += " Auch ein Assoziationsname mit einer OID als Wert ist erlaubt.";
    // The operator list and the Between format ("von,bis") live only in this description text. A
    // new operator supported by the executor must also be added here, or the model will not use
    // it.
    return JsonSchemaObject(
        {{"property", Str(property)},
         {"operator", Str("Vergleich: Equal, NotEqual, Greater, GreaterEqual, Smaller, SmallerEqual, Contains, "
                          "ContainsNot, StartsWith, In, NotIn, Between (Bereich einschließlich beider Grenzen, "
                          "Wert \"von,bis\", z.B. zwei ISO-Daten), Empty, NotEmpty.")},
         {"value", Str("Vergleichswert; Datum als JJJJ-MM-TT, Boolean als true/false; entfällt bei Empty und "
                       "NotEmpty.")},
         {"and_or", Str("Verknüpfung mit der vorigen Bedingung: \"AND\" (Standard) oder \"OR\".")}},
        {"property", "operator"});
}

// Array of FilterItem conditions. The and_or member of each item links it to the condition before
// it, so the order of the array matters.
Json Filters(bool aggregate, std::string_view description) {
    return JsonSchemaArray(description, FilterItem(aggregate));
}

// A list of rows, each typed only as "array" with no element schema. The cells may therefore be
// text, numbers, booleans or date strings, as the export descriptions allow.
Json RowsSchema(std::string_view description) {
    return JsonSchemaArray(description, JsonSchemaProp("array", "Zeile"));
}

// Pivot options, added only to the .xlsx export schema. rows is the only required member; an empty
// values list means record counts, and function defaults to count.
Json PivotSchema() {
    return JsonSchemaObject(
        {{"rows", StrList("Zeilenfelder: Spaltenüberschriften der Tabelle bzw. Eigenschaftsnamen aus properties.",
                          "Feld")},
         {"columns", StrList("Optional: Spaltenfelder (zweite Dimension).", "Feld")},
         {"values", StrList("Wertfelder; für sum/avg/min/max numerisch. Leer bedeutet Anzahl der Datensätze.",
                            "Feld")},
         {"function", Str("Verdichtung: \"count\" (Standard), \"sum\", \"avg\", \"min\" oder \"max\".")},
         {"chart", Bool("Zusätzlich ein Säulendiagramm neben der Pivot-Tabelle (Standard false).")},
         {"sheet_name", Str("Name des Pivot-Blatts (Standard \"Pivot\").")}},
        {"rows"});
}

// Definition of the fachwissen lookup tool. Its description tells the model to search first and
// then read a section. Kapitel and abschnitt are meant to be taken from search hits, and read
// without abschnitt returns the chapter overview. No member is passed as required, because command
// defaults to search.
Json FachwissenTool() {
    return ToolDefinition(
        "fachwissen",
        "Schlägt im Fachwissen über VEXO/Objects nach: wie Abläufe funktionieren, welche Regeln und Prüfungen "
        "gelten, was Fehlermeldungen bedeuten und wie man sie behebt, was Felder bedeuten. Liefert Text, keine "
        "Daten aus der Datenbank. Erst search, dann read des passenden Abschnitts.",
        JsonSchemaObject(
            {{"command", Str("\"search\" (Standard): Abschnitte zu Stichworten finden; \"read\": einen Abschnitt "
                             "vollständig lesen (kapitel und abschnitt), ohne abschnitt Überblick und "
                             "Abschnittsliste des Kapitels; \"list\": alle Kapitel mit ihren Abschnitten.")},
             {"query", Str("Nur search: Stichworte oder der Text einer Fehlermeldung.")},
             {"kapitel", Str("Nur read: Kapitel-Id aus einem Suchtreffer, z.B. \"fakturierung-rechnungslauf\".")},
             {"abschnitt", Str("Nur read: Abschnittsüberschrift aus einem Suchtreffer.")},
             {"max_results", Int("Nur search: Anzahl der Treffer (Standard 5).")}}));
}

}  // namespace

// Parameter block for reading objects directly: a class, filters, sort, extra property columns and
// limits. It is embedded both as the query member of every table export and as a table block in
// export_word. Only class_name is passed as required, and filters use the non-aggregate form.
Json TAssistantTools::QuerySchema() {
    return JsonSchemaObject(
        {{"class_name", Str("Klasse, deren Objekte exportiert werden.")},
         {"filters", Filters(false, "Filterbedingungen wie bei search_objects.")},
         {"order_by", Str("Optional: Eigenschaft, nach der sortiert wird.")},
         {"order_direction", Str("\"asc\" (Standard) oder \"desc\".")},
         {"properties", StrList("Eigenschaftsnamen: die Spalten zusätzlich zur Bezeichnung des Objekts. Namen "
                                "vorher mit describe_class prüfen.",
                                "Eigenschaftsname")},
         {"max_results", Int("Maximale Zeilenzahl (Standard 10000).")},
         {"include_oid", Bool("OID als letzte Spalte ausgeben (Standard false).")}},
        {"class_name"});
}

// Shared parameter schema of the four table exports. It builds members in a fixed order and adds
// format-specific members before open, so open is always the last member. For ".xlsx" the members
// are title, file_name, query, columns, rows, tables, pivot and open, eight in all. The other
// extensions get seven, without pivot. No member list of required names is passed.
Json TAssistantTools::ExportSchema(std::string_view extension, std::string_view titleDescription) {
    // The extension is spliced into the file_name text. For ".html" it reads "(Erweiterung .html
    // wird ergänzt)". The descriptions state that columns and rows apply only when query is
    // absent.
    TSchemaMembers members{
        {"title", Str(titleDescription)},
        {"file_name", Str("Optional: Dateiname ohne Pfad (Erweiterung " + std::string(extension) + " wird ergänzt).")},
        {"query", QuerySchema()},
        {"columns", StrList("Spaltenüberschriften; nur ohne query.", "Spaltenname")},
        {"rows", RowsSchema("Zeilen; Werte als Text, Zahl, true/false oder Datum JJJJ-MM-TT in Spaltenreihenfolge; "
                            "nur ohne query.")},
        {"tables", JsonSchemaArray("Mehrere Tabellen, jede {name, query} oder {name, columns, rows}.",
                                   JsonSchemaOpenObject("Tabellendefinition"))},
    };
    // Pivot tables exist only for the spreadsheet export. The comparison is exact, so ".XLSX" or
    // "xlsx" would not get a pivot member.
    if (extension == ".xlsx") members.emplace_back("pivot", PivotSchema());
    // Appended after the optional pivot member so its position stays last whatever the extension.
    members.emplace_back("open", Bool("Datei nach dem Schreiben öffnen (Standard true)."));
    return JsonSchemaObject(members);
}

// Returns the complete tool array sent with requests. Tools are grouped roughly by purpose: the
// data model and search, object changes, rich text, functions, documents, meetings, accounting and
// exports. Many descriptions tell the model which tool to call first or instead, so these texts
// steer the order of tool calls.
Json TAssistantTools::ToolDefinitions() {
    // Starts as an empty JSON array, so the result is an array even if nothing were pushed.
    Json tools = Json::array();
    // fachwissen is offered only when FFachwissen holds at least one entry. With a count of zero
    // the tool is omitted, and the array then starts with list_classes.
    if (FFachwissen->Count() > 0) tools.push_back(FachwissenTool());

    // Takes an empty parameter object, so the tool is called without arguments.
    tools.push_back(ToolDefinition(
        "list_classes",
        "Liefert die Namen aller Datenobjekt-Klassen des VEXO/Objects-Datenmodells (z.B. \"Kurs\", \"Kurstyp\", "
        "\"Standort\", \"Teilnehmer\", \"Anmeldung\"). Zuerst aufrufen, wenn unklar ist, wie eine Klasse heißt.",
        JsonSchemaObject({})));

    // The optional search member narrows the result by name fragment, which the description
    // recommends for classes with hundreds of fields. Only class_name is passed as required.
    tools.push_back(ToolDefinition(
        "describe_class",
        "Beschreibt eine Klasse vollständig: properties (je Feldname display_name, kind wie "
        "string/integer/float/date/time/boolean, read_only, calculated, system, category und list_values bei "
        "Auswahlfeldern), associations (name = Zielklasse, target_class, read_only, is_set), collections (name, "
        "item_class) und functions (Fachfunktionen mit oid und name). Vor dem Anlegen, Ändern oder Filtern "
        "aufrufen, um Feldnamen, erlaubte Werte und Schreibbarkeit zu kennen.",
        JsonSchemaObject({{"class_name", ClassName()},
                          {"search", Str("Optional: nur Felder, Assoziationen und Collections, deren Name diesen "
                                         "Text enthält. Für große Klassen gedacht (\"Kurs\" hat über 300 "
                                         "Felder).")}},
                         {"class_name"})));

    // max_results is documented with a default of 20 and a cap of 500. Both limits are enforced
    // only where the tool is executed, not by this schema, which types it as a plain integer.
    tools.push_back(ToolDefinition(
        "search_objects",
        "Sucht Objekte einer Klasse über den diZoruVezize. Liefert total_count und je Treffer class_name, oid (die "
        "44-stellige OID) und display_name sowie die angeforderten Felder (Pfade wie \"Kurstyp.Titel\" erlaubt). "
        "Teilstringsuche mit Contains.",
        JsonSchemaObject(
            {{"class_name", ClassName("Klasse, in der gesucht wird.")},
             {"filters", Filters(false, "Filterbedingungen; ohne Filter werden die ersten Objekte der Klasse "
                                        "geliefert.")},
             {"order_by", Str("Optional: Sortiereigenschaft.")},
             {"order_direction", Str("\"asc\" (Standard) oder \"desc\".")},
             {"max_results", Int("Maximale Trefferzahl (Standard 20, höchstens 500).")},
             {"properties", StrList("Eigenschaften, die je Treffer zusätzlich zu OID und Bezeichnung geliefert "
                                    "werden.",
                                    "Eigenschaftsname")}},
            {"class_name"})));

    // The description pushes the model toward this tool for counts and sums instead of
    // search_objects. The result shapes it lists (groups, or a cross table when column_by is
    // given) must match what the executor returns, because the model relies on them. Filters here
    // are the aggregate variant.
    tools.push_back(ToolDefinition(
        "aggregate_objects",
        "Auswertung direkt in der Datenbank: zählt Objekte, bildet Summe, Durchschnitt, Minimum oder Maximum eines "
        "Feldes, optional gruppiert nach einem Feld oder einer Assoziation. IMMER verwenden für Fragen wie "
        "\"wie viele\", nach einer Summe oder nach Zahlen je Standort, Kurstyp oder Status, statt search_objects "
        "mit vielen Treffern - es ist auch bei großen Datenmengen schnell. Liefert total_count, value oder groups "
        "[{group, value, count, oid}], group_count und truncated. Mit column_by entsteht eine Kreuztabelle "
        "(columns, rows [{group, values[], total}], column_totals), die dem Benutzer automatisch als Karte "
        "angezeigt wird.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"filters", Filters(true, "Optional: Filterbedingungen wie bei search_objects.")},
             {"function", Str("\"count\" (Standard), \"sum\", \"avg\", \"min\" oder \"max\".")},
             {"property", Str("Ausgewertetes Feld; für sum/avg ein Zahlenfeld, bei count optional.")},
             {"group_by", Str("Optional: Feld, Pfad oder Assoziationsname zum Gruppieren; Gruppen einer "
                              "Assoziation erscheinen mit der Bezeichnung des Zielobjekts.")},
             {"column_by", Str("Optional, nur zusammen mit group_by: zweite Dimension als Spalten einer "
                               "Kreuztabelle, die dann groups ersetzt.")},
             {"max_groups", Int("Maximale Zahl der Gruppen bzw. Zellen einer Kreuztabelle (Standard 100, höchstens "
                                "1000).")}},
            {"class_name"})));

    // Both class_name and oid are required, which is the pair most object-level tools below also
    // require.
    tools.push_back(ToolDefinition(
        "get_object", "Liefert alle Eigenschaften, Assoziationen und Collection-Namen eines Objekts.",
        JsonSchemaObject({{"class_name", ClassName()}, {"oid", Oid()}}, {"class_name", "oid"})));

    // properties and associations are open objects keyed by field or association name, so their
    // keys are not checked by the schema. The three owner members are each optional, and their
    // description implies they are used together to insert the new object into a collection.
    tools.push_back(ToolDefinition(
        "create_object",
        "Legt ein Objekt an, setzt Eigenschaften und Assoziationen in einem Schritt und liefert OID und "
        "Bezeichnung. Der Benutzer bestätigt die Anlage in der Anwendung.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"properties", JsonSchemaOpenObject("{\"Feldname\": Wert}; Datum als JJJJ-MM-TT, Boolean als "
                                                 "true/false. Nur einfache Felder, keine OID_*-Felder.")},
             {"associations",
              JsonSchemaOpenObject("Assoziationsname -> Ziel-OID oder Objekt {class_name, oid}. Der "
                                   "Assoziationsname ist die Zielklasse, wie describe_class sie nennt. Ziel-OIDs "
                                   "immer zuerst mit search_objects ermitteln. Eine polymorphe Assoziation "
                                   "(\"Kontext\") immer mit ihrer Zielklasse.")},
             {"owner_class_name", Str("Optional: Klasse des Besitzerobjekts, in dessen Collection das neue Objekt "
                                      "eingefügt wird.")},
             {"owner_oid", Str("Optional: OID des Besitzerobjekts.")},
             {"collection", Str("Optional: Name der Collection des Besitzers (aus describe_class).")}},
            {"class_name"})));

    // null in properties clears a value, and null in associations removes the link. For a set
    // association a single OID sets only the main entry, and the description sends the full change
    // to set_association_items.
    tools.push_back(ToolDefinition(
        "update_object",
        "Ändert Felder und/oder Assoziationen eines bestehenden Objekts. OID-Felder von Assoziationen (OID_..., "
        "SETOID_...) nie unter properties schreiben, sondern über associations bzw. set_association_items. Der "
        "Benutzer bestätigt die Änderung.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"oid", Oid()},
             {"properties", JsonSchemaOpenObject("{\"Feldname\": Wert}; null leert einen Wert.")},
             {"associations",
              JsonSchemaOpenObject("{\"Zielklasse\": \"OID\"}; null entfernt die Zuordnung. Bei einer "
                                   "Mehrfachassoziation (is_set) setzt eine einzelne OID nur den Haupteintrag; die "
                                   "ganze Zuordnung ändert set_association_items. Polymorph (\"Kontext\") als "
                                   "Objekt mit class_name und oid.")}},
            {"class_name", "oid"})));

    // mode defaults to replace, where the first OID in oids becomes the main entry and an empty
    // list removes all. oids is required even for the main mode, which expects exactly one OID.
    tools.push_back(ToolDefinition(
        "set_association_items",
        "Ändert eine Mehrfachassoziation (is_set, z.B. die Anwender eines Termins oder einer Aufgabe, die Dozenten "
        "eines Kurses) wie das Formular von VEXO/Objects: ein Haupteintrag plus bis zu max_weitere weitere "
        "Einträge. get_object zeigt die Zuordnung unter associations (oid/display_name = Haupteintrag, items = die "
        "weiteren). Der Benutzer bestätigt die Änderung.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"oid", Oid()},
             {"association", Str("Name der Assoziation aus describe_class, z.B. \"Anwender\".")},
             {"mode", Str("\"replace\" (Standard): oids ist die vollständige neue Zuordnung, der erste Eintrag wird "
                          "Haupteintrag, eine leere Liste entfernt alle; \"add\": zusätzlich zuordnen; \"remove\": "
                          "entfernen (geht der Haupteintrag, rückt der erste weitere nach); \"main\": die eine OID "
                          "in oids wird Haupteintrag, der bisherige bleibt als weiterer Eintrag.")},
             {"oids", StrList("OIDs aus search_objects.", "OID")}},
            {"class_name", "oid", "association", "oids"})));

    // Each item needs both class_name and oid, because one distribution list holds objects of
    // several classes. Unlike set_association_items, mode defaults to add here.
    tools.push_back(ToolDefinition(
        "set_verteiler_items",
        "Ändert die über den Verteiler eines Objekts zugeordneten Objekte (z.B. Teilnehmer oder Empfänger eines "
        "Termins, einer Aufgabe oder eines Kurses; in VEXO/Objects die Funktion \"Teilnehmer zuordnen\"). Nur "
        "Objekte mit Kontaktdaten (Personen, Firmen, Teilnehmer, Mitarbeiter), keine Dubletten. get_object zeigt "
        "sie unter associations beim Eintrag mit verteiler: true (items, anzahl). Nicht für die Anwender eines "
        "Termins - das ist die Mehrfachassoziation \"Anwender\". Der Benutzer bestätigt die Änderung.",
        JsonSchemaObject(
            {{"class_name", ClassName("Klasse mit eigenem Verteiler oder \"Verteiler\" selbst.")},
             {"oid", Oid()},
             {"verteiler", Str("Optional: Name der Verteiler-Assoziation, nur wenn die Klasse mehrere hat.")},
             {"mode", Str("\"add\" (Standard), \"remove\" oder \"replace\": items ist die vollständige neue Liste, "
                          "eine leere Liste entfernt alle.")},
             {"items", JsonSchemaArray("Zielobjekte; beide Angaben nötig, weil ein Verteiler Objekte "
                                       "verschiedener Klassen aufnimmt.",
                                       JsonSchemaObject({{"class_name", Str("Klasse des Ziels, z.B. \"Person\", "
                                                                            "\"Firma\", \"Teilnehmer\".")},
                                                         {"oid", Str("OID des Ziels.")}},
                                                        {"class_name", "oid"}))}},
            {"class_name", "oid", "items"})));

    // format defaults to markdown. The description warns that get_object returns such fields only
    // as plain text, which is why this separate reader exists.
    tools.push_back(ToolDefinition(
        "get_rich_text",
        "Liest ein formatiertes Textfeld (RTF-Feld) mit seiner Formatierung als Markdown, HTML oder Text und "
        "meldet bilder, tabellen und formatiert. Bilder erscheinen als Platzhalter \"[Bild ...]\". get_object "
        "liefert solche Felder nur als reinen Text.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"oid", Oid()},
             {"field", Str("RTF-Feld, in describe_class mit extended_kind rtf markiert, z.B. \"BeschreibungRTF\" "
                           "oder \"NotizenRTF\".")},
             {"format", Str("\"markdown\" (Standard, zeigt Überschriften, Listen und Tabellen), \"html\" oder "
                            "\"text\".")}},
            {"class_name", "oid", "field"})));

    // The overwrite_formatting flag is documented as needed for replace on a field that already
    // has formatting, images or tables. The description ties it to explicit consent from the user.
    tools.push_back(ToolDefinition(
        "set_rich_text",
        "Schreibt formatierten Text in ein RTF-Feld, als Markdown oder HTML formatiert wie im Formulareditor von "
        "VEXO/Objects. Für RTF-Felder statt update_object verwenden. Der Benutzer bestätigt die Änderung.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"oid", Oid()},
             {"field", Str("RTF-Feld, z.B. \"BeschreibungRTF\" oder \"NotizenRTF\".")},
             {"content", Str("Inhalt im angegebenen Format.")},
             {"format", Str("\"markdown\" (Standard: Überschriften, fett/kursiv, Listen, Tabellen, Links), \"html\" "
                            "für Farben, Schriftgrößen und komplexe Tabellen, oder \"text\".")},
             {"mode", Str("\"replace\" (Standard), \"append\" am Ende, \"prepend\" am Anfang. Anhängen und "
                          "Voranstellen erhalten Formatierung und Bilder des vorhandenen Inhalts.")},
             {"overwrite_formatting", Bool("Nur nach ausdrücklicher Zustimmung des Benutzers true: erlaubt replace "
                                           "auf einem Feld mit Formatierung, Bildern oder Tabellen, die dabei "
                                           "verloren gehen.")}},
            {"class_name", "oid", "field", "content"})));

    // file_name may be left out only when exactly one image is attached. mode defaults to append
    // here, unlike set_rich_text, which defaults to replace. The width default and the 800 pixel
    // cap are stated only in the description text.
    tools.push_back(ToolDefinition(
        "insert_rich_text_image",
        "Fügt ein vom Benutzer angehängtes Bild (PNG, JPEG, GIF, BMP, z.B. ein mit Strg+V eingefügter Screenshot) "
        "in ein RTF-Feld ein, so wie es im Editor des Formulars erscheint. Für die Ablage stattdessen "
        "attach_file_to_object verwenden. Der Benutzer bestätigt vorher.",
        JsonSchemaObject(
            {{"class_name", ClassName()},
             {"oid", Oid()},
             {"field", Str("RTF-Feld, z.B. \"BeschreibungRTF\" oder \"NotizenRTF\".")},
             {"file_name", Str("Name des Anhangs, wie er in der Anfrage als \"Angehängtes Bild: ...\" vor dem Bild "
                               "steht; bei genau einem angehängten Bild nicht nötig. Aus der Zwischenablage "
                               "eingefügte Bilder heißen \"Zwischenablage\" mit Datum und Uhrzeit und \".png\".")},
             {"mode", Str("\"append\" (Standard), \"prepend\" oder \"replace\" (ersetzt den Feldinhalt).")},
             {"caption", Str("Optional: Bildunterschrift unter dem Bild.")},
             {"width", Int("Optional: Anzeigebreite in Pixeln (Standard die eigene Größe des Bildes, höchstens 800; "
                           "Seitenverhältnis bleibt).")},
             {"overwrite_formatting", Bool("Wie bei set_rich_text.")}},
            {"class_name", "oid", "field"})));

    // Uses a shorter OID text than the default. The description limits use to an explicit user
    // request.
    tools.push_back(ToolDefinition(
        "delete_object",
        "Löscht ein Objekt. Nur auf ausdrücklichen Wunsch des Benutzers verwenden; der Benutzer bestätigt die "
        "Löschung.",
        JsonSchemaObject({{"class_name", ClassName()}, {"oid", Oid("OID des Objekts.")}}, {"class_name", "oid"})));

    // Only class_name is required. The function OIDs returned here are the function_oid values
    // that execute_function expects.
    tools.push_back(ToolDefinition(
        "list_functions",
        "Listet die Fachfunktionen (ProblemDomain-Funktionen) einer Klasse mit OID und Name, z.B. "
        "\"Teilnehmerzahl neu berechnen\" für Kurse.",
        JsonSchemaObject({{"class_name", ClassName()}}, {"class_name"})));

    // oids is not required, because some functions run without target objects, as the description
    // says.
    tools.push_back(ToolDefinition(
        "execute_function",
        "Führt eine Fachfunktion auf einem oder mehreren Objekten aus. Der Benutzer bestätigt die Ausführung.",
        JsonSchemaObject({{"class_name", ClassName()},
                          {"function_oid", Str("OID der Funktion aus list_functions oder describe_class.")},
                          {"oids", StrList("OIDs der Objekte, auf die die Funktion angewendet wird; je nach "
                                           "Funktion auch leer.",
                                           "OID")}},
                         {"class_name", "function_oid"})));

    // Results carry a number nr, which the model is told to show to the user.
    // create_document_from_template maps such a number back to the template oid.
    tools.push_back(ToolDefinition(
        "list_word_templates",
        "Listet die Word-Vorlagen, aus denen für ein Objekt ein Dokument erstellt werden kann, wie der Dialog "
        "\"WordVorlagen\" von VEXO/Objects (Vorlagen der Klasse des Objekts, deren Anzeigebedingung erfüllt ist; "
        "Formularvorlagen werden nicht angeboten). Je Vorlage nr, oid, name, kategorie und ausgabe (docx, pdf "
        "oder docx+pdf), nach Name sortiert. Dem Benutzer nummeriert (nr) mit Namen zeigen.",
        JsonSchemaObject({{"class_name", ClassName()},
                          {"oid", Oid()},
                          {"search", Str("Optional: nur Vorlagen, deren Name oder Kategorie den Text enthält. "
                                         "Liefert das nichts, ohne search erneut aufrufen und selbst wählen.")}},
                         {"class_name", "oid"})));

    // Requires a prior list_word_templates call for the same object. The returned document.oid is
    // the input that download_document expects, and errors are to be reported rather than retried.
    tools.push_back(ToolDefinition(
        "create_document_from_template",
        "Erstellt aus einer Word-Vorlage ein Dokument für das Objekt und legt es in dessen Ablage ab "
        "(Word-Dokument und/oder PDF, je nach Vorlage). Vorher list_word_templates für dasselbe Objekt aufrufen. "
        "Der Benutzer bestätigt. Liefert das Dokument (document.display_name, document.oid); will der Benutzer "
        "es sehen oder haben, folgt download_document mit document.oid. Bei einem Fehler nicht automatisch "
        "wiederholen, sondern den Fehlertext melden.",
        JsonSchemaObject({{"class_name", ClassName()},
                          {"oid", Oid()},
                          {"template_oid", Str("oid der Vorlage aus list_word_templates; für \"Vorlage 4\" die oid "
                                               "des Eintrags mit nr 4.")}},
                         {"class_name", "oid", "template_oid"})));

    // limit defaults to 50, and the list is newest first. Entries marked link cannot be
    // downloaded, which the model needs to know before it calls download_document.
    tools.push_back(ToolDefinition(
        "list_ablage_documents",
        "Listet die Dokumente in der Ablage eines Objekts (Word-Dokumente, Dateien wie PDF, Excel-Mappen, "
        "Word-Formulare, Bilder), neueste zuerst. Je Dokument nr, oid, art, name, datei, endung, groesse, "
        "erstellt; link markiert ein nur verknüpftes Dokument, das nicht heruntergeladen werden kann, gesperrt "
        "ein gesperrtes. Dem Benutzer nummeriert mit Name und Datum zeigen.",
        JsonSchemaObject({{"class_name", ClassName()},
                          {"oid", Oid()},
                          {"search", Str("Optional: Teil des Dokumentnamens, der Art (z.B. \"Word-Dokument\" oder "
                                         "\"Datei\") oder der Endung (z.B. \"pdf\").")},
                          {"limit", Int("Optional: höchstens so viele Dokumente (Standard 50).")}},
                         {"class_name", "oid"})));

    // document_oid may come from either list_ablage_documents or create_document_from_template.
    // open defaults to true and should be false when the user only wants to save the file.
    tools.push_back(ToolDefinition(
        "download_document",
        "Lädt ein Dokument aus der Ablage eines Objekts in den Ausgabeordner des Assistenten auf diesem Computer "
        "und öffnet es (für \"öffne\", \"zeige mir\", \"lade herunter\", \"speichere\", auch direkt nach "
        "create_document_from_template). Liefert den lokalen Pfad (pfad). Nichts in VEXO/Objects wird geändert.",
        JsonSchemaObject({{"class_name", ClassName()},
                          {"oid", Oid()},
                          {"document_oid", Str("Aus list_ablage_documents oder document.oid aus "
                                               "create_document_from_template.")},
                          {"open", Bool("Mit der zugeordneten Anwendung öffnen (Standard true); false, wenn der "
                                        "Benutzer nur speichern will.")}},
                         {"class_name", "oid", "document_oid"})));

    // The only required member is oid; there is no class_name, because the tool applies only to
    // the Termin class. If a link already exists the result is already_exists. The model must then
    // choose between start_conference and replace_existing.
    tools.push_back(ToolDefinition(
        "create_teams_meeting",
        "Erstellt für einen Termin (Klasse \"Termin\") aus seinen Daten (Betreff, Beginn und Ende, Ort, Notizen; "
        "Teilnehmer auf Wunsch) eine Microsoft-Teams-Besprechung im Microsoft-Kalender des Benutzers (beim ersten "
        "Mal meldet er sich im Browser bei Microsoft an). Der Teilnahmelink wird in die Notizen des Termins "
        "(NotizenRTF) geschrieben. Der Benutzer bestätigt vorher. Hat der Termin schon einen Konferenzlink, wird "
        "nichts erstellt (already_exists): dann fragen, ob die vorhandene Konferenz gestartet (start_conference) "
        "oder eine neue Besprechung erstellt werden soll (replace_existing).",
        JsonSchemaObject({{"oid", Oid("OID des Termins, mit search_objects ermittelt.")},
                          {"invite_attendees", Bool("Die Anwender des Termins mit E-Mail-Adresse über "
                                                    "Teams/Outlook einladen (Standard false; true nur, wenn der "
                                                    "Benutzer es ausdrücklich will).")},
                          {"replace_existing", Bool("Auch bei vorhandenem Konferenzlink eine neue Besprechung "
                                                    "erstellen (Standard false).")}},
                         {"oid"})));

    // Shares the already_exists rule with create_teams_meeting but has no invite_attendees member.
    // The description states that no invitations are sent.
    tools.push_back(ToolDefinition(
        "create_zoom_meeting",
        "Erstellt für einen Termin ein Zoom-Meeting im Zoom-Konto des Benutzers (Betreff als Thema, Beginn und "
        "Dauer, Zeitzone, Notizen als Agenda); der Teilnahmelink wird in die Notizen des Termins geschrieben. "
        "Zoom verschickt keine Einladungen. Der Benutzer bestätigt vorher. Bei vorhandenem Konferenzlink gilt "
        "dieselbe already_exists-Regel wie bei create_teams_meeting.",
        JsonSchemaObject({{"oid", Oid("OID des Termins, mit search_objects ermittelt.")},
                          {"replace_existing", Bool("Auch bei vorhandenem Konferenzlink ein neues Meeting "
                                                    "erstellen (Standard false).")}},
                         {"oid"})));

    // Needs only the appointment OID. Without a link the tool fails, and the description points to
    // the two create tools as the follow-up.
    tools.push_back(ToolDefinition(
        "start_conference",
        "Startet die im Termin verlinkte Konferenz auf diesem Computer: Teams-Besprechungen in der Teams-App, "
        "andere Anbieter (Zoom, Webex und ähnliche) im Browser. Für \"starte die Besprechung\", \"tritt dem "
        "Meeting bei\". Ohne Link schlägt das Werkzeug fehl; dann create_teams_meeting oder create_zoom_meeting "
        "anbieten.",
        JsonSchemaObject({{"oid", Oid("OID des Termins.")}}, {"oid"})));

    // Neither filter is required, so an empty argument object lists all rules. Each rule's id is
    // the value stored in OID_Rechenfall, which links this list to vertragsposten fields.
    tools.push_back(ToolDefinition(
        "list_rechenfaelle",
        "Listet die Abrechnungsregeln (Rechenfälle), nach denen Vertragsposten abgerechnet werden: je Regel id "
        "(Wert von OID_Rechenfall), rfid (Nummer, z.B. 1001), name (= RechenfallName des Vertragspostens), pfad "
        "(Gliederung wie im Dialog \"Abrechnungsregel\"), basis (Teilnehmer/Kurs), vertragsposten_klassen, "
        "beschreibung, betragsermittlung, einheit (Pauschalpreis/Monatssatz/Tagessatz/Stundensatz/"
        "Teilnehmerzahl), tabelle_moeglich, berechnungsplan_noetig und berechnungsplan_quelle. Für Fragen nach den "
        "verfügbaren Regeln oder wie ein Posten abgerechnet wird, und vor assign_rechenfall.",
        JsonSchemaObject({{"basis", Str("Optional: \"Teilnehmer\" (Regeln für Vertragsposten einer Anmeldung), "
                                        "\"Kurs\" (Regeln für Kurs-Vertragsposten) oder leer für alle.")},
                          {"search", Str("Optional: Text, der in Name, Pfad, Beschreibung, Einheit oder Nummer "
                                         "vorkommt.")}})));

    // The single rechenfall argument accepts any of three identifiers: the 32-character id, the
    // rfid number, or the name or path.
    tools.push_back(ToolDefinition(
        "describe_rechenfall",
        "Beschreibt eine Abrechnungsregel mit denselben Angaben wie die Liste, z.B. um den Wert von OID_Rechenfall "
        "oder RechenfallName eines Vertragspostens zu erklären.",
        JsonSchemaObject({{"rechenfall", Str("id (32 Zeichen, der Wert von OID_Rechenfall), rfid oder Name/Pfad "
                                             "der Regel.")}},
                         {"rechenfall"})));

    // The description sends the model here instead of update_object on OID_Rechenfall. Rules with
    // basis Teilnehmer fit only vertragsposten of an Anmeldung, and rules with basis Kurs fit only
    // course vertragsposten.
    tools.push_back(ToolDefinition(
        "assign_rechenfall",
        "Ordnet einem Vertragsposten eine Abrechnungsregel zu wie der Dialog \"Abrechnungsregel\". Statt "
        "update_object auf OID_Rechenfall verwenden. Regeln mit basis \"Teilnehmer\" passen nur zu "
        "Vertragsposten einer Anmeldung, \"Kurs\" nur zu Kurs-Vertragsposten. Der Benutzer bestätigt.",
        JsonSchemaObject({{"class_name", ClassName("Klasse des Vertragspostens: VertragspostenAnmeldung, "
                                                   "VertragspostenKurs oder die Vorlagenklassen.")},
                          {"oid", Oid()},
                          {"rechenfall", Str("id, rfid oder name aus list_rechenfaelle.")}},
                         {"class_name", "oid", "rechenfall"})));

    // Both members are optional. alle defaults to false, which hides booking cases marked as
    // invalid.
    tools.push_back(ToolDefinition(
        "list_buchungsfaelle",
        "Listet die Buchungsfälle des Dialogs \"Belege buchen\" mit Buchungsart, hauptseite (Seite des "
        "Hauptkontos, Soll/Haben), vorgeschlagenen Konten für Soll und Haben, vorgeschlagenem Belegtext und "
        "OP-Regeln (op_bezug_noetig, neuen_op_erzeugen), dazu die Debitorensysteme mit ihrem letzten "
        "Monatsabschluss. Vor preview_buchung verwenden.",
        JsonSchemaObject({{"search", Str("Optional: Teil von Name, Id oder Buchungsart, z.B. \"Zahlungseingang\", "
                                         "\"Kasse\", \"Rechnungseingang\".")},
                          {"alle", Bool("Auch als ungültig markierte Buchungsfälle (Standard false).")}})));

    // search is the only required member and matches an exact number, a number prefix or part of
    // the owner name.
    tools.push_back(ToolDefinition(
        "list_konten",
        "Sucht Buchhaltungskonten (Klasse Konto) nach Nummer oder Inhaber und liefert nummer, name (Inhaber), art "
        "und saldo. Dient dazu, Konto und Gegenkonto für preview_buchung festzulegen.",
        JsonSchemaObject({{"search", Str("Genaue Kontonummer, Anfang der Nummer (nur Ziffern) oder Teil des "
                                         "Inhabernamens.")},
                          {"debitorensystem", Str("Optional, wenn es mehrere gibt.")},
                          {"art", Str("Optional: \"debitor\", \"kreditor\" oder \"sachkonto\".")}},
                         {"search"})));

    // The opid values returned here are what the op member of preview_buchung's open items refers
    // to.
    tools.push_back(ToolDefinition(
        "list_offene_posten",
        "Listet die offenen Posten eines Kontos mit opid, saldo, fälligkeit, rechnung (Rechnungsnummer), text, "
        "teilnehmer und kurs. Für Zahlungen und Ausgleiche vor preview_buchung.",
        JsonSchemaObject({{"konto", Str("Nummer oder eindeutiger Inhabername, meist das Debitoren- oder "
                                        "Kreditorenkonto.")},
                          {"debitorensystem", Str("Optional.")},
                          {"alle", Bool("Auch ausgeglichene Posten (Standard false = nur offene).")}},
                         {"konto"})));

    // Item schema for an open item to settle, written by hand as a JSON object with type and
    // properties. Unlike JsonSchemaObject it is given no required list.
    Json opPlain = Json::object();
    opPlain["type"] = "object";
    opPlain["properties"] = Json::object();
    opPlain["properties"]["op"] = Str("opid, Rechnungsnummer oder oid aus list_offene_posten.");
    opPlain["properties"]["betrag"] = Num("Optional: Ausgleichsbetrag (Standard der offene Saldo).");
    // Item schema of one split counter-account, built the same way. Per its description, a missing
    // betrag means the remainder only when there is a single counter-account.
    Json gegenPlain = Json::object();
    gegenPlain["type"] = "object";
    gegenPlain["properties"] = Json::object();
    gegenPlain["properties"]["konto"] = Str("Gegenkonto.");
    gegenPlain["properties"]["betrag"] = Num("Betrag; bei einem einzigen Gegenkonto ohne Angabe der Rest.");
    gegenPlain["properties"]["text"] = Str("Eigener Buchungstext.");
    gegenPlain["properties"]["leistungsdatum"] = Str("JJJJ-MM-TT (Standard das Belegdatum).");
    // Open items of one counter-account use an open object with no member schema, while the
    // top-level offene_posten of preview_buchung uses opPlain.
    gegenPlain["properties"]["offene_posten"] =
        JsonSchemaArray("Offene Posten dieses Gegenkontos, je {op, betrag}.", JsonSchemaOpenObject("Offener Posten"));
    // Only buchungsfall is required, and most other members default to values from the booking
    // case. Either gegenkonto with offene_posten, or gegenkonten for a split booking, describes
    // the other side. For a split, the amounts must add up to the total. The description states
    // that nothing is posted.
    tools.push_back(ToolDefinition(
        "preview_buchung",
        "Prüft einen Buchungsauftrag wie der Dialog \"Belege buchen\" und zeigt, welche Buchungen entstünden (Soll "
        "an Haben, Betrag, Text, OP-Bezug), mit Buchungsperiode, Monatsabschluss, Wirkung je Konto, Fehlern und "
        "Warnungen. Es wird NICHTS gebucht - Buchen über den Assistenten ist noch nicht freigeschaltet. Die "
        "Vorschau wird dem Benutzer als Karte angezeigt.",
        JsonSchemaObject(
            {{"buchungsfall", Str("Name oder id aus list_buchungsfaelle.")},
             {"betrag", Num("Betrag in Euro; optional, wenn er sich aus Gegenkonten oder offenen Posten ergibt.")},
             {"konto", Str("Optional: Hauptkonto (Standard das vorgeschlagene Konto des Buchungsfalls).")},
             {"seite", Str("Optional: \"soll\" oder \"haben\" (Standard die hauptseite des Buchungsfalls).")},
             {"gegenkonto", Str("Optional: einzelnes Gegenkonto (Standard das vorgeschlagene Konto).")},
             {"offene_posten", JsonSchemaArray("Offene Posten des Gegenkontos, die ausgeglichen werden.", opPlain)},
             {"gegenkonten", JsonSchemaArray("Mehrere Gegenkonten statt gegenkonto (Splitbuchung); die Beträge "
                                             "müssen die Summe ergeben.",
                                             gegenPlain)},
             {"belegdatum", Str("JJJJ-MM-TT oder TT.MM.JJJJ (Standard heute).")},
             {"belegnr", Str("Externe Belegnummer mit mindestens 3 Zeichen, oder \"#\" für die nächste Nummer des "
                             "Belegnummernkreises.")},
             {"text", Str("Belegtext (Standard der Vorschlag des Buchungsfalls).")},
             {"leistungsdatum", Str("Leistungsdatum bei einem einzigen Gegenkonto.")},
             {"debitorensystem", Str("Optional.")}},
            {"buchungsfall"})));

    // Built on ExportSchema(".xlsx"), so it is the only export with a pivot member. Its
    // description tells the model to prefer query over passing rows it has loaded itself.
    tools.push_back(ToolDefinition(
        "export_excel",
        "Schreibt eine Excel-Datei (.xlsx) und öffnet sie. Am besten mit query, damit das Programm die Objekte "
        "selbst liest (Klasse, Filter, properties) - die Daten dann NICHT vorher mit search_objects laden oder "
        "selbst übergeben. columns/rows nur für Tabellen, die du selbst berechnet oder zusammengestellt hast. "
        "Liefert Dateipfad und Zeilenzahl. Mit pivot (rows, columns, values, function, chart) baut Excel "
        "zusätzlich eine Pivot-Tabelle über die Daten (für \"als Pivot\", \"in Excel auswerten\", \"Kreuztabelle "
        "in Excel\"); ihre Felder sind die Spalten der Tabelle (die properties der query). Das braucht ein "
        "installiertes Excel, sonst öffnet sich die Datei ohne Pivot (pivot.status im Ergebnis).",
        ExportSchema(".xlsx", "Titel; wird als Dateiname und Blattname verwendet, z.B. \"Teilnehmerliste\".")));

    // Same input schema as export_excel, without pivot, because the extension is not ".xlsx".
    tools.push_back(ToolDefinition(
        "export_html",
        "Schreibt eine eigenständige HTML-Datei (.html) mit formatierten Tabellen und öffnet sie im Browser. "
        "Eingabe wie bei export_excel (am besten query). Liefert Dateipfad und Zeilenzahl.",
        ExportSchema(".html", "Titel des Dokuments (Überschrift und Dateiname).")));

    // The output shape is stated only in this description. If the writer changes the JSON layout,
    // this text must follow.
    tools.push_back(ToolDefinition(
        "export_json",
        "Schreibt eine JSON-Datei (.json) der Form {title, created, tables:[{name, columns, row_count, "
        "rows:[{Spalte: Wert}]}]}; Zahlen und Booleans typisiert, Datum als JJJJ-MM-TT. Eingabe wie bei "
        "export_excel. Liefert den Dateipfad.",
        ExportSchema(".json", "Dateiname und Wert des Members \"title\".")));

    // Uses the XML file layout described here. Cleaned element names keep the original heading in
    // a name attribute.
    tools.push_back(ToolDefinition(
        "export_xml",
        "Schreibt eine XML-Datei (.xml) mit dem Wurzelelement export, je Tabelle einem Element table (Attribut "
        "name) und je Zeile einem Element row, dessen Kindelemente nach den Spalten heißen (Spaltennamen zu "
        "gültigen Elementnamen bereinigt, die Überschrift bleibt im Attribut \"name\"). Eingabe wie bei "
        "export_excel. Liefert den Dateipfad.",
        ExportSchema(".xml", "Dateiname und Attribut \"title\".")));

    // file_name must match an attachment of the current request. Images and other files are stored
    // differently, as the description says.
    tools.push_back(ToolDefinition(
        "attach_file_to_object",
        "Legt eine Datei, die der Benutzer an die Anfrage angehängt hat (Bild, PDF, Excel, Word usw.), in der "
        "Ablage eines Objekts ab; Bilder werden als Bild importiert, andere Dateien als Datei abgelegt. Nur wenn "
        "der Benutzer die Ablage wünscht. Der Benutzer bestätigt.",
        JsonSchemaObject({{"class_name", ClassName("Klasse des Zielobjekts, z.B. \"Teilnehmer\" oder \"Kurs\".")},
                          {"oid", Oid()},
                          {"file_name", Str("Name des Anhangs, wie er in der Anfrage steht.")}},
                         {"class_name", "oid", "file_name"})));

    // One content block of export_word; type is the only required member. Which of the other
    // members apply depends on type, and a table may use either query or columns with rows, as in
    // the exports.
    Json block = JsonSchemaObject(
        {{"type", Str("\"heading\", \"paragraph\", \"bullets\" oder \"table\".")},
         {"text", Str("Text der Überschrift oder des Absatzes, bzw. Beschriftung der Tabelle.")},
         {"level", Int("Überschriftenebene 1-3 (nur heading).")},
         {"items", StrList("Aufzählungspunkte (nur bullets).", "Punkt")},
         {"query", QuerySchema()},
         {"columns", StrList("Spaltenüberschriften einer Tabelle ohne query.", "Spaltenname")},
         {"rows", RowsSchema("Zeilen einer Tabelle ohne query.")}},
        {"type"});
    // Uses its own schema rather than ExportSchema: title is required here, and content is an
    // ordered list of blocks.
    tools.push_back(ToolDefinition(
        "export_word",
        "Schreibt ein Word-Dokument (.docx) aus Überschriften, Absätzen, Aufzählungen und Tabellen und öffnet es. "
        "Tabellen am besten mit query. Liefert den Dateipfad.",
        JsonSchemaObject({{"title", Str("Titel des Dokuments (Überschrift 1 und Dateiname).")},
                          {"file_name", Str("Optional: Dateiname ohne Ordner (Erweiterung .docx wird ergänzt).")},
                          {"content", JsonSchemaArray("Blöcke in ihrer Reihenfolge.", block)},
                          {"open", Bool("Datei nach dem Schreiben öffnen (Standard true).")}},
                         {"title"})));
    // Returns the finished array to the caller, which includes fachwissen only when FFachwissen
    // was non-empty.
    return tools;
}

}  // namespace quarvel
