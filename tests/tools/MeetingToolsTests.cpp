// The meeting tools through Execute: the fake worker's conference data, the
// consent question, the fake providers and the fake browser.
#include <gtest/gtest.h>

#include <ctime>

#include "common/JsonRead.h"
#include "meetings/DesktopShell.h"
#include "meetings/TeamsMeetingClient.h"
#include "meetings/ZoomMeetingClient.h"
#include "tests/fakes/FakeMeetingProviders.h"
#include "tests/fakes/TempFolder.h"
#include "tests/tools/ToolsHostRig.h"

namespace quarvel {
namespace {

using testing::TToolsHostRig;

// Fixture joining the fake meeting environment with a tools rig; Env comes first in declaration
// order, so its providers and browser are built before the rig.
class MeetingTools : public ::testing::Test {
protected:
    fakes::TFakeMeetingEnvironment Env;
    fakes::TFakeMeetingProviders& Providers = Env.Providers;
    fakes::TFakeBrowser& Browser = Env.Browser;
    TToolsHostRig Rig;
    std::string Linked, Free;  // an appointment with a stored link, one without

    // Both oids are looked up by appointment title in the fixture data.
    void SetUp() override {
        Linked = Rig.Oid("Termin", "Deutsch B1 – Auftakt");
        Free = Rig.Oid("Termin", "Dozentenbesprechung");
    }
    Json RunJson(const std::string& tool, const Json& input) {
        bool isError = false;
        const std::string text = Rig.Run(tool, input, isError);
        EXPECT_FALSE(isError) << text;
        // Parsing without exceptions yields a discarded value on bad text, so a non-JSON answer
        // fails the comparisons instead of aborting the test.
        return Json::parse(text, nullptr, false);
    }
    std::string RunError(const std::string& tool, const Json& input) {
        bool isError = false;
        const std::string text = Rig.Run(tool, input, isError);
        EXPECT_TRUE(isError) << text;
        return text;
    }
    std::string StoredLink(const std::string& oid) {
        return Rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
            // An appointment without a conference record yields an empty link.
            return d.Konferenz.count(oid) ? d.Konferenz[oid].value("url", "") : std::string();
        });
    }
    std::string Notes(const std::string& oid) {
        return Rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
            // Reads the notes property, where created links are appended.
            return (*d.FindObject("Termin", oid))["properties"].value("NotizenRTF", "");
        });
    }
    void SetAttendees(const std::string& oid) {
        Rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
            Json& termin = *d.FindObject("Termin", oid);
            // Two staff members and one person; the consent text below lists the second staff
            // member as having no e-mail address.
            d.SetAssociation(termin, "Anwender", Json::array({d.OidOf("Mitarbeiter", "Berger, Anna"), d.OidOf("Mitarbeiter", "Schmidt, Jörg")}));
            d.SetAssociation(termin, "Verteiler", Json::array({d.OidOf("Person", "Huber, Maria")}));
            return 0;
        });
    }
};

TEST_F(MeetingTools, TeamsAskedThenCreatedAndWrittenBack) {
    SetAttendees(Free);
    // invite_attendees asks the provider to invite everyone who has an address.
    const Json answer = RunJson("create_teams_meeting", {{"oid", Free}, {"invite_attendees", true}});
    ASSERT_EQ(Rig.Asked.size(), 1u);
    const TAssistantConfirmInfo& info = Rig.Asked[0];
    EXPECT_EQ(info.Kind, "create");
    EXPECT_EQ(info.Title, "Teams-Besprechung erstellen");
    EXPECT_EQ(info.Headline, "Teams-Besprechung für Termin \"Dozentenbesprechung\"");
    EXPECT_EQ(info.Subline, "Die Besprechung entsteht in deinem Microsoft-Kalender, der Link kommt in die Notizen des Termins.");
    EXPECT_EQ(info.Scope, "");
    // Details repeat the headline and then give one indented line per row.
    EXPECT_EQ(info.Details, "Teams-Besprechung für Termin \"Dozentenbesprechung\"\r\n"
                            "  Zeit: 08.01.2026 14:00 - 15:00\r\n"
                            "  Ort: Raum 1\r\n"
                            "  Teilnehmer: Berger, Anna, Huber, Maria\r\n"
                            "  Ohne E-Mail: Schmidt, Jörg\r\n"
                            "  Einladungen: werden von Microsoft verschickt");
    // The five rows are time, place, attendees, those without e-mail and invitations; none has an
    // old value because nothing is replaced.
    ASSERT_EQ(info.Rows.size(), 5u);
    EXPECT_EQ(info.Rows[0].Name, "Zeit");
    EXPECT_FALSE(info.Rows[0].HasOld);

    EXPECT_EQ(answer["created"], true);
    EXPECT_EQ(answer["termin"], "Dozentenbesprechung");
    EXPECT_EQ(answer["organisator"], fakes::TFakeMeetingProviders::kAccount);
    EXPECT_EQ(answer["teilnehmer_eingeladen"], true);
    EXPECT_EQ(answer["link_in_notizen"], true);
    EXPECT_FALSE(answer.contains("fehler"));
    // The join URL is stored as the conference link and written into the notes after the provider
    // label.
    EXPECT_EQ(StoredLink(Free), answer["join_url"]);
    EXPECT_EQ(Notes(Free), "Microsoft Teams-Besprechung: " + answer["join_url"].get<std::string>());
    // Only the two attendees with addresses go into the event.
    EXPECT_EQ(Providers.GraphEvents().at(0)["attendees"].size(), 2u);
    // The browser is opened once, for the Microsoft sign-in the log reports.
    EXPECT_EQ(Browser.Opened().size(), 1u);
    EXPECT_EQ(Rig.Log.back(), "Teams-Besprechung angelegt: Dozentenbesprechung");
    EXPECT_NE(std::find(Rig.Log.begin(), Rig.Log.end(), "Anmeldung bei Microsoft im Browser ..."), Rig.Log.end());
    // No log line may contain the microsoft-at- text from the fake sign-in.
    for (const auto& line : Rig.Log) EXPECT_EQ(line.find("microsoft-at-"), std::string::npos) << line;
}

