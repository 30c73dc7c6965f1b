#pragma once
#include <string>
#include <string_view>

#include "common/Exception.h"
#include "common/Json.h"
#include "meetings/LocalDateTime.h"
#include "meetings/OAuthSession.h"

namespace quarvel {

class EZoomMeeting : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EZoomMeeting"; }
};

struct TZoomMeetingRequest {
    std::string Subject;
    std::string Agenda;
    TLocalDateTime StartTime;
    TLocalDateTime EndTime;
    bool AllDay = false;

    static TZoomMeetingRequest FromJSON(const Json* data);
    TLocalDateTime EffectiveStart() const { return AllDay ? StartTime.StartOfDay() : StartTime; }
    int DurationMinutes() const;
};

struct TZoomMeetingResult {
    std::string JoinUrl;
    std::string MeetingId;  // integer text: Zoom's ids need 64 bits
    std::string Password;
    std::string Account;
    std::string TimeZone;
};

// Creates a scheduled Zoom meeting through the Zoom REST interface, signed in
// with the browser (PKCE, loopback redirect on 127.0.0.1/zoom). Everything
// runs on the caller's thread.
class TZoomMeetingClient : public TOAuthSession {
public:
    explicit TZoomMeetingClient(std::string_view clientId);
    TZoomMeetingResult CreateMeeting(const TZoomMeetingRequest& request);

    // Test seams (default: the public hosts, or the environment's
    // QUARVEL_ZOOM_OAUTH_BASE_URL and QUARVEL_ZOOM_API_BASE_URL).
    void SetOAuthBaseUrl(std::string url) { FOAuthBase = std::move(url); }
    void SetApiBaseUrl(std::string url) { FApiBase = std::move(url); }
    static void ResetTokenCache();

protected:
    std::string TokenUrl() const override { return FOAuthBase + "/oauth/token"; }
    std::vector<std::pair<std::string, std::string>> RefreshPairs(const std::string& refreshToken) const override;
    void InteractiveSignIn() override;
    [[noreturn]] void Fail(const std::string& message) const override;

private:
    std::string FClientID;
    std::string FOAuthBase;
    std::string FApiBase;
};

bool IsZoomClientId(std::string_view text);
std::string ZoomErrorText(const Json& answer, int status);
// The create-meeting body; ianaZone empty sends the start in UTC with "Z".
Json ZoomMeetingBody(const TZoomMeetingRequest& request, const std::string& ianaZone);

}  // namespace quarvel
