// The Teams and Zoom clients against the fake providers: sign-in in the fake
// browser, token cache and refresh file, the meeting requests.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>

#include "common/Text.h"
#include "common/TextFile.h"
#include "meetings/DesktopShell.h"
#include "meetings/MeetingTimeZone.h"
#include "meetings/OAuthDesktop.h"
#include "meetings/TeamsMeetingClient.h"
#include "meetings/ZoomMeetingClient.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeMeetingProviders.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using fakes::TFakeBrowser;

namespace {

// Client IDs passed to the client constructors. They appear verbatim in the authorize URLs, and
// the Teams one appears lowercased in the token file key.
constexpr const char* kTeamsId = "8c3b1f6e-2d4a-4c1b-9e7f-0a5d3c2b1e4f";
constexpr const char* kZoomId = "QvX3zoomApp01";

// A clock the tests move by hand; the clients read it through SetClock, so token expiry is tested
// without waiting.
struct TManualClock : IClock {
    TDateTime Value = std::chrono::system_clock::now();
    TDateTime Now() const override { return Value; }
};

// Counts sleeps instead of sleeping, so join link polling finishes at once and the number of waits
// can be checked.
struct TCountingSleeper : ISleeper {
    int Calls = 0;
    void SleepMs(int, const std::atomic<bool>&) override { ++Calls; }
};

// Each test gets a fresh fake environment with its own home folder, fake providers and fake
// browser; the reference members only give them short names.
class MeetingFlow : public ::testing::Test {
protected:
    fakes::TFakeMeetingEnvironment Env;
    fakes::TTempFolder& Home = Env.Home;
    fakes::TFakeMeetingProviders& Providers = Env.Providers;
    TFakeBrowser& Browser = Env.Browser;
    TManualClock Clock;
    TCountingSleeper Sleeper;
    std::vector<std::string> Status;

    // Every call builds a new client on the shared clock, sleeper and Status list. Tokens stay
    // cached across client objects until ResetTokenCache, so a new client still reuses an earlier
    // sign-in. An empty tenant stores its sign-in under "organizations", and any other tenant
    // under a file of its own.
    TTeamsMeetingClient Teams(const char* tenant = "") {
        TTeamsMeetingClient client(kTeamsId, tenant);
        client.SetClock(&Clock);
        client.SetSleeper(&Sleeper);
        // Status collects every progress line, in order, from all clients made by this fixture.
        client.OnStatus = [this](const std::string& line) { Status.push_back(line); };
        return client;
    }
    TZoomMeetingClient Zoom() {
        TZoomMeetingClient client(kZoomId);
        client.SetClock(&Clock);
        client.OnStatus = [this](const std::string& line) { Status.push_back(line); };
        return client;
    }
    // The second attendee has no address. Invitations are off unless invite_attendees is set, so
    // the event sent from this request carries no attendees.
    static TTeamsMeetingRequest TeamsRequest() {
        const Json data{{"subject", "Dozentenbesprechung"}, {"body", "Zeile 1\nZeile <2>"}, {"location", "Raum 1"},
                        {"start", "2026-03-04T09:00:00"}, {"end", "2026-03-04T10:30:00"},
                        {"attendees", Json::array({Json{{"name", "Maria Huber"}, {"email", "maria.huber@example.org"}},
                                                   Json{{"name", "Ohne Adresse"}, {"email", ""}}})}};
        return TTeamsMeetingRequest::FromJSON(&data);
    }
    // changes overwrites or adds keys of the base request through Json::update, so each test
    // states only what differs.
    static TZoomMeetingRequest ZoomRequest(Json changes = Json::object()) {
        Json data{{"subject", "Dozentenbesprechung"}, {"body", "Agenda"}, {"start", "2026-03-04T09:00:00"},
                  {"end", "2026-03-04T10:30:00"}};
        data.update(changes);
        return TZoomMeetingRequest::FromJSON(&data);
    }
    // The number of token endpoint POSTs the fake provider has seen; each new sign-in or refresh
    // adds one.
    std::size_t TokenPosts(const char* provider) const { return Providers.TokenRequests(provider).size(); }
};

}  // namespace