TEST_F(MeetingTools, DeclinedBatchAndInvitationsWithoutAttendees) {
    // Rig.Answer is what the consent handler returns, so false declines every question.
    Rig.Answer = false;
    // A declined create is not an error: it answers abgelehnt with a hint, and Teams and Zoom
    // differ only in wording.
    EXPECT_EQ(RunJson("create_teams_meeting", {{"oid", Free}}),
              (Json{{"abgelehnt", true}, {"hinweis", "Der Anwender hat das Erstellen abgelehnt. Es wurde keine Besprechung angelegt."}}));
    EXPECT_EQ(RunJson("create_zoom_meeting", {{"oid", Free}}),
              (Json{{"abgelehnt", true}, {"hinweis", "Der Anwender hat das Erstellen abgelehnt. Es wurde kein Meeting angelegt."}}));
    // Declining stops before sign-in, provider requests and write-back.
    EXPECT_TRUE(Browser.Opened().empty());
    EXPECT_EQ(Providers.Requests().size(), 0u);
    EXPECT_EQ(StoredLink(Free), "");

    // A batch run answered "yes to all": nothing is asked, the meeting is made.
    Rig.Asked.clear();
    Rig.Tools.SetAutoConfirm(true);
    Rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
        Json& termin = *d.FindObject("Termin", Free);
        // The only attendee left is the one without an address.
        d.SetAssociation(termin, "Anwender", Json::array({d.OidOf("Mitarbeiter", "Schmidt, Jörg")}));
        return 0;
    });
    const Json answer = RunJson("create_teams_meeting", {{"oid", Free}, {"invite_attendees", true}});
    EXPECT_TRUE(Rig.Asked.empty());
    EXPECT_EQ(answer["teilnehmer_eingeladen"], false);  // nobody with an address to invite
    // With nobody to invite, the event has no attendees field at all; it is event 0 because the
    // declined calls made none.
    EXPECT_FALSE(Providers.GraphEvents().at(0).contains("attendees"));
}

TEST_F(MeetingTools, AStoredLinkAnswersAlreadyExistsWithoutAnyQuestion) {
    Rig.Worker.WithData([](fakes::TFakeWorkerData& d) {
        // An empty MeetingApps object leaves neither provider configured.
        d.MeetingApps = Json::object();  // not even configured
        return 0;
    });
    // A stored link ends the call before the configuration check and without any question, naming
    // the existing provider.
    EXPECT_EQ(RunJson("create_teams_meeting", {{"oid", Linked}}),
              (Json{{"already_exists", true},
                    {"konferenz_anbieter", "Teams-Besprechung"},
                    {"hinweis", "Der Termin hat bereits einen Konferenz-Link; es wurde keine neue Besprechung angelegt. Mit "
                                "start_conference starten oder mit replace_existing eine neue Besprechung anlegen."}}));
    EXPECT_EQ(RunJson("create_zoom_meeting", {{"oid", Linked}})["hinweis"],
              "Der Termin hat bereits einen Konferenz-Link; es wurde kein neues Meeting angelegt. Mit start_conference "
              "starten oder mit replace_existing ein neues Zoom-Meeting anlegen.");
    EXPECT_TRUE(Rig.Asked.empty());
    // replace_existing skips the stored-link answer, so the missing configuration now comes back
    // as an error for Zoom and Teams alike.
    EXPECT_EQ(RunError("create_zoom_meeting", {{"oid", Linked}, {"replace_existing", true}}),
              "Fehler: Die Zoom-Anbindung ist für diese Datenbank nicht eingerichtet. Ein Administrator trägt die Client-ID "
              "der Zoom-App in VEXO/Objects über die Termin-Funktion \"Zoom-Meeting erstellen...\" ein.");
    EXPECT_EQ(RunError("create_teams_meeting", {{"oid", Linked}, {"replace_existing", true}}),
              "Fehler: Die Teams-Anbindung ist für diese Datenbank nicht eingerichtet. Ein Administrator trägt die "
              "Client-ID der App-Registrierung (Microsoft Entra ID) in VEXO/Objects über die Termin-Funktion "
              "\"Teams-Besprechung erstellen...\" ein.");
}

