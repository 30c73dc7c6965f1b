/*
 * Creates Teams meetings as Microsoft Graph calendar events. A TTeamsMeetingRequest comes from the
 * worker's JSON, and TeamsEventBody shapes it into the event payload. TTeamsMeetingClient signs in
 * through the OAuthSession base against the Microsoft identity endpoints, posts the event and
 * polls it until Graph reports a join link. All Teams clients share one static token cache, whose
 * key of client ID and tenant decides which client's token it holds. Helpers beside it format
 * errors, read the account from an id token, check client IDs and open conference links.
 */
#include "meetings/TeamsMeetingClient.h"

#include <atomic>

#include <fmt/format.h>

#include "common/HttpClient.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "meetings/DesktopShell.h"
#include "meetings/MeetingTimeZone.h"
#include "meetings/OAuthDesktop.h"

namespace quarvel {

namespace {

// Up to six polls one second apart wait for a join link Graph has not yet added.
constexpr int kJoinLinkPolls = 6;
constexpr int kJoinLinkPollMs = 1000;

// Function-local static: one cache for the whole process, which ResetTokenCache overwrites.
TOAuthTokenCache& TeamsCache() {
    static TOAuthTokenCache cache;
    return cache;
}

std::string TenantOrDefault(std::string_view tenant) {
    std::string t = Trimmed(tenant);
    return t.empty() ? "organizations" : t;
}

// Client IDs compare case-insensitively, so " ABC " with an empty tenant gives
// "abc|organizations", the same key as "abc" with tenant "organizations".
std::string KeyOf(std::string_view clientId, std::string_view tenant) {
    return AsciiLower(Trimmed(clientId)) + "|" + TenantOrDefault(tenant);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Without a Windows zone name the time goes out as UTC; with one, the wall-clock time goes with
// the zone and Graph converts it.
Json EventTime(const TLocalDateTime& when, const std::string& windowsZone) {
    if (windowsZone.empty()) return Json{{"dateTime", FormatUtcIso(when)}, {"timeZone", "UTC"}};
    return Json{{"dateTime", FormatLocalIso(when)}, {"timeZone", windowsZone}};
}

// Empty when the event has no onlineMeeting object or no joinUrl in it.
std::string JoinUrlOf(const Json& event) {
    const Json* meeting = JsonObjectMember(event, "onlineMeeting");
    return meeting ? JsonString(meeting, "joinUrl") : std::string();
}

}  // namespace

TTeamsMeetingRequest TTeamsMeetingRequest::FromJSON(const Json* data) {
    if (!data || !data->is_object()) throw ETeamsMeeting("Keine Termindaten für die Teams-Besprechung erhalten.");
    TTeamsMeetingRequest r;
    r.Subject = JsonString(data, "subject");
    r.BodyText = JsonString(data, "body");
    r.Location = JsonString(data, "location");
    // A time error from ReadMeetingTimes is thrown with its own text.
    if (const std::string error = ReadMeetingTimes(*data, r.StartTime, r.EndTime, r.AllDay); !error.empty())
        throw ETeamsMeeting(error);
    r.InviteAttendees = JsonBool(*data, "invite_attendees", false);
    // Non-object entries are skipped and attendees with a blank e-mail dropped; a missing array
    // leaves the list empty.
    if (const Json* attendees = JsonArrayMember(*data, "attendees"))
        for (const Json& a : *attendees) {
            if (!a.is_object()) continue;
            TTeamsAttendee attendee{JsonString(&a, "name"), JsonString(&a, "email")};
            if (!TrimmedView(attendee.EMail).empty()) r.Attendees.push_back(std::move(attendee));
        }
    return r;
}

std::string TTeamsMeetingRequest::AttendeeNames() const {
    std::string out;
    for (const auto& a : Attendees) {
        if (!out.empty()) out += ", ";
        // The e-mail stands in for an empty name.
        out += a.Name.empty() ? a.EMail : a.Name;
    }
    return out;
}

// Only the trimmed 8-4-4-4-12 layout passes, with dashes at 8, 13, 18 and 23 and hex digits of
// either case elsewhere; an ID of zeros only is refused.
bool IsGuidClientId(std::string_view text) {
    const std::string_view t = TrimmedView(text);
    if (t.size() != 36) return false;
    bool allZero = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
        } else {
            if (!IsHex(t[i])) return false;
            if (t[i] != '0') allZero = false;
        }
    }
    return !allZero;
}