TEST_F(MeetingFlow, TeamsSignsInOnceAndKeepsTheTokenUntilTwoMinutesBeforeExpiry) {
    const TTeamsMeetingResult first = Teams().CreateMeeting(TeamsRequest());
    EXPECT_TRUE(first.JoinUrl.starts_with("https://teams.microsoft.com/l/meetup-join/"));
    EXPECT_EQ(first.Account, fakes::TFakeMeetingProviders::kAccount);
    ASSERT_EQ(Browser.Opened().size(), 1u);
    const std::string authorize = Browser.Opened()[0];
    EXPECT_TRUE(authorize.starts_with(Providers.BaseUrl() + "/organizations/oauth2/v2.0/authorize?client_id=" + kTeamsId +
                                      "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A"))
        << authorize;
    EXPECT_NE(authorize.find("&response_mode=query&scope=openid%20profile%20offline_access%20User.Read%20Calendars.ReadWrite&state="),
              std::string::npos);
    EXPECT_TRUE(authorize.ends_with("&code_challenge_method=S256&prompt=select_account"));
    // The sign-in happens inside the first Graph request.
    EXPECT_EQ(Status, (std::vector<std::string>{"Teams-Besprechung wird angelegt ...",
                                                "Anmeldung bei Microsoft im Browser ...",
                                                std::string("Angemeldet als ") + fakes::TFakeMeetingProviders::kAccount}));
    // The first token request exchanges the browser's code, with a PKCE verifier of 43 characters,
    // the shortest PKCE allows.
    const auto grant = Providers.TokenRequests("microsoft").at(0);
    EXPECT_EQ(grant.at("grant_type"), "authorization_code");
    EXPECT_EQ(grant.at("code_verifier").size(), 43u);

    // The event as Graph receives it.
    const Json event = Providers.GraphEvents().at(0);
    // The body text is HTML-escaped and its line breaks are turned into <br>.
    EXPECT_EQ(event["body"]["content"], "Zeile 1<br>Zeile &lt;2&gt;");
    // The local start is sent unchanged, together with the Windows zone name.
    EXPECT_EQ(event["start"], (Json{{"dateTime", "2026-03-04T09:00:00"}, {"timeZone", "W. Europe Standard Time"}}));
    EXPECT_FALSE(event.contains("attendees"));  // not invited
    EXPECT_EQ(event["location"]["displayName"], "Raum 1");

    // 57 minutes later the token still serves; 58 minutes and one second later it does not.
    Clock.Value += std::chrono::minutes(57);
    Teams().CreateMeeting(TeamsRequest());
    EXPECT_EQ(TokenPosts("microsoft"), 1u);
    Clock.Value += std::chrono::seconds(61);
    Teams().CreateMeeting(TeamsRequest());
    ASSERT_EQ(TokenPosts("microsoft"), 2u);
    EXPECT_EQ(Providers.TokenRequests("microsoft")[1].at("grant_type"), "refresh_token");
    EXPECT_EQ(Browser.Opened().size(), 1u);  // the refresh spared the browser
}

TEST_F(MeetingFlow, TheRefreshTokenFileSparesTheBrowserAcrossRuns) {
    Zoom().CreateMeeting(ZoomRequest());
    // The token file is found by provider name plus a key built from "zoom|" and the client ID.
    const auto file = TokenFilePath("Zoom", std::string("zoom|") + kZoomId);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string stored = ReadFileBytes(file);
    EXPECT_EQ(stored.find("zoom-rt-"), std::string::npos);  // protected, never in clear
    TZoomMeetingClient::ResetTokenCache();  // a new program run
    Zoom().CreateMeeting(ZoomRequest());
    // Still one browser opening: the refresh token read from the file was enough for the second
    // run.
    EXPECT_EQ(Browser.Opened().size(), 1u);
    ASSERT_EQ(TokenPosts("zoom"), 2u);
    EXPECT_EQ(Providers.TokenRequests("zoom")[1].at("grant_type"), "refresh_token");
    // Zoom rotates the refresh token; the file holds the new one.
    const auto loaded = LoadProtectedJson(file);
    ASSERT_TRUE(loaded);
    // The stored refresh token differs from the one just sent, so the rotated token from the reply
    // was written back.
    EXPECT_NE(JsonString(&*loaded, "refresh_token"), Providers.TokenRequests("zoom")[1].at("refresh_token"));
    EXPECT_EQ(JsonString(&*loaded, "account"), fakes::TFakeMeetingProviders::kAccount);
}

