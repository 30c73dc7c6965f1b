// The loopback receiver as a browser meets it: real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <thread>

#include "common/HttpClient.h"
#include "documents/LoopbackReceiver.h"
#include "documents/OAuthDesktop.h"
#include "tests/fakes/FakeMeetingProviders.h"

using namespace quarvel;

namespace {

THttpResponse Get(int port, const std::string& target, const std::string& host = "127.0.0.1") {
    THttpRequest request;
    request.Url = "http://" + host + ":" + std::to_string(port) + target;
    return HttpExecute(request);
}

bool WaitShort(TLoopbackReceiver& r) {
    return r.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(5), nullptr);
}

}  // namespace

TEST(LoopbackReceiver, AnswersTheRedirectAndKeepsTheFirstValues) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    EXPECT_GE(r.Port(), 49200);
    EXPECT_LE(r.Port(), 64199);
    EXPECT_FALSE(r.Done());
    // Path caseless, "/" gets 404, a request without code 400: the wait goes on.
    EXPECT_EQ(Get(r.Port(), "/").Status, 404);
    EXPECT_EQ(Get(r.Port(), "/zoomx?code=a&state=s1").Status, 404);
    EXPECT_EQ(Get(r.Port(), "/zoom?state=s1").Status, 400);
    EXPECT_FALSE(r.Done());
    const THttpResponse page = Get(r.Port(), "/ZOOM?code=c%2B1&state=s1");
    EXPECT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.Body.find("Die Anmeldung bei Zoom ist abgeschlossen. Sie können dieses Fenster schließen"),
              std::string::npos);
    EXPECT_TRUE(page.Body.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><title>VEXO/Objects - Zoom"));
    ASSERT_TRUE(WaitShort(r));
    EXPECT_EQ(r.Code(), "c+1");
    EXPECT_EQ(r.State(), "s1");
    // Later redirects are answered but change nothing.
    EXPECT_EQ(Get(r.Port(), "/zoom?code=other&state=s1").Status, 200);
    EXPECT_EQ(Get(r.Port(), "/zoom?error=x&state=s1").Status, 200);
    EXPECT_EQ(r.Code(), "c+1");
    EXPECT_EQ(r.Error(), "");
}

TEST(LoopbackReceiver, ErrorRedirectsNeedTheMatchingState) {
    TLoopbackReceiver r("Microsoft", "/", "s1");
    r.Start(true);
    // A stray local request cannot end the sign-in or put text in front of the user.
    const THttpResponse stray = Get(r.Port(), "/?error=x&error_description=%3Cb%3EBitte+Passwort+eingeben%3C%2Fb%3E");
    EXPECT_EQ(stray.Status, 400);
    EXPECT_EQ(stray.Body.find("Passwort"), std::string::npos);
    EXPECT_FALSE(r.Done());
    // With the state and a code as well, it is an error all the same.
    const THttpResponse page = Get(r.Port(), "/?error=access_denied&error_description=%3Cnein%3E&code=c&state=s1");
    EXPECT_EQ(page.Status, 200);
    EXPECT_NE(page.Body.find("Die Anmeldung bei Microsoft ist fehlgeschlagen: &lt;nein&gt;"), std::string::npos);
    ASSERT_TRUE(WaitShort(r));
    EXPECT_EQ(r.Error(), "<nein>");
}

TEST(LoopbackReceiver, ListensOnBothLoopbackAddressesForLocalhostAndNoOtherAddress) {
    TLoopbackReceiver r("Microsoft", "/", "s");
    r.Start(true);
    if (r.ListensOnIPv6()) EXPECT_EQ(Get(r.Port(), "/?code=c6&state=s", "[::1]").Status, 200);
    else EXPECT_EQ(Get(r.Port(), "/?code=c6&state=s").Status, 200);
    // Every address but loopback stays closed: the port is bound to 127.0.0.1 and ::1 only.
    THttpRequest other;
    other.Url = "http://127.0.0.2:" + std::to_string(r.Port()) + "/?code=x&state=s";
    other.ConnectTimeoutMs = 2000;
    EXPECT_THROW(HttpExecute(other), EHttpError);
}

TEST(LoopbackReceiver, BrowserSignInOutcomes) {
    const auto build = [](const std::string& redirect) {
        return "http://127.0.0.1:9/oauth/authorize?redirect_uri=" + UrlEncode(redirect) + "&state=s1";
    };
    struct Case {
        fakes::TFakeBrowser::TMode mode;
        std::string expectedError;
    } cases[] = {
        {fakes::TFakeBrowser::TMode::Deny, "Die Anmeldung bei Zoom ist fehlgeschlagen: Der Benutzer hat abgebrochen."},
        {fakes::TFakeBrowser::TMode::WrongState, "Die Antwort der Anmeldung bei Zoom passt nicht zu dieser Anfrage (state)."},
        {fakes::TFakeBrowser::TMode::Refuse, "Der Browser für die Anmeldung bei Zoom konnte nicht geöffnet werden."},
        {fakes::TFakeBrowser::TMode::Silent, "Die Anmeldung bei Zoom wurde nicht innerhalb von 0 Minuten abgeschlossen."},
    };
    for (const auto& c : cases) {
        fakes::TFakeBrowser browser;
        browser.Mode = c.mode;
        try {
            RunBrowserSignIn("Zoom", "127.0.0.1", "/zoom", "s1", 1, build, browser);
            ADD_FAILURE() << c.expectedError;
        } catch (const EOAuthDesktop& e) {
            EXPECT_EQ(std::string(e.what()), c.expectedError);
        }
        if (c.mode == fakes::TFakeBrowser::TMode::Silent) {
            EXPECT_GT(browser.Pumped(), 0);  // the window kept answering
        }
    }
}

TEST(LoopbackReceiver, TheRedirectUriNamesHostPortAndPath) {
    fakes::TFakeMeetingProviders providers;
    fakes::TFakeBrowser browser;
    std::string redirect;
    const TOAuthBrowserSignIn result = RunBrowserSignIn(
        "Microsoft", "localhost", "", "st",
        5,
        [&](const std::string& uri) {
            redirect = uri;
            return providers.BaseUrl() + "/organizations/oauth2/v2.0/authorize?redirect_uri=" + UrlEncode(uri) + "&state=st";
        },
        browser);
    EXPECT_EQ(result.RedirectURI, redirect);
    EXPECT_TRUE(redirect.starts_with("http://localhost:")) << redirect;
    EXPECT_TRUE(redirect.ends_with("/")) << redirect;
    EXPECT_TRUE(result.Code.starts_with("code-"));
    EXPECT_EQ(browser.LastStatus(), 200);
}
