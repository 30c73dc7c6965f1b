#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Json.h"
#include "meetings/LocalDateTime.h"
#include "meetings/OAuthSession.h"

namespace quarvel {

class ETeamsMeeting : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "ETeamsMeeting"; }
};

struct TTeamsAttendee {
    std::string Name;
    std::string EMail;
};

struct TTeamsMeetingRequest {
    std::string Subject;
    std::string BodyText;
    std::string Location;
    TLocalDateTime StartTime;
    TLocalDateTime EndTime;
    bool AllDay = false;
    std::vector<TTeamsAttendee> Attendees;  // only those with an e-mail address
    bool InviteAttendees = false;

    // From the worker's appointment data; raises ETeamsMeeting on missing or bad times.
    static TTeamsMeetingRequest FromJSON(const Json* data);
    std::string AttendeeNames() const;
};

struct TTeamsMeetingResult {
    std::string JoinUrl;
    std::string EventId;
    std::string WebLink;
    std::string Account;
};

// Creates a calendar event with a Teams meeting through Microsoft Graph, signed
// in with the browser (PKCE, loopback redirect on localhost). Everything runs
// on the caller's thread.
class TTeamsMeetingClient : public TOAuthSession {
public:
    static constexpr const char* kScope = "openid profile offline_access User.Read Calendars.ReadWrite";

    TTeamsMeetingClient(std::string_view clientId, std::string_view tenant);
    TTeamsMeetingResult CreateMeeting(const TTeamsMeetingRequest& request);

    // Test seams: the hosts (default: the public ones, or the environment's
    // QUARVEL_MICROSOFT_LOGIN_BASE_URL and QUARVEL_GRAPH_BASE_URL) and the
    // wait between join-link polls.
    void SetIdentityBaseUrl(std::string url) { FIdentityBase = std::move(url); }
    void SetGraphBaseUrl(std::string url) { FGraphBase = std::move(url); }
    void SetSleeper(ISleeper* sleeper) { FSleeper = sleeper ? sleeper : &ThreadSleeper(); }
    static void ResetTokenCache();

protected:
    std::string TokenUrl() const override;
    std::vector<std::pair<std::string, std::string>> RefreshPairs(const std::string& refreshToken) const override;
    void InteractiveSignIn() override;
    std::string AccountFromTokenAnswer(const Json& answer) const override;
    [[noreturn]] void Fail(const std::string& message) const override;

private:
    std::string AuthorizeUrl(const std::string& redirectUri, const std::string& state, const std::string& challenge) const;
    TApiAnswer Graph(const std::string& method, const std::string& url, const Json* body);

    std::string FClientID;
    std::string FTenant;
    std::string FIdentityBase;
    std::string FGraphBase;
    ISleeper* FSleeper = &ThreadSleeper();
};

std::string GraphErrorText(const Json& answer, int status);
std::string AccountFromIdToken(std::string_view token);
bool IsGuidClientId(std::string_view text);
// The Graph event body of a request; windowsZone empty sends the times in UTC.
Json TeamsEventBody(const TTeamsMeetingRequest& request, const std::string& windowsZone);

class IDesktopShell;
// Opens a meeting link: a Teams web link in the Teams app when one is
// registered for msteams:, any http(s) link in the browser. Raises ETeamsMeeting.
void OpenConferenceLink(const std::string& link, IDesktopShell& shell);

}  // namespace quarvel