TEST_F(MeetingFlow, ARefusedRefreshDeletesTheFileAServiceFailureKeepsIt) {
    struct Case {
        int status;
        Json body;
        // invalid_grant (400) and invalid_client (401) mean the stored sign-in is of no more use,
        // so its file is deleted. 503, 429 and a 200 without a token leave the file for a later
        // try.
        bool fileKept;
    } cases[] = {
        {400, Json{{"error", "invalid_grant"}}, false},
        {401, Json{{"error", "invalid_client"}}, false},
        {503, Json::object(), true},
        {429, Json{{"error", "too_many_requests"}}, true},
        {200, Json::object(), true},  // a proxy's page, no token in it
    };
    for (const auto& c : cases) {
        Teams().CreateMeeting(TeamsRequest());
        const auto file = TokenFilePath("Teams", AsciiLower(kTeamsId) + std::string("|organizations"));
        ASSERT_TRUE(std::filesystem::exists(file));
        TTeamsMeetingClient::ResetTokenCache();
        const std::size_t opened = Browser.Opened().size();
        Providers.QueueTokenReply("microsoft", c.status, c.body);
        // Refused or not, the meeting comes through the browser sign-in.
        Browser.Mode = TFakeBrowser::TMode::Silent;
        TTeamsMeetingClient client = Teams();
        // A silent browser and a one-second limit make every case end in ETeamsMeeting after
        // exactly one more browser opening.
        client.SetTimeoutSeconds(1);
        EXPECT_THROW(client.CreateMeeting(TeamsRequest()), ETeamsMeeting);
        EXPECT_EQ(Browser.Opened().size(), opened + 1) << c.status;
        EXPECT_EQ(std::filesystem::exists(file), c.fileKept) << c.status;
        Browser.Mode = TFakeBrowser::TMode::SignIn;
        // Resets the mode and the cache so the next case begins with a fresh sign-in through the
        // browser.
        TTeamsMeetingClient::ResetTokenCache();
    }
}

