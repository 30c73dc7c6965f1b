/*
 * Builds the demonstration's canned texts, its action card, pending change, memory files and
 * archive rows. The archive rows are the only dated part: DaysBefore shifts the given now by
 * calendar days, Row stamps each with the same conversation ID, user and provider/model string,
 * and ArchiveRows fills in question, answer and figures. SeedArchive adds them only to an empty
 * archive, and WriteMemories hands each memory file to the store in list order.
 */
#include "ui/window/demo/DemoContent.h"

#include <ctime>

namespace quarvel::demo {

namespace {

// The same wall-clock time the given number of calendar days earlier.
TDateTime DaysBefore(TDateTime now, int days) {
    // Works in local broken-down time so that a day is a calendar day rather than 24 hours, and
    // the time of day stays.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // mktime normalises a day out of range: the 5th minus 13 gives tm_mday -8, which becomes the
    // 23rd of a preceding 31-day month.
    local.tm_mday -= days;
    local.tm_isdst = -1;  // the other day may lie on the other side of a clock change
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TArchiveEntry Row(TDateTime when, const char* database) {
    TArchiveEntry e;
    // Whole seconds only: 14:30:05.7 is stored as 14:30:05.
    e.Zeit = std::chrono::floor<std::chrono::seconds>(when);
    e.GespraechID = "demo";
    e.Datenbank = database;
    e.Benutzer = kUserShortName;
    e.Modell = std::string(kProvider) + "/" + kModel;
    return e;
}

}  // namespace

std::string GreetingMarkdown() {
    return "> *„Bildung ist nicht das Füllen eines Eimers, sondern das Entzünden eines Feuers.“*\n"
           "> *– William Butler Yeats*\n\n"
           "Guten Tag, Jana! Möchtest du einen Überblick über die Termine und offenen Aufgaben von heute?";
}

std::string RequestText() {
    return std::string("Lege bitte für morgen um 17:00 einen neuen Termin an: „") + kAppointment + "“.";
}

TActionCard CreatedAppointmentCard() {
    TActionCard card;
    card.State = TActionState::asDone;
    card.Title = std::string("Objekt angelegt · Termin „") + kAppointment + "“";
    // Fixed values, not derived from any clock, unlike the archive rows.
    card.Rows = {{"Betreff", "", kAppointment, false},
                 {"DatumVon", "", "2026-09-18", false},
                 {"DatumBis", "", "2026-09-18", false},
                 {"ZeitVon", "", "17:00", false},
                 {"ZeitModus", "", "VonBis", false}};
    return card;
}

std::string ConfirmedMarkdown() {
    return std::string("Der Termin **") + kAppointment +
           "** ist für **Freitag, 18.09.2026, 17:00 Uhr** angelegt und dir, Jana Berger, zugeordnet.\n\n"
           "Da keine Endzeit angegeben war, läuft der Termin von 17:00 bis 17:15 Uhr. Soll ich eine andere "
           "Dauer oder Endzeit eintragen?";
}

std::string DurationText() { return "Wird etwa 45 Min dauern"; }

TAssistantConfirmInfo PendingChange() {
    TAssistantConfirmInfo info;
    info.Kind = "update";
    info.Title = "Objekt ändern";
    info.Headline = std::string("Termin „") + kAppointment + "“ ändern";
    info.Subline = "18.9.26 – 18.9.26 · Mo Di Mi Do Fr Sa So · 17:00–17:15";
    info.Rows = {{"ZeitBis", "17:15", "17:45", true}};
    // Details repeats title, headline and the row's change as text, the row line indented after a
    // CRLF.
    info.Details = info.Title + ": " + info.Headline + "\r\n  ZeitBis: 17:15 -> 17:45";
    info.Scope = "Objekt ändern|Termin";
    return info;
}

std::vector<std::pair<std::string, std::string>> MemoryFiles() {
    return {{"/memories/begriffe.md",
             std::string("# Begriffe – ") + kOrganisation +
                 "\n\n- „Lernbegleiter“ nennt der Kunde die Kursbegleiter: in VEXO/Objects die Klasse `Coach` "
                 "(Mehrzahl Coaches).\n"},
            {"/memories/kurse.md", "# Kurse\n\n- Kurstyp BvB: Berufsvorbereitende Bildungsmaßnahme\n"},
            {"/memories/notizen.md", "# Notizen\n"}};
}

void WriteMemories(TMemoryStore& store) {
    for (const auto& [path, text] : MemoryFiles()) store.WriteFile(path, text);
}

std::vector<TArchiveEntry> ArchiveRows(TDateTime now) {
    // Thirteen and, below, eleven days back, both under the customer database's name.
    TArchiveEntry first = Row(DaysBefore(now, 13), kCustomerDatabase);
    first.Frage = "Trag bitte für heute um 14:30 einen Termin mit Frau Albers ein: Beratungsgespräch Umschulung.";
    first.Antwort =
        "Der Termin ist angelegt:\n\n"
        "| Feld | Wert |\n|---|---|\n| Betreff | Beratungsgespräch Umschulung |\n| Datum | heute |\n"
        "| Zeit | 14:30–15:00 |\n\n"
        "- Eine Dauer war nicht angegeben; ich habe 30 Minuten angenommen.\n"
        "- Frau Albers habe ich nicht eindeutig gefunden, sie ist deshalb nicht mit dem Termin verknüpft.";
    // Comma-separated, each name as often as it appears, so repeats stay.
    first.Werkzeuge = "describe_class,list_classes,search_objects,search_objects,create_object,create_object,memory";
    // 164358 ms is about 2 min 44 s.
    first.DauerMs = 164358;
    first.TokenIn = 291754;
    first.TokenOut = 1913;

    TArchiveEntry second = Row(DaysBefore(now, 11), kCustomerDatabase);
    second.Frage = "Schreib bitte eine E-Mail an Herrn Okafor.";
    second.Antwort = "Ich habe **Daniel Okafor** gefunden (Teilnehmer, BvB 2026/1). Welchen Betreff und welchen "
                     "Text soll die E-Mail haben?";
    second.Werkzeuge = "search_objects";
    second.DauerMs = 12345;
    second.TokenIn = 20000;
    second.TokenOut = 300;

    // Dated at now itself and under the organisation's name, so this row is the newest of the
    // three.
    TArchiveEntry third = Row(now, kOrganisation);
    third.Frage = "Lege bitte die Firma und den Mitarbeiter aus der Tabelle an.\n[Anhänge: Teilnehmer_Oktober.xlsx]";
    third.Antwort = "Angelegt sind die Firma **Weber Haustechnik GmbH** und ihr Mitarbeiter **Tobias Weber**.";
    third.Werkzeuge = "create_object,create_object";
    third.Dateien = "C:\\Daten\\Teilnehmer_Oktober.xlsx";
    third.DauerMs = 8000;
    third.TokenIn = 15000;
    third.TokenOut = 120;
    return {first, second, third};
}

bool SeedArchive(TChatArchive& archive, TDateTime now) {
    // A non-empty archive is left as it is, so a repeated start does not add the rows twice.
    if (archive.Count() > 0) return false;
    // Added in list order, so oldest first.
    for (const TArchiveEntry& row : ArchiveRows(now)) archive.Add(row);
    return true;
}

}  // namespace quarvel::demo