std::string GraphErrorText(const Json& answer, int status) {
    std::string text;
    // Graph nests its text under error.message, while the token endpoint uses error_description or
    // error; only the first line is kept, and an empty result becomes e.g. "HTTP 503".
    if (const Json* error = JsonObjectMember(answer, "error")) text = JsonString(error, "message");
    else {
        text = JsonString(&answer, "error_description");
        if (text.empty()) text = JsonString(&answer, "error");
    }
    text = text.substr(0, text.find('\r'));
    text = text.substr(0, text.find('\n'));
    return text.empty() ? "HTTP " + std::to_string(status) : text;
}

std::string AccountFromIdToken(std::string_view token) {
    // The payload is the second dot-separated part; fewer than two parts give empty, and the first
    // non-empty of preferred_username, upn and email wins.
    const std::vector<std::string> parts = SplitText(token, '.');
    if (parts.size() < 2) return {};
    const Json claims = ParseJsonObject(Base64UrlDecode(parts[1]));
    for (const char* name : {"preferred_username", "upn", "email"})
        if (std::string value = JsonString(&claims, name); !value.empty()) return value;
    return {};
}

Json TeamsEventBody(const TTeamsMeetingRequest& r, const std::string& windowsZone) {
    TLocalDateTime start = r.StartTime;
    TLocalDateTime end = r.EndTime;
    // All-day events run from midnight of the start day to the midnight after the end day.
    if (r.AllDay) {
        start = start.StartOfDay();
        end = end.StartOfNextDay();
    }
    std::string html = HtmlEscape(r.BodyText);
    // The text is escaped before the tags go in, and CRLF is replaced before LF so a CRLF gives
    // one <br>, not two.
    html = ReplaceAll(ReplaceAll(std::move(html), "\r\n", "<br>"), "\n", "<br>");
    Json body{{"subject", r.Subject},
              {"body", Json{{"contentType", "HTML"}, {"content", html}}},
              {"start", EventTime(start, windowsZone)},
              {"end", EventTime(end, windowsZone)}};
    if (r.AllDay) body["isAllDay"] = true;
    if (!TrimmedView(r.Location).empty()) body["location"] = Json{{"displayName", r.Location}};
    // Attendees are sent only when inviting is asked for and the list is non-empty, each as
    // required.
    if (r.InviteAttendees && !r.Attendees.empty()) {
        Json attendees = Json::array();
        for (const auto& a : r.Attendees)
            attendees.push_back(Json{{"emailAddress", Json{{"address", a.EMail}, {"name", a.Name}}}, {"type", "required"}});
        body["attendees"] = std::move(attendees);
    }
    // These ask Graph to attach a Teams meeting to the event and to refuse new time proposals.
    body["isOnlineMeeting"] = true;
    body["onlineMeetingProvider"] = "teamsForBusiness";
    body["allowNewTimeProposals"] = false;
    return body;
}

TTeamsMeetingClient::TTeamsMeetingClient(std::string_view clientId, std::string_view tenant)
    : TOAuthSession(TeamsCache(), KeyOf(clientId, tenant), "Teams", "Der Microsoft-Anmeldedienst ist nicht erreichbar: "),
      FClientID(Trimmed(clientId)),
      FTenant(TenantOrDefault(tenant)),
      FIdentityBase(ProviderBaseUrl("QUARVEL_MICROSOFT_LOGIN_BASE_URL", "https://login.microsoftonline.com")),
      FGraphBase(ProviderBaseUrl("QUARVEL_GRAPH_BASE_URL", "https://graph.microsoft.com")) {
    // The check runs on the trimmed ID, so a bad ID throws before any request is made.
    if (!IsGuidClientId(FClientID))
        throw ETeamsMeeting("Die Teams-Anbindung ist nicht eingerichtet: es fehlt die Client-ID der App-Registrierung in "
                            "Microsoft Entra ID (in VEXO/Objects als Administrator über die Termin-Funktion "
                            "\"Teams-Besprechung erstellen...\" eintragen).");
}