TEST_F(MeetingTools, ZoomReplacingShowsTheOldLinkAndKeepsItInTheNotes) {
    Rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
        (*d.FindObject("Termin", Linked))["properties"]["NotizenRTF"] = "Teams-Besprechung: https://teams.example/l/meetup-join/abc";
        return 0;
    });
    const Json answer = RunJson("create_zoom_meeting", {{"oid", Linked}, {"replace_existing", true}});
    ASSERT_EQ(Rig.Asked.size(), 1u);
    // Replacing adds rows for time zone, agenda source, invitations and the old link to the Zoom
    // details.
    EXPECT_EQ(Rig.Asked[0].Details, "Zoom-Meeting für Termin \"Deutsch B1 – Auftakt\"\r\n"
                                    "  Zeit: 12.01.2026 09:00 - 12:00\r\n"
                                    "  Zeitzone: Europe/Berlin\r\n"
                                    "  Agenda: aus den Notizen des Termins\r\n"
                                    "  Einladungen: keine - Zoom verschickt keine, der Link steht im Termin\r\n"
                                    "  Bisheriger Link: bleibt in den Notizen stehen");
    EXPECT_EQ(answer["created"], true);
    EXPECT_EQ(answer["host"], fakes::TFakeMeetingProviders::kAccount);
    EXPECT_EQ(answer["zeitzone"], "Europe/Berlin");
    EXPECT_EQ(StoredLink(Linked), answer["join_url"]);
    // The new line is appended after a plain \n, keeping the old link above it.
    EXPECT_EQ(Notes(Linked), "Teams-Besprechung: https://teams.example/l/meetup-join/abc\nZoom-Meeting: " +
                                 answer["join_url"].get<std::string>());
    // Zoom reads the same request object as Teams.
    EXPECT_EQ(Providers.ZoomMeetings().at(0)["topic"], "Deutsch B1 – Auftakt");
}

TEST_F(MeetingTools, TimesWithAZoneAreShownAndSentAsTheHostsLocalTime) {
    // A worker that writes its times in UTC or with an offset names instants;
    // Berlin is the host's zone here (one hour ahead in March).
    const auto script = [&] {
        // A GET reply with no stored link, both client ids, a start in UTC and an end with a
        // +01:00 offset.
        Rig.Worker.Script("GET", "objects/Termin/*", fakes::TFakeReply::Ok(Json{
            {"konferenz_link", nullptr},
            {"zoom", Json{{"client_id", "QvX3zoomApp01"}}},
            {"teams", Json{{"client_id", "8c3b1f6e-2d4a-4c1b-9e7f-0a5d3c2b1e4f"}}},
            {"teams_anfrage",
             Json{{"subject", "Prüfung"}, {"start", "2026-03-04T08:00:00Z"}, {"end", "2026-03-04T10:30:00+01:00"}}}}));
    };
    // The reply is scripted again before the Teams call so both tools read the same appointment.
    script();
    EXPECT_EQ(RunJson("create_zoom_meeting", {{"oid", Free}})["created"], true);
    script();
    EXPECT_EQ(RunJson("create_teams_meeting", {{"oid", Free}})["created"], true);
    ASSERT_EQ(Rig.Asked.size(), 2u);
    // 08:00Z is 09:00 in Berlin and 10:30+01:00 stays 10:30, so both consent texts show 09:00 -
    // 10:30.
    for (const auto& asked : Rig.Asked) EXPECT_NE(asked.Details.find("  Zeit: 04.03.2026 09:00 - 10:30\r\n"), std::string::npos);
    const Json zoom = Providers.ZoomMeetings().at(0);
    // Zoom gets the local start without an offset, the zone name and 90 minutes, from 09:00 to
    // 10:30.
    EXPECT_EQ(zoom["start_time"], "2026-03-04T09:00:00");
    EXPECT_EQ(zoom["timezone"], "Europe/Berlin");
    EXPECT_EQ(zoom["duration"], 90);
    const Json event = Providers.GraphEvents().at(0);
    // Graph gets the same local times without an offset.
    EXPECT_EQ(event["start"]["dateTime"], "2026-03-04T09:00:00");
    EXPECT_EQ(event["end"]["dateTime"], "2026-03-04T10:30:00");
}