TEST_F(MeetingFlow, AnUnreachableSignInServiceIsReportedAndKeepsTheStoredToken) {
    // A loopback port with nothing listening, so sending the refresh fails at connect.
    const std::string closed = "http://127.0.0.1:" + std::to_string(fakes::ClosedLoopbackPort());
    Zoom().CreateMeeting(ZoomRequest());
    Teams().CreateMeeting(TeamsRequest());
    const std::size_t opened = Browser.Opened().size();
    TZoomMeetingClient::ResetTokenCache();
    TTeamsMeetingClient::ResetTokenCache();
    struct Case {
        std::function<void()> create;
        std::filesystem::path file;
        std::string message;
    } cases[] = {
        {[&] {
             TZoomMeetingClient client = Zoom();
             client.SetOAuthBaseUrl(closed);
             client.SetTimeoutSeconds(1);
             client.CreateMeeting(ZoomRequest());
         },
         TokenFilePath("Zoom", std::string("zoom|") + kZoomId), "Der Zoom-Anmeldedienst ist nicht erreichbar: "},
        {[&] {
             TTeamsMeetingClient client = Teams();
             client.SetIdentityBaseUrl(closed);
             client.SetTimeoutSeconds(1);
             client.CreateMeeting(TeamsRequest());
         },
         TokenFilePath("Teams", AsciiLower(kTeamsId) + std::string("|organizations")),
         "Der Microsoft-Anmeldedienst ist nicht erreichbar: "},
    };
    for (const auto& c : cases) {
        // The refresh could not be sent: that is the answer, not a browser that
        // could not reach the service either; the stored sign-in stays.
        try {
            c.create();
            ADD_FAILURE() << c.message;
        } catch (const EQuarvel& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
        EXPECT_TRUE(std::filesystem::exists(c.file)) << c.message;
    }
    // No browser was opened: a refresh that could not be sent ends the call instead of falling
    // back to a new sign-in.
    EXPECT_EQ(Browser.Opened().size(), opened);
}

TEST_F(MeetingFlow, ATokenLifetimeOutsideASaneRangeIsClamped) {
    struct Case {
        Json expiresIn;
        bool servesAfterTwoHours;
    } cases[] = {
        {Json(1e10), true},
        {Json(std::numeric_limits<std::int64_t>::max()), true},
        {Json(std::numeric_limits<std::int64_t>::min()), false},
        {Json(-5), false},
        {Json("9999999999999999999999"), false},  // no number: the default hour
    };
    for (const auto& c : cases) {
        TZoomMeetingClient::ResetTokenCache();
        Providers.SetTokenLifetime(c.expiresIn);
        Zoom().CreateMeeting(ZoomRequest());
        const std::size_t posts = TokenPosts("zoom");
        // A lifetime is never longer than a day: two hours later a long one still
        // serves, two days later none does.
        Clock.Value += std::chrono::hours(2);
        Zoom().CreateMeeting(ZoomRequest());
        EXPECT_EQ(TokenPosts("zoom") == posts, c.servesAfterTwoHours) << c.expiresIn.dump();
        Clock.Value += std::chrono::hours(48);
        const std::size_t before = TokenPosts("zoom");
        Zoom().CreateMeeting(ZoomRequest());
        EXPECT_EQ(TokenPosts("zoom"), before + 1) << c.expiresIn.dump();
    }
}

TEST_F(MeetingFlow, A401IsRetriedOnceWithANewToken) {
    Teams().CreateMeeting(TeamsRequest());
    Providers.RevokeAccessTokens();
    Teams().CreateMeeting(TeamsRequest());  // 401, refresh, again
    EXPECT_EQ(TokenPosts("microsoft"), 2u);
    EXPECT_EQ(Providers.GraphEvents().size(), 2u);
    // A second 401 stands: the answer is reported, not retried without end.
    Providers.QueueGraphReply(401, Json{{"error", Json{{"message", "Token abgelehnt"}}}});
    Providers.QueueGraphReply(401, Json{{"error", Json{{"message", "Token abgelehnt"}}}});
    try {
        Teams().CreateMeeting(TeamsRequest());
        ADD_FAILURE();
    } catch (const ETeamsMeeting& e) {
        EXPECT_STREQ(e.what(), "Microsoft Graph hat die Besprechung abgelehnt: Token abgelehnt");
    }
}

TEST_F(MeetingFlow, TeamsJoinLinkPollingAndRefusals) {
    Providers.SetJoinLinkAfterPolls(3);
    const TTeamsMeetingResult late = Teams().CreateMeeting(TeamsRequest());
    EXPECT_FALSE(late.JoinUrl.empty());
    // The join link appears on the third poll, and three polls come with three sleeper calls.
    EXPECT_EQ(Providers.GraphPolls(), 3);
    EXPECT_EQ(Sleeper.Calls, 3);
    Providers.SetJoinLinkAfterPolls(-1);
    try {
        Teams().CreateMeeting(TeamsRequest());
        ADD_FAILURE();
    } catch (const ETeamsMeeting& e) {
        EXPECT_STREQ(e.what(), "Der Termin wurde im Microsoft-Kalender angelegt, aber Microsoft hat keinen Teams-Link "
                               "geliefert (ist für das Konto Microsoft Teams lizenziert und als "
                               "Standard-Onlinebesprechung erlaubt?).");
    }
    // When no link ever comes, polling stops after six more polls and the event is reported as
    // created without a Teams link.
    EXPECT_EQ(Providers.GraphPolls(), 3 + 6);
    Providers.QueueGraphReply(403, Json{{"error", Json{{"code", "ErrorAccessDenied"}, {"message", "Access is denied."}}}});
    try {
        Teams().CreateMeeting(TeamsRequest());
        ADD_FAILURE();
    } catch (const ETeamsMeeting& e) {
        // For a 403 the message adds a hint about the missing Calendars.ReadWrite permission or
        // mailbox.
        EXPECT_STREQ(e.what(), "Microsoft Graph hat die Besprechung abgelehnt: Access is denied. (Berechtigung "
                               "Calendars.ReadWrite fehlt oder das Konto hat kein Exchange-Postfach)");
    }
}

TEST_F(MeetingFlow, TeamsEventBodies) {
    Json data{{"subject", "Tag der offenen Tür"}, {"start", "2026-03-04"}, {"end", "2026-03-04"}, {"all_day", true},
              {"invite_attendees", true},
              {"attendees", Json::array({Json{{"name", ""}, {"email", "a@x.example"}}, Json{{"name", "B"}}, 7})}};
    TTeamsMeetingRequest request = TTeamsMeetingRequest::FromJSON(&data);
    // The attendee without an address and the entry that is no object are dropped, leaving one.
    // With an empty name, AttendeeNames shows the address.
    ASSERT_EQ(request.Attendees.size(), 1u);
    EXPECT_EQ(request.AttendeeNames(), "a@x.example");
    const Json body = TeamsEventBody(request, "W. Europe Standard Time");
    EXPECT_EQ(body["start"]["dateTime"], "2026-03-04T00:00:00");
    // All day means from midnight of the start day to midnight of the day after the end day.
    EXPECT_EQ(body["end"]["dateTime"], "2026-03-05T00:00:00");
    EXPECT_EQ(body["isAllDay"], true);
    EXPECT_EQ(body["attendees"][0], (Json{{"emailAddress", Json{{"address", "a@x.example"}, {"name", ""}}}, {"type", "required"}}));
    // Without a zone name the same moment goes in UTC (Berlin is UTC+1 in March).
    const Json utc = TeamsEventBody(request, "");
    EXPECT_EQ(utc["start"], (Json{{"dateTime", "2026-03-03T23:00:00"}, {"timeZone", "UTC"}}));
    // A start with an offset names an instant: Berlin's local time of it.
    data["start"] = "2026-03-04T08:00:00+00:00";
    data["end"] = "2026-03-04T10:00:00+01:00";
    data["all_day"] = false;
    const TTeamsMeetingRequest zoned = TTeamsMeetingRequest::FromJSON(&data);
    // 08:00 UTC is 09:00 in Berlin, and 10:00+01:00 is 09:00 UTC.
    EXPECT_EQ(TeamsEventBody(zoned, "W. Europe Standard Time")["start"]["dateTime"], "2026-03-04T09:00:00");
    EXPECT_EQ(TeamsEventBody(zoned, "")["end"], (Json{{"dateTime", "2026-03-04T09:00:00"}, {"timeZone", "UTC"}}));
    // An offset of hours without minutes is refused, and the message quotes the text as given.
    data["start"] = "2026-03-04T09:00:00+1";
    try {
        TTeamsMeetingRequest::FromJSON(&data);
        ADD_FAILURE();
    } catch (const ETeamsMeeting& e) {
        EXPECT_STREQ(e.what(), "Ungültiger Beginn \"2026-03-04T09:00:00+1\".");
    }
    EXPECT_THROW(TTeamsMeetingClient("00000000-0000-0000-0000-000000000000", ""), ETeamsMeeting);
}

TEST_F(MeetingFlow, ZoomMeetingBodies) {
    const TZoomMeetingResult result = Zoom().CreateMeeting(ZoomRequest({{"subject", std::string(250, 'x')}}));
    EXPECT_EQ(result.MeetingId, "9007199254740994");  // past 2^53: no detour through a double
    EXPECT_EQ(result.TimeZone, "Europe/Berlin");
    EXPECT_EQ(result.Account, fakes::TFakeMeetingProviders::kAccount);
    const std::string authorize = Browser.Opened().at(0);
    EXPECT_TRUE(authorize.starts_with(Providers.BaseUrl() + "/oauth/authorize?response_type=code&client_id=QvX3zoomApp01"
                                                            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
        << authorize;
    EXPECT_NE(authorize.find("%2Fzoom&state="), std::string::npos);
    EXPECT_EQ(authorize.find("scope"), std::string::npos);
    const Json sent = Providers.ZoomMeetings().at(0);
    // A 250-character subject is cut to 197 characters plus "...", 200 in all.
    EXPECT_EQ(sent["topic"], std::string(197, 'x') + "...");
    EXPECT_EQ(sent["start_time"], "2026-03-04T09:00:00");
    EXPECT_EQ(sent["timezone"], "Europe/Berlin");
    // 09:00 to 10:30 gives a duration of 90 minutes.
    EXPECT_EQ(sent["duration"], 90);
    EXPECT_EQ(sent["agenda"], "Agenda");
    EXPECT_EQ(sent["type"], 2);

    const TZoomMeetingRequest allDay = ZoomRequest({{"all_day", true}, {"start", "2026-03-04T11:00:00"}, {"end", "2026-03-04"}});
    // All day gives 1440 minutes, and the start moves to midnight whatever time was given.
    EXPECT_EQ(allDay.DurationMinutes(), 1440);
    EXPECT_EQ(ZoomMeetingBody(allDay, "Europe/Berlin")["start_time"], "2026-03-04T00:00:00");
    // A 2000-character agenda is sent uncut, unlike the subject.
    EXPECT_EQ(ZoomMeetingBody(ZoomRequest({{"body", std::string(2000, 'a')}}), "UTC")["agenda"], std::string(2000, 'a'));
    // An unknown zone: the start in UTC with "Z", no "timezone".
    const Json utc = ZoomMeetingBody(ZoomRequest(), "");
    // 09:00 in Berlin (UTC+1 in March) is 08:00Z.
    EXPECT_EQ(utc["start_time"], "2026-03-04T08:00:00Z");
    EXPECT_FALSE(utc.contains("timezone"));
    try {
        Zoom().CreateMeeting(ZoomRequest({{"end", "2026-03-04T09:00:00"}}));
        ADD_FAILURE();
    } catch (const EZoomMeeting& e) {
        // An end equal to the start is refused with this message.
        EXPECT_STREQ(e.what(), "Das Ende des Termins liegt nicht nach dem Beginn.");
    }
}

TEST_F(MeetingFlow, ZoomWithoutIcuAndAnUnknownZoneSendsUtc) {
    // With TZ set to Lima and ICU zone lookup switched off, the zone is unknown, so 09:00 local
    // plus five hours goes out as 14:00Z.
    fakes::TScopedEnv lima("TZ", "America/Lima");
    tzset();
    SetZoneIcuEnabled(false);
    Zoom().CreateMeeting(ZoomRequest());
    const Json sent = Providers.ZoomMeetings().at(0);
    EXPECT_EQ(sent["start_time"], "2026-03-04T14:00:00Z");  // Lima is UTC-5
    EXPECT_FALSE(sent.contains("timezone"));
}

TEST_F(MeetingFlow, ZoomRefusalsAndAFailedTokenSaveIsLogged) {
    Providers.QueueZoomReply(400, Json{{"code", 300}, {"message", "X"}});
    try {
        Zoom().CreateMeeting(ZoomRequest());
        ADD_FAILURE();
    } catch (const EZoomMeeting& e) {
        // Zoom's message and code are both shown, followed by a hint about the write scope.
        EXPECT_STREQ(e.what(), "Zoom hat das Meeting abgelehnt: X (Code 300) (fehlt der App der Scope meeting:write:meeting?)");
    }
    // The token folder cannot be written: the next rotation is logged, without the token.
    TZoomMeetingClient::ResetTokenCache();
    // The Zoom token folder is replaced by a plain file of the same name, so saving the sign-in
    // after the fresh sign-in cannot succeed.
    const auto folder = Home.Path() / "local" / "VEXOObjects" / "Zoom";
    std::filesystem::remove_all(folder);
    WriteFileAtomic(folder, "kein Ordner");
    Status.clear();
    Zoom().CreateMeeting(ZoomRequest());
    bool logged = false;
    for (const auto& line : Status) {
        // The fake issues refresh tokens starting with zoom-rt-, and no status line may contain
        // one.
        EXPECT_EQ(line.find("zoom-rt-"), std::string::npos) << line;
        if (line.starts_with("Die Anmeldung konnte nicht für den nächsten Programmstart gespeichert werden: ")) logged = true;
    }
    EXPECT_TRUE(logged);
}

TEST_F(MeetingFlow, ASignInRefusedByTheProviderNamesItsReason) {
    Providers.QueueTokenReply("microsoft", 400, Json{{"error", "invalid_grant"}, {"error_description", "AADSTS54005: Code schon benutzt\r\nTrace ID: 1"}});
    try {
        Teams().CreateMeeting(TeamsRequest());
        ADD_FAILURE();
    } catch (const ETeamsMeeting& e) {
        // Only the first line of error_description is shown, so the trace ID line is cut off.
        EXPECT_STREQ(e.what(), "Die Microsoft-Anmeldung ist fehlgeschlagen: AADSTS54005: Code schon benutzt");
    }
    // A denied sign-in in the browser reaches the Zoom client as the receiver's error text.
    Browser.Mode = TFakeBrowser::TMode::Deny;
    try {
        Zoom().CreateMeeting(ZoomRequest());
        ADD_FAILURE();
    } catch (const EZoomMeeting& e) {
        EXPECT_STREQ(e.what(), "Die Anmeldung bei Zoom ist fehlgeschlagen: Der Benutzer hat abgebrochen.");
    }
}

TEST_F(MeetingFlow, SignedInAccountAndSignOut) {
    TTeamsMeetingClient client = Teams("akademie.example");
    EXPECT_EQ(client.SignedInAccount(), "");
    client.CreateMeeting(TeamsRequest());
    EXPECT_EQ(client.SignedInAccount(), fakes::TFakeMeetingProviders::kAccount);
    TTeamsMeetingClient::ResetTokenCache();
    EXPECT_EQ(Teams("akademie.example").SignedInAccount(), fakes::TFakeMeetingProviders::kAccount);  // from the file
    EXPECT_EQ(Teams().SignedInAccount(), "");  // another tenant, another file
    client.SignOut();
    // SignedInAccount also reads the stored file, so an empty result here means SignOut cleared
    // both the cache and the file for this tenant.
    EXPECT_EQ(client.SignedInAccount(), "");
}

TEST_F(MeetingFlow, OpeningConferenceLinks) {
    struct Case {
        const char* link;
        bool handler;
        const char* opened;
    } cases[] = {
        {" https://teams.microsoft.com/l/meetup-join/19%3a1 ", true, "msteams:/l/meetup-join/19%3a1"},
        {"https://teams.microsoft.com/l/meetup-join/19%3a1", false, "https://teams.microsoft.com/l/meetup-join/19%3a1"},
        {"HTTPS://us02web.zoom.us/j/85012345678901", true, "HTTPS://us02web.zoom.us/j/85012345678901"},
    };
    for (const auto& c : cases) {
        TFakeBrowser browser;
        // A Teams join link is trimmed and switched to the msteams: scheme only when a handler for
        // that scheme exists. Other links open as given, including the case of their scheme.
        browser.SchemeHandler = c.handler;
        OpenConferenceLink(c.link, browser);
        EXPECT_EQ(browser.Opened(), std::vector<std::string>{c.opened}) << c.link;
    }
    TFakeBrowser browser;
    try {
        OpenConferenceLink("ftp://example.org/x", browser);
        ADD_FAILURE();
    } catch (const ETeamsMeeting& e) {
        // A link that is not http or https is refused, and the message quotes it.
        EXPECT_STREQ(e.what(), "\"ftp://example.org/x\" ist kein gültiger Konferenz-Link.");
    }
    browser.Mode = TFakeBrowser::TMode::Refuse;
    EXPECT_THROW(OpenConferenceLink("https://x.example/j/1", browser), ETeamsMeeting);
    // Refuse makes OpenConferenceLink throw, yet the fake still records the one attempted opening.
    EXPECT_TRUE(browser.Opened().size() == 1);
}