// Clears the cache for every Teams client, key included, so the next AccessToken refreshes from
// the file.
void TTeamsMeetingClient::ResetTokenCache() { TeamsCache() = TOAuthTokenCache{}; }

void TTeamsMeetingClient::Fail(const std::string& message) const { throw ETeamsMeeting(message); }

std::string TTeamsMeetingClient::TokenUrl() const {
    // The tenant is URL-encoded into the path, e.g. "organizations" gives the identity base plus
    // /organizations/oauth2/v2.0/token.
    return FIdentityBase + "/" + UrlEncode(FTenant) + "/oauth2/v2.0/token";
}

std::vector<std::pair<std::string, std::string>> TTeamsMeetingClient::RefreshPairs(const std::string& refreshToken) const {
    // The refresh repeats the sign-in scope.
    return {{"client_id", FClientID},
            {"grant_type", "refresh_token"},
            {"refresh_token", refreshToken},
            {"scope", kScope}};
}

std::string TTeamsMeetingClient::AccountFromTokenAnswer(const Json& answer) const {
    return AccountFromIdToken(JsonString(&answer, "id_token"));
}

std::string TTeamsMeetingClient::AuthorizeUrl(const std::string& redirectUri, const std::string& state,
                                              const std::string& challenge) const {
    // prompt=select_account has the browser offer an account choice, and response_mode=query
    // returns code and state in the redirect's query.
    return FIdentityBase + "/" + UrlEncode(FTenant) + "/oauth2/v2.0/authorize?client_id=" + UrlEncode(FClientID) +
           "&response_type=code&redirect_uri=" + UrlEncode(redirectUri) + "&response_mode=query&scope=" +
           UrlEncode(kScope) + "&state=" + UrlEncode(state) + "&code_challenge=" + UrlEncode(challenge) +
           "&code_challenge_method=S256&prompt=select_account";
}

// Signs in through the browser with a localhost loopback, then exchanges code, redirect URI and
// verifier for tokens; a non-200 or token-less answer throws with the error text.
void TTeamsMeetingClient::InteractiveSignIn() {
    const TPkceSignIn signIn = BrowserSignIn(
        "Microsoft", "localhost", "/", [this](const std::string& redirectUri, const std::string& state, const std::string& challenge) {
            return AuthorizeUrl(redirectUri, state, challenge);
        });
    const TOAuthAnswer answer = PostToken({{"client_id", FClientID},
                                           {"grant_type", "authorization_code"},
                                           {"code", signIn.Code},
                                           {"redirect_uri", signIn.RedirectURI},
                                           {"code_verifier", signIn.Verifier},
                                           {"scope", kScope}});
    if (answer.Status != 200 || JsonString(&answer.Body, "access_token").empty())
        throw ETeamsMeeting("Die Microsoft-Anmeldung ist fehlgeschlagen: " + GraphErrorText(answer.Body, answer.Status));
    AcceptTokens(answer.Body);
    // The account here is the id token's, or the cached or stored one when the answer names none.
    Status("Angemeldet als " + Cache().Account);
}

TOAuthSession::TApiAnswer TTeamsMeetingClient::Graph(const std::string& method, const std::string& url, const Json* body) {
    // Only GET and POST pass, in any case, and go out upper-cased; anything else throws before a
    // token is fetched.
    if (!SameTextAscii(method, "GET") && !SameTextAscii(method, "POST"))
        throw ETeamsMeeting("Nicht unterstützte Graph-Methode " + method);
    return ApiRequest(AsciiUpper(method), url, body, "Microsoft Graph ist nicht erreichbar: ");
}

