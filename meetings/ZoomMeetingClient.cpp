#include "meetings/ZoomMeetingClient.h"

#include "common/HttpClient.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "meetings/MeetingTimeZone.h"
#include "meetings/OAuthDesktop.h"

namespace quarvel {

namespace {

// Zoom's topic and agenda end a cut with three full stops.
constexpr std::string_view kZoomEllipsis = "...";

// One process-wide cache for every Zoom client, separate from the Teams one.
TOAuthTokenCache& ZoomCache() {
    static TOAuthTokenCache cache;
    return cache;
}

}  // namespace

TZoomMeetingRequest TZoomMeetingRequest::FromJSON(const Json* data) {
    if (!data || !data->is_object()) throw EZoomMeeting("Keine Termindaten für das Zoom-Meeting erhalten.");
    TZoomMeetingRequest r;
    r.Subject = JsonString(data, "subject");
    r.Agenda = JsonString(data, "body");
    if (const std::string error = ReadMeetingTimes(*data, r.StartTime, r.EndTime, r.AllDay); !error.empty())
        throw EZoomMeeting(error);
    return r;
}

// The end of an all-day event moves to the next midnight; 0 when the end is not after the start,
// and part minutes are dropped, e.g. 10:00 to 10:45:30 gives 45.
int TZoomMeetingRequest::DurationMinutes() const {
    const TLocalDateTime end = AllDay ? EndTime.StartOfNextDay() : EndTime;
    const TLocalDateTime start = EffectiveStart();
    if (!(start < end)) return 0;
    return static_cast<int>((end.WallSeconds() - start.WallSeconds()) / 60);
}

// After trimming, only 10 to 64 ASCII letters, digits, '-' and '_' pass.
bool IsZoomClientId(std::string_view text) {
    const std::string_view t = TrimmedView(text);
    if (t.size() < 10 || t.size() > 64) return false;
    for (const char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string ZoomErrorText(const Json& answer, int status) {
    // The first non-empty of the four fields wins and gets Zoom's code appended when there is one,
    // e.g. message X with code Y gives "X (Code Y)"; with none, "HTTP" and the status.
    for (const char* name : {"message", "reason", "error_description", "error"}) {
        std::string text = JsonString(&answer, name);
        if (text.empty()) continue;
        if (const std::string code = JsonString(&answer, "code"); !code.empty()) text += " (Code " + code + ")";
        return text;
    }
    return "HTTP " + std::to_string(status);
}

Json ZoomMeetingBody(const TZoomMeetingRequest& r, const std::string& ianaZone) {
    Json body{{"topic", CutWithEllipsis(Trimmed(r.Subject), 200, kZoomEllipsis)}, {"type", 2}};
    // With an IANA zone the wall-clock time goes with the zone; without one the start goes out in
    // UTC with a trailing Z.
    if (!ianaZone.empty()) {
        body["start_time"] = FormatLocalIso(r.EffectiveStart());
        body["timezone"] = ianaZone;
    } else {
        body["start_time"] = FormatUtcIso(r.EffectiveStart()) + "Z";
    }
    body["duration"] = r.DurationMinutes();
    if (const std::string agenda = Trimmed(r.Agenda); !agenda.empty()) body["agenda"] = CutWithEllipsis(agenda, 2000, kZoomEllipsis);
    return body;
}

// The key keeps the client ID's case, unlike the Teams key, and the prefix keeps it apart from
// Teams keys.
TZoomMeetingClient::TZoomMeetingClient(std::string_view clientId)
    : TOAuthSession(ZoomCache(), "zoom|" + Trimmed(clientId), "Zoom", "Der Zoom-Anmeldedienst ist nicht erreichbar: "),
      FClientID(Trimmed(clientId)),
      FOAuthBase(ProviderBaseUrl("QUARVEL_ZOOM_OAUTH_BASE_URL", "https://zoom.us")),
      FApiBase(ProviderBaseUrl("QUARVEL_ZOOM_API_BASE_URL", "https://api.zoom.us")) {
    if (!IsZoomClientId(FClientID))
        throw EZoomMeeting("Die Zoom-Anbindung ist nicht eingerichtet: es fehlt die Client-ID der Zoom-App (in "
                           "VEXO/Objects als Administrator über die Termin-Funktion \"Zoom-Meeting erstellen...\" "
                           "eintragen).");
}

void TZoomMeetingClient::ResetTokenCache() { ZoomCache() = TOAuthTokenCache{}; }

void TZoomMeetingClient::Fail(const std::string& message) const { throw EZoomMeeting(message); }

std::vector<std::pair<std::string, std::string>> TZoomMeetingClient::RefreshPairs(const std::string& refreshToken) const {
    // A refresh sends no scope, only the grant, the token and the client ID.
    return {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", FClientID}};
}

void TZoomMeetingClient::InteractiveSignIn() {
    const TPkceSignIn signIn = BrowserSignIn(
        "Zoom", "127.0.0.1", "/zoom", [this](const std::string& redirectUri, const std::string& state, const std::string& challenge) {
            return FOAuthBase + "/oauth/authorize?response_type=code&client_id=" + UrlEncode(FClientID) +
                   "&redirect_uri=" + UrlEncode(redirectUri) + "&state=" + UrlEncode(state) +
                   "&code_challenge=" + UrlEncode(challenge) + "&code_challenge_method=S256";
        });
    const TOAuthAnswer answer = PostToken({{"grant_type", "authorization_code"},
                                           {"code", signIn.Code},
                                           {"client_id", FClientID},
                                           {"redirect_uri", signIn.RedirectURI},
                                           {"code_verifier", signIn.Verifier}});
    if (answer.Status != 200 || JsonString(&answer.Body, "access_token").empty())
        throw EZoomMeeting("Die Zoom-Anmeldung ist fehlgeschlagen: " + ZoomErrorText(answer.Body, answer.Status));
    // Cleared first because the answer names no account, so AcceptTokens takes the file's stored
    // account instead of what the cache still held.
    Cache().Account.clear();
    AcceptTokens(answer.Body);
    Status("Bei Zoom angemeldet");
}

TZoomMeetingResult TZoomMeetingClient::CreateMeeting(const TZoomMeetingRequest& request) {
    if (TrimmedView(request.Subject).empty()) throw EZoomMeeting("Der Termin hat keinen Betreff.");
    // DurationMinutes is 0 both for an end not after the start and for a span under a minute, so
    // both are refused here.
    if (request.DurationMinutes() == 0) throw EZoomMeeting("Das Ende des Termins liegt nicht nach dem Beginn.");
    const Json body = ZoomMeetingBody(request, CurrentIanaTimeZone());
    Status("Zoom-Meeting wird angelegt ...");
    const TApiAnswer answer =
        ApiRequest("POST", FApiBase + "/v2/users/me/meetings", &body, "Die Zoom-API ist nicht erreichbar: ");
    if (answer.Status != 200 && answer.Status != 201) {
        std::string text = "Zoom hat das Meeting abgelehnt: " + ZoomErrorText(answer.Body, answer.Status);
        // A 400 or 403 gets a hint about the scope.
        if (answer.Status == 400 || answer.Status == 403) text += " (fehlt der App der Scope meeting:write:meeting?)";
        throw EZoomMeeting(text);
    }
    TZoomMeetingResult result;
    result.JoinUrl = JsonString(&answer.Body, "join_url");
    result.MeetingId = JsonString(&answer.Body, "id");
    result.Password = JsonString(&answer.Body, "password");
    result.TimeZone = JsonString(&answer.Body, "timezone");
    result.Account = JsonString(&answer.Body, "host_email");
    if (result.JoinUrl.empty()) throw EZoomMeeting("Zoom hat das Meeting angelegt, aber keinen Beitrittslink geliefert.");
    // A differing host e-mail becomes the signed-in account and is stored next to the existing
    // refresh token.
    if (!result.Account.empty() && result.Account != Cache().Account) {
        Cache().Account = result.Account;
        StoreAccount(result.Account);
    }
    return result;
}

}  // namespace quarvel
