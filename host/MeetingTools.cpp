/*
 * Implements three assistant tools: creating a Teams meeting, creating a Zoom meeting, and opening
 * the conference link stored in an appointment. Both create tools run StartMeeting first, which
 * reads the appointment's conference data and returns early when a link exists and replacement was
 * not asked for. They then build a request from the "teams_anfrage" member, ask the user through
 * ConfirmEx with a TMeetingQuestion, and create the meeting through the provider's client.
 * WriteLinkBack then stores the join URL in the appointment. A declined question and a failed link
 * write are reported in the returned JSON, while other failures throw.
 */
#include <optional>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "host/AssistantTools.h"
#include "host/KYBridge.h"
#include "host/WorkerJson.h"
#include "meetings/DesktopShell.h"
#include "meetings/MeetingTimeZone.h"
#include "meetings/TeamsMeetingClient.h"
#include "meetings/ZoomMeetingClient.h"

namespace quarvel {

namespace {

// The class name passed to every bridge call in this file.
constexpr const char* kTermin = "Termin";

// The question of a meeting tool: every detail row also goes into the plain
// text, so a desktop that shows only Details misses nothing.
struct TMeetingQuestion {
    TAssistantConfirmInfo Info;
    void AddDetail(const std::string& label, const std::string& value) {
        // Each row carries the label and the value; the plain text gets the same pair on its own
        // indented line, for example "\r\n  Zeit: …".
        Info.Rows.push_back(TAssistantConfirmRow{label, {}, value, false});
        Info.Details += "\r\n  " + label + ": " + value;
    }
};

// Details starts with the headline, so the plain text reads as the headline followed by one line
// per detail; Kind is always "create".
TMeetingQuestion NewQuestion(const char* title, const std::string& headline, const char* subline) {
    TMeetingQuestion q;
    q.Info.Kind = "create";
    q.Info.Title = title;
    q.Info.Headline = headline;
    q.Info.Subline = subline;
    q.Info.Details = headline;
    return q;
}

// All-day gives "D1 (ganztägig)", a same-day span gives "D1 T1 - T2", and a span over several days
// gives "D1 T1 - D2 T2".
std::string TimeText(const TLocalDateTime& start, const TLocalDateTime& end, bool allDay) {
    if (allDay) return FormatGermanDate(start) + " (ganztägig)";
    const std::string from = FormatGermanDate(start) + " " + FormatGermanTime(start) + " - ";
    if (start.SameDay(end)) return from + FormatGermanTime(end);
    return from + FormatGermanDate(end) + " " + FormatGermanTime(end);
}

// The conference data as the tools read them: JSON null counts as missing.
std::string PathText(const Json& data, std::string_view path) {
    const Json* value = JsonFindPath(data, path);
    if (!value || value->is_null()) return {};
    // Strings are returned raw, without JSON quoting; other values go through JsonValueToText.
    return value->is_string() ? value->get<std::string>() : JsonValueToText(*value);
}

const Json& MeetingRequestData(const Json& data) {
    const Json* request = JsonObjectMember(data, "teams_anfrage");
    // Both create tools read the meeting details from this one member and fail here when the
    // worker did not send it.
    if (!request) throw EAssistantTools("Die Daten des Termins fehlen (diZoruVezize zu alt?).");
    return *request;
}

// Writes the join link into the appointment. The meeting exists either way;
// when the link could not be written the model must say where it is missing.
void WriteLinkBack(TKYBridge& bridge, const std::string& oid, const std::string& url, const char* label,
                   const char* failure, Json& answer) {
    // Only std::exception is caught. The answer keeps "created" true, "link_in_notizen" becomes
    // false, and "fehler" holds the failure prefix plus the caught message.
    try {
        bridge.TerminKonferenzlinkEintragen(kTermin, oid, url, label);
    } catch (const std::exception& e) {
        answer["link_in_notizen"] = false;
        answer["fehler"] = failure + std::string(e.what());
    }
}

Json AlreadyLinked(const Json& data, const char* hint) {
    return Json{{"already_exists", true}, {"konferenz_anbieter", PathText(data, "konferenz_anbieter")}, {"hinweis", hint}};
}

std::string TeamsMissingEmailText(const Json& data) {
    // A missing or non-array list gives an empty string, which suppresses the "Ohne E-Mail" row.
    const Json* names = JsonFindPath(data, "teams_anfrage.teilnehmer_ohne_email");
    std::string out;
    if (!names || !names->is_array()) return out;
    for (const Json& name : *names) {
        if (!out.empty()) out += ", ";
        out += name.is_string() ? name.get<std::string>() : JsonValueToText(name);
    }
    return out;
}

std::string TeamsTimeText(const TTeamsMeetingRequest& r) { return TimeText(r.StartTime, r.EndTime, r.AllDay); }

std::string ZoomTimeText(const TZoomMeetingRequest& r) { return TimeText(r.StartTime, r.EndTime, r.AllDay); }

// What both create tools read first: the conference data, whether a link is
// stored, and the configured client ID. Done is set (with the answer) when a
// stored link ends the call before anything is asked.
struct TMeetingStart {
    Json Data;
    bool Linked = false;
    std::string ClientId;
    std::optional<Json> Done;
};

TMeetingStart StartMeeting(TKYBridge& bridge, const std::string& oid, bool replace, const char* linkedHint,
                           const char* clientIdPath, const char* notConfigured) {
    TMeetingStart start;
    start.Data = bridge.TerminKonferenz(kTermin, oid);
    // A link counts as present only when its text is not empty.
    start.Linked = !PathText(start.Data, "konferenz_link").empty();
    // With replace set, an existing link does not stop the call, and Linked stays true so the
    // question can mention the old link.
    if (start.Linked && !replace) {
        start.Done = AlreadyLinked(start.Data, linkedHint);
        return start;
    }
    // The client ID is checked only after the link check, so an already linked appointment returns
    // its answer even when the provider is not configured.
    start.ClientId = PathText(start.Data, clientIdPath);
    if (TrimmedView(start.ClientId).empty()) throw EAssistantTools(notConfigured);
    return start;
}

}  // namespace

Json TAssistantTools::ToolCreateTeamsMeeting(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string oid = InputStr(in, "oid");
    const TMeetingStart start = StartMeeting(
        bridge, oid, InputBool(in, "replace_existing", false),
        "Der Termin hat bereits einen Konferenz-Link; es wurde keine neue Besprechung angelegt. Mit start_conference "
        "starten oder mit replace_existing eine neue Besprechung anlegen.",
        "teams.client_id",
        "Die Teams-Anbindung ist für diese Datenbank nicht eingerichtet. Ein Administrator trägt die Client-ID der "
        "App-Registrierung (Microsoft Entra ID) in VEXO/Objects über die Termin-Funktion \"Teams-Besprechung "
        "erstellen...\" ein.");
    // The early answer goes back before anything is asked or created.
    if (start.Done) return *start.Done;
    const Json& data = start.Data;
    const bool linked = start.Linked;
    const std::string& clientId = start.ClientId;
    TTeamsMeetingRequest request = TTeamsMeetingRequest::FromJSON(&MeetingRequestData(data));
    // Invitations are sent only when requested and at least one attendee exists.
    request.InviteAttendees = InputBool(in, "invite_attendees", false) && !request.Attendees.empty();
    const std::string missingEmail = TeamsMissingEmailText(data);

    TMeetingQuestion q = NewQuestion("Teams-Besprechung erstellen", "Teams-Besprechung für Termin \"" + request.Subject + "\"",
                                     "Die Besprechung entsteht in deinem Microsoft-Kalender, der Link kommt in die "
                                     "Notizen des Termins.");
    q.AddDetail("Zeit", TeamsTimeText(request));
    if (!request.Location.empty()) q.AddDetail("Ort", request.Location);
    if (!request.Attendees.empty()) q.AddDetail("Teilnehmer", request.AttendeeNames());
    if (!missingEmail.empty()) q.AddDetail("Ohne E-Mail", missingEmail);
    q.AddDetail("Einladungen", request.InviteAttendees ? "werden von Microsoft verschickt" : "keine");
    if (linked) q.AddDetail("Bisheriger Link", "bleibt in den Notizen stehen");
    // Declining returns a normal answer rather than throwing, so the caller learns that nothing
    // was created.
    if (!ConfirmEx(q.Info))
        return Json{{"abgelehnt", true},
                    {"hinweis", "Der Anwender hat das Erstellen abgelehnt. Es wurde keine Besprechung angelegt."}};

    // The tenant comes from "teams.tenant" and may be empty.
    TTeamsMeetingClient client(clientId, PathText(data, "teams.tenant"));
    // Status lines from the meeting client go into this tool's log.
    client.OnStatus = [this](const std::string& line) { Log(line); };
    const TTeamsMeetingResult result = client.CreateMeeting(request);
    Log("Teams-Besprechung angelegt: " + request.Subject);
    // The link is recorded as written here; WriteLinkBack switches this to false when the write
    // fails.
    Json answer{{"created", true},
                {"termin", request.Subject},
                {"organisator", result.Account},
                {"teilnehmer_eingeladen", request.InviteAttendees},
                {"join_url", result.JoinUrl},
                {"link_in_notizen", true}};
    WriteLinkBack(bridge, oid, result.JoinUrl, "Microsoft Teams-Besprechung",
                  "Die Besprechung wurde angelegt, der Link konnte aber nicht in den Termin eingetragen werden: ", answer);
    return answer;
}

Json TAssistantTools::ToolCreateZoomMeeting(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string oid = InputStr(in, "oid");
    const TMeetingStart start = StartMeeting(
        bridge, oid, InputBool(in, "replace_existing", false),
        "Der Termin hat bereits einen Konferenz-Link; es wurde kein neues Meeting angelegt. Mit start_conference "
        "starten oder mit replace_existing ein neues Zoom-Meeting anlegen.",
        "zoom.client_id",
        "Die Zoom-Anbindung ist für diese Datenbank nicht eingerichtet. Ein Administrator trägt die Client-ID der "
        "Zoom-App in VEXO/Objects über die Termin-Funktion \"Zoom-Meeting erstellen...\" ein.");
    if (start.Done) return *start.Done;
    const Json& data = start.Data;
    const bool linked = start.Linked;
    const std::string& clientId = start.ClientId;
    const TZoomMeetingRequest request = TZoomMeetingRequest::FromJSON(&MeetingRequestData(data));
    // The zone is shown only when non-empty; the answer reports the zone the Zoom result returns.
    const std::string zone = CurrentIanaTimeZone();

    TMeetingQuestion q = NewQuestion("Zoom-Meeting erstellen", "Zoom-Meeting für Termin \"" + request.Subject + "\"",
                                     "Das Meeting entsteht in deinem Zoom-Konto, der Link kommt in die Notizen des "
                                     "Termins.");
    q.AddDetail("Zeit", ZoomTimeText(request));
    if (!zone.empty()) q.AddDetail("Zeitzone", zone);
    if (!request.Agenda.empty()) q.AddDetail("Agenda", "aus den Notizen des Termins");
    q.AddDetail("Einladungen", "keine - Zoom verschickt keine, der Link steht im Termin");
    if (linked) q.AddDetail("Bisheriger Link", "bleibt in den Notizen stehen");
    if (!ConfirmEx(q.Info))
        return Json{{"abgelehnt", true},
                    {"hinweis", "Der Anwender hat das Erstellen abgelehnt. Es wurde kein Meeting angelegt."}};

    TZoomMeetingClient client(clientId);
    client.OnStatus = [this](const std::string& line) { Log(line); };
    const TZoomMeetingResult result = client.CreateMeeting(request);
    Log("Zoom-Meeting angelegt: " + request.Subject);
    Json answer{{"created", true},       {"termin", request.Subject},       {"host", result.Account},
                {"zeitzone", result.TimeZone}, {"join_url", result.JoinUrl}, {"link_in_notizen", true}};
    WriteLinkBack(bridge, oid, result.JoinUrl, "Zoom-Meeting",
                  "Das Meeting wurde angelegt, der Link konnte aber nicht in den Termin eingetragen werden: ", answer);
    return answer;
}

Json TAssistantTools::ToolStartConference(const Json* in) {
    // Opening a conference asks no question; it needs only a non-blank stored link.
    const Json data = RequireBridge().TerminKonferenz(kTermin, InputStr(in, "oid"));
    const std::string link = PathText(data, "konferenz_link");
    if (TrimmedView(link).empty())
        throw EAssistantTools("Der Termin enthält keinen Konferenz-Link. Mit create_teams_meeting bzw. "
                              "create_zoom_meeting kann eine Besprechung angelegt werden.");
    // The link is opened through the desktop shell; the provider name is logged and returned.
    OpenConferenceLink(link, DesktopShell());
    const std::string provider = PathText(data, "konferenz_anbieter");
    Log("Konferenz gestartet: " + provider);
    return Json{{"started", true}, {"konferenz_anbieter", provider}, {"termin", PathText(data, "display_name")}};
}

}  // namespace quarvel