TTeamsMeetingResult TTeamsMeetingClient::CreateMeeting(const TTeamsMeetingRequest& request) {
    if (TrimmedView(request.Subject).empty()) throw ETeamsMeeting("Der Termin hat keinen Betreff.");
    // The same all-day widening as TeamsEventBody, so an all-day event on a single day whose end
    // equals its start passes the check.
    const TLocalDateTime start = request.AllDay ? request.StartTime.StartOfDay() : request.StartTime;
    const TLocalDateTime end = request.AllDay ? request.EndTime.StartOfNextDay() : request.EndTime;
    if (!(start < end)) throw ETeamsMeeting("Das Ende des Termins liegt nicht nach dem Beginn.");
    const Json body = TeamsEventBody(request, WindowsTimeZoneKey());
    Status("Teams-Besprechung wird angelegt ...");
    const TApiAnswer created = Graph("POST", FGraphBase + "/v1.0/me/events", &body);
    if (created.Status != 200 && created.Status != 201) {
        std::string text = "Microsoft Graph hat die Besprechung abgelehnt: " + GraphErrorText(created.Body, created.Status);
        // A 403 gets a hint about the missing permission or mailbox.
        if (created.Status == 403) text += " (Berechtigung Calendars.ReadWrite fehlt oder das Konto hat kein Exchange-Postfach)";
        throw ETeamsMeeting(text);
    }
    TTeamsMeetingResult result;
    result.EventId = JsonString(&created.Body, "id");
    result.WebLink = JsonString(&created.Body, "webLink");
    result.Account = Cache().Account;
    result.JoinUrl = JoinUrlOf(created.Body);
    // Graph sometimes adds the meeting to the event a moment later.
    for (int poll = 0; result.JoinUrl.empty() && !result.EventId.empty() && poll < kJoinLinkPolls; ++poll) {
        static const std::atomic<bool> kNeverStopped{false};  // the poll is short and not cancellable
        FSleeper->SleepMs(kJoinLinkPollMs, kNeverStopped);
        const TApiAnswer event =
            Graph("GET", FGraphBase + "/v1.0/me/events/" + UrlEncode(result.EventId) + "?$select=onlineMeeting", nullptr);
        if (event.Status == 200) result.JoinUrl = JoinUrlOf(event.Body);
    }
    // The event already exists at this point, and the message says so while the call fails.
    if (result.JoinUrl.empty())
        throw ETeamsMeeting("Der Termin wurde im Microsoft-Kalender angelegt, aber Microsoft hat keinen Teams-Link "
                            "geliefert (ist für das Konto Microsoft Teams lizenziert und als "
                            "Standard-Onlinebesprechung erlaubt?).");
    return result;
}

void OpenConferenceLink(const std::string& link, IDesktopShell& shell) {
    const std::string trimmed = Trimmed(link);
    const std::string lower = AsciiLower(trimmed);
    // The scheme is checked case-insensitively after trimming; only http and https links are
    // accepted.
    if (!lower.starts_with("https://") && !lower.starts_with("http://"))
        throw ETeamsMeeting("\"" + link + "\" ist kein gültiger Konferenz-Link.");
    std::string target = trimmed;
    constexpr std::string_view kTeamsWeb = "https://teams.microsoft.com/l/";
    if (lower.starts_with(kTeamsWeb) && shell.HasSchemeHandler("msteams"))
        target = "msteams:/" + trimmed.substr(kTeamsWeb.size() - 2);
    if (shell.OpenUrl(target)) return;
    // When the app link does not open, the original web link is tried before failing.
    if (target != trimmed && shell.OpenUrl(trimmed)) return;
    throw ETeamsMeeting("Der Konferenz-Link konnte nicht geöffnet werden: " + link);
}

}  // namespace quarvel