TEST_F(MeetingTools, AFailedWriteBackStillCountsAsCreated) {
    // Only the write-back POST to the appointment fails.
    Rig.Worker.Script("POST", "objects/Termin/*", fakes::TFakeReply::ErrorObject(500, "Internal", "Datenbank gesperrt"));
    const Json answer = RunJson("create_zoom_meeting", {{"oid", Free}});
    // The meeting exists, so the answer is a success with link_in_notizen false and a fehler text
    // carrying the worker's message.
    EXPECT_EQ(answer["created"], true);
    EXPECT_EQ(answer["link_in_notizen"], false);
    EXPECT_TRUE(answer["fehler"].get<std::string>().starts_with(
        "Das Meeting wurde angelegt, der Link konnte aber nicht in den Termin eingetragen werden: "))
        << answer.dump();
    EXPECT_NE(answer["fehler"].get<std::string>().find("Datenbank gesperrt"), std::string::npos);
    EXPECT_EQ(StoredLink(Free), "");
}

TEST_F(MeetingTools, BadAppointmentDataAndFailedSignInsWriteNothing) {
    // The appointment reply lacks teams_anfrage, whose data the create needs.
    Rig.Worker.Script("GET", "objects/Termin/*", fakes::TFakeReply::Ok(Json{{"konferenz_link", nullptr},
                                                                           {"teams", Json{{"client_id", "8c3b1f6e-2d4a-4c1b-9e7f-0a5d3c2b1e4f"}}}}));
    EXPECT_EQ(RunError("create_teams_meeting", {{"oid", Free}}), "Fehler: Die Daten des Termins fehlen (diZoruVezize zu alt?).");
    Rig.Worker.Script("GET", "objects/Termin/*", fakes::TFakeReply::Ok(Json{
        {"zoom", Json{{"client_id", "QvX3zoomApp01"}}},
        {"teams_anfrage", Json{{"subject", "X"}, {"start", "2026-03-04T09:00:00+25:00"}, {"end", "2026-03-04T10:00:00Z"}}}}));
    // +25:00 is no valid offset, so the start is refused with an error that quotes it.
    EXPECT_EQ(RunError("create_zoom_meeting", {{"oid", Free}}), "Fehler: Ungültiger Beginn \"2026-03-04T09:00:00+25:00\".");
    // Deny makes the fake browser cancel the sign-in, which ends the call with the sign-in error.
    Browser.Mode = fakes::TFakeBrowser::TMode::Deny;
    EXPECT_EQ(RunError("create_teams_meeting", {{"oid", Free}}),
              "Fehler: Die Anmeldung bei Microsoft ist fehlgeschlagen: Der Benutzer hat abgebrochen.");
    // None of the three failures writes anything to the worker.
    EXPECT_TRUE(Rig.Writes().empty());
}

TEST_F(MeetingTools, StartConference) {
    // start_conference opens the stored link in the browser and names the provider and
    // appointment.
    EXPECT_EQ(RunJson("start_conference", {{"oid", Linked}}),
              (Json{{"started", true}, {"konferenz_anbieter", "Teams-Besprechung"}, {"termin", "Deutsch B1 – Auftakt"}}));
    EXPECT_EQ(Browser.Opened(), std::vector<std::string>{"https://teams.example/l/meetup-join/abc"});
    EXPECT_EQ(Rig.Log.back(), "Konferenz gestartet: Teams-Besprechung");
    // Without a stored link the answer is an error that points to the two create tools.
    EXPECT_EQ(RunError("start_conference", {{"oid", Free}}),
              "Fehler: Der Termin enthält keinen Konferenz-Link. Mit create_teams_meeting bzw. create_zoom_meeting kann "
              "eine Besprechung angelegt werden.");
    Rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
        // A stored value that the tool does not accept as a conference link.
        d.Konferenz[Free] = Json{{"url", "file:///etc/passwd"}, {"beschriftung", "Zoom-Meeting"}};
        return 0;
    });
    // It is refused with an error, and the browser still shows only the one earlier opening.
    EXPECT_EQ(RunError("start_conference", {{"oid", Free}}), "Fehler: \"file:///etc/passwd\" ist kein gültiger Konferenz-Link.");
    EXPECT_EQ(Browser.Opened().size(), 1u);
}

}  // namespace
}  // namespace quarvel
