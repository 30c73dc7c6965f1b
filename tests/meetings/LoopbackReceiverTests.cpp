// The loopback receiver as a browser meets it: real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/HttpClient.h"
#include "meetings/LoopbackReceiver.h"
#include "meetings/OAuthDesktop.h"
#include "tests/fakes/FakeMeetingProviders.h"
#include "tests/meetings/RawLoopbackClient.h"

using namespace quarvel;
using quarvel::testing::TDribblingClient;
using quarvel::testing::TRawLoopbackClient;

namespace {

// host is put into the URL as given, so an IPv6 literal must come already bracketed, as "[::1]".
THttpResponse Get(int port, const std::string& target, const std::string& host = "127.0.0.1") {
    THttpRequest request;
    request.Url = "http://" + host + ":" + std::to_string(port) + target;
    return HttpExecute(request);
}

// Both helpers return what Wait returns for a deadline 5 or 30 seconds ahead. The tests read true
// as the sign-in having ended, and use the longer wait where many slow or idle connections compete
// with the redirect.
bool WaitShort(TLoopbackReceiver& r) {
    return r.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(5), nullptr);
}

bool WaitLong(TLoopbackReceiver& r) {
    return r.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(30), nullptr);
}

// A browser's redirect on a fresh connection, with a generous idle limit.
THttpResponse Redirect(int port, const std::string& target) {
    THttpRequest request;
    request.Url = "http://127.0.0.1:" + std::to_string(port) + target;
    // The 20-second limits keep the client from giving up while the receiver is still busy with
    // the slow connections.
    request.ConnectTimeoutMs = 20000;
    request.ReceiveTimeoutMs = 20000;
    return HttpExecute(request);
}

// Polls every 5 ms, at most 2000 times (about ten seconds), until the client has begun sending or
// has already finished, so the redirect is sent only after the slow connections are in place.
void WaitUntilStarted(const TDribblingClient& client) {
    for (int i = 0; i < 2000 && !client.Started() && !client.Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

TEST(LoopbackReceiver, AnswersTheRedirectAndKeepsTheFirstValues) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    // The port is chosen from 49200 to 64199, a range of 15000 ports.
    EXPECT_GE(r.Port(), 49200);
    EXPECT_LE(r.Port(), 64199);
    EXPECT_FALSE(r.Done());
    // Path caseless, "/" gets 404, a request without code 400: the wait goes on.
    EXPECT_EQ(Get(r.Port(), "/").Status, 404);
    EXPECT_EQ(Get(r.Port(), "/zoomx?code=a&state=s1").Status, 404);
    EXPECT_EQ(Get(r.Port(), "/zoom?state=s1").Status, 400);
    EXPECT_FALSE(r.Done());
    // The path matches regardless of case and the query is URL-decoded: %2B becomes '+', so the
    // code reads c+1.
    const THttpResponse page = Get(r.Port(), "/ZOOM?code=c%2B1&state=s1");
    EXPECT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.Body.find("Die Anmeldung bei Zoom ist abgeschlossen. Sie können dieses Fenster schließen"),
              std::string::npos);
    EXPECT_TRUE(page.Body.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><title>VEXO/Objects - Zoom"));
    ASSERT_TRUE(WaitShort(r));
    EXPECT_EQ(r.Code(), "c+1");
    // Later redirects are answered but change nothing.
    EXPECT_EQ(Get(r.Port(), "/zoom?code=other&state=s1").Status, 200);
    EXPECT_EQ(Get(r.Port(), "/zoom?error=x&state=s1").Status, 200);
    EXPECT_EQ(r.Code(), "c+1");
    EXPECT_EQ(r.Error(), "");
}

// On the page the description is HTML-escaped (<nein> becomes &lt;nein&gt;), while Error() keeps
// the raw text. An error wins over a code in the same redirect.
TEST(LoopbackReceiver, ErrorRedirectsNeedTheMatchingState) {
    TLoopbackReceiver r("Microsoft", "/", "s1");
    r.Start(true);
    // A stray local request cannot end the sign-in or put text in front of the user.
    const THttpResponse stray = Get(r.Port(), "/?error=x&error_description=%3Cb%3EBitte+Passwort+eingeben%3C%2Fb%3E");
    EXPECT_EQ(stray.Status, 400);
    // The 400 page must not echo the description, so text from a stray request never reaches the
    // page.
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
    // Uses ::1 only when the receiver reports listening there; otherwise the IPv4 address carries
    // the check.
    if (r.ListensOnIPv6()) EXPECT_EQ(Get(r.Port(), "/?code=c6&state=s", "[::1]").Status, 200);
    else EXPECT_EQ(Get(r.Port(), "/?code=c6&state=s").Status, 200);
    // Every address but loopback stays closed: the port is bound to 127.0.0.1 and ::1 only.
    THttpRequest other;
    other.Url = "http://127.0.0.2:" + std::to_string(r.Port()) + "/?code=x&state=s";
    other.ConnectTimeoutMs = 2000;
    EXPECT_THROW(HttpExecute(other), EHttpError);
}

TEST(LoopbackReceiver, BrowserSignInOutcomes) {
    // build receives the redirect URI that RunBrowserSignIn chose and returns the authorize URL
    // handed to the browser.
    const auto build = [](const std::string& redirect) {
        return "http://127.0.0.1:9/oauth/authorize?redirect_uri=" + UrlEncode(redirect) + "&state=s1";
    };
    struct Case {
        fakes::TFakeBrowser::TMode mode;
        std::string expectedError;
    } cases[] = {
        {fakes::TFakeBrowser::TMode::Deny, "Die Anmeldung bei Zoom ist fehlgeschlagen: Der Benutzer hat abgebrochen."},
        // A redirect with another state is somebody else's: it is refused and the wait goes on.
        {fakes::TFakeBrowser::TMode::WrongState, "Die Anmeldung bei Zoom wurde nicht innerhalb von 0 Minuten abgeschlossen."},
        {fakes::TFakeBrowser::TMode::Refuse, "Der Browser für die Anmeldung bei Zoom konnte nicht geöffnet werden."},
        {fakes::TFakeBrowser::TMode::Silent, "Die Anmeldung bei Zoom wurde nicht innerhalb von 0 Minuten abgeschlossen."},
    };
    for (const auto& c : cases) {
        fakes::TFakeBrowser browser;
        browser.Mode = c.mode;
        try {
            // The limit passed here is 1, yet the timeout messages say 0 minutes, so the minutes
            // shown are rounded down.
            RunBrowserSignIn("Zoom", "127.0.0.1", "/zoom", "s1", 1, build, browser);
            // Reached only when no exception came; every mode in the table must end in
            // EOAuthDesktop.
            ADD_FAILURE() << c.expectedError;
        } catch (const EOAuthDesktop& e) {
            EXPECT_EQ(std::string(e.what()), c.expectedError);
        }
        if (c.mode == fakes::TFakeBrowser::TMode::Silent) {
            EXPECT_GT(browser.Pumped(), 0);  // the window kept answering
        }
        if (c.mode == fakes::TFakeBrowser::TMode::WrongState) {
            EXPECT_EQ(browser.LastStatus(), 400);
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
            // The authorize URL points at the fake providers, whose answer gives a code starting
            // with "code-".
            return providers.BaseUrl() + "/organizations/oauth2/v2.0/authorize?redirect_uri=" + UrlEncode(uri) + "&state=st";
        },
        browser);
    EXPECT_EQ(result.RedirectURI, redirect);
    EXPECT_TRUE(redirect.starts_with("http://localhost:")) << redirect;
    EXPECT_TRUE(redirect.ends_with("/")) << redirect;
    EXPECT_TRUE(result.Code.starts_with("code-"));
    EXPECT_EQ(browser.LastStatus(), 200);
}

TEST(LoopbackReceiver, ACodeWithoutTheSignInsStateIsRefusedAndTheWaitGoesOn) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    // Any local process or page that found the port: neither ends the sign-in.
    for (const char* target : {"/zoom?code=fremd&state=anders", "/zoom?code=fremd", "/zoom?code=fremd&state="}) {
        const THttpResponse stray = Get(r.Port(), target);
        EXPECT_EQ(stray.Status, 400) << target;
        EXPECT_NE(stray.Body.find("gehört nicht zur laufenden Anmeldung bei Zoom"), std::string::npos) << target;
    }
    EXPECT_FALSE(r.Done());
    EXPECT_EQ(Get(r.Port(), "/zoom?code=echt&state=s1").Status, 200);
    ASSERT_TRUE(WaitShort(r));
    EXPECT_EQ(r.Code(), "echt");
}

TEST(LoopbackReceiver, OnlyAGetCompletesASignIn) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    struct Case {
        const char* request;
        int status;
    } cases[] = {
        {"HEAD /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"POST /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
        {"OPTIONS /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        // A redirect carries no body; one announced is refused unread.
        {"GET /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde", 413},
        {"GET /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
        {"GET /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
        {"GET /zoom?code=c&state=s1\r\n\r\n", 400},
    };
    // Each raw request must be answered and closed by the server within 20 seconds. The valid GET
    // after the loop shows that none of them ended the sign-in.
    for (const auto& c : cases) {
        TRawLoopbackClient client(r.Port());
        ASSERT_TRUE(client.Connected());
        EXPECT_TRUE(client.Send(c.request));
        EXPECT_TRUE(client.ClosedByServerWithin(20000)) << c.request;
        EXPECT_EQ(client.Status(), c.status) << c.request;
    }
    EXPECT_FALSE(r.Done());
    EXPECT_EQ(Get(r.Port(), "/zoom?code=c&state=s1").Status, 200);
    EXPECT_TRUE(WaitShort(r));
}

TEST(LoopbackReceiver, OversizedRequestsAreRefusedBeforeTheyAreRead) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    // kHuge is 256 MiB and kRefusedWithin is 64 MiB, so the receiver must stop each sender after
    // less than a quarter of what it offers.
    constexpr std::size_t kHuge = 256u << 20;
    constexpr std::size_t kRefusedWithin = 64u << 20;  // socket buffers, not the request, bound what goes through
    const std::string chunk(64 * 1024, 'a');
    struct Case {
        const char* name;
        std::string head;
    } cases[] = {
        {"a large POST", "POST /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kHuge) +
                             "\r\n\r\n"},
        {"an endless header line", "GET /zoom?code=c&state=s1 HTTP/1.1\r\nHost: x\r\nX-Lang: "},
        {"an endless request line", "GET /zoom?code=c&state=s1&x="},
    };
    for (const auto& c : cases) {
        TRawLoopbackClient client(r.Port());
        ASSERT_TRUE(client.Connected());
        std::size_t sent = 0;
        // sent counts only the 64 KiB chunks that Send accepted. The loop ends when Send fails or
        // 256 MiB have gone through.
        if (client.Send(c.head))
            while (sent < kHuge && client.Send(chunk)) sent += chunk.size();
        EXPECT_LT(sent, kRefusedWithin) << c.name;
    }
    // Thousands of short header lines are refused as well.
    TRawLoopbackClient many(r.Port());
    std::string head = "GET /zoom?code=c&state=s1 HTTP/1.1\r\n";
    // 10000 header lines of 8 to 11 bytes each, about 100 KB in total, must end in 431 (header
    // fields too large).
    for (int i = 0; i < 10000; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
    many.Send(head);
    EXPECT_TRUE(many.ClosedByServerWithin(20000));
    EXPECT_EQ(many.Status(), 431);
    // A head too large before its request line: 414 only when the request line
    // itself is too long; a flood of empty lines is a bad request.
    const struct {
        const char* name;
        std::string head;
        int status;
    } floods[] = {
        {"empty lines", [] { std::string h; for (int i = 0; i < 10000; ++i) h += "\r\n"; return h; }(), 400},
        {"bare line feeds", std::string(10000, '\n'), 400},
        {"empty lines, then a long request line", std::string(400, '\n') + "GET /zoom?x=" + std::string(9000, 'a'), 414},
    };
    for (const auto& f : floods) {
        TRawLoopbackClient client(r.Port());
        client.Send(f.head);
        EXPECT_TRUE(client.ClosedByServerWithin(20000)) << f.name;
        EXPECT_EQ(client.Status(), f.status) << f.name;
    }
    // None of the refused requests ended the sign-in, and the port still answers a proper
    // redirect.
    EXPECT_FALSE(r.Done());
    EXPECT_EQ(Get(r.Port(), "/zoom?code=c&state=s1").Status, 200);
}

TEST(LoopbackReceiver, SlowClientsDoNotKeepTheRedirectOutAndAreDroppedAtTheDeadline) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    std::vector<std::unique_ptr<TDribblingClient>> slow;
    // Twelve dribbling clients connect before the redirect and keep their connections open while
    // it is sent.
    for (int i = 0; i < 12; ++i) slow.push_back(std::make_unique<TDribblingClient>(r.Port(), 1500, 60000));
    for (const auto& client : slow) WaitUntilStarted(*client);
    // The real redirect is answered while all of them are connected.
    const THttpResponse page = Redirect(r.Port(), "/zoom?code=echt&state=s1");
    EXPECT_EQ(page.Status, 200);
    ASSERT_TRUE(WaitLong(r));
    EXPECT_EQ(r.Code(), "echt");
    // A client that sends a byte now and then is still dropped when its request
    // has not come whole within the deadline.
    for (const auto& client : slow) {
        client->Join();
        EXPECT_TRUE(client->ClosedByServer());
        // Fewer than 20 bytes from each got through, which bounds how long the receiver kept them.
        EXPECT_LT(client->BytesSent(), 20);
    }
}

TEST(LoopbackReceiver, ManyIdleConnectionsMakeRoomForTheRedirect) {
    TLoopbackReceiver r("Zoom", "/zoom", "s1");
    r.Start(false);
    std::vector<std::unique_ptr<TRawLoopbackClient>> idle;
    // 200 connections: the even ones send a partial request line, the odd ones nothing. The
    // redirect must still be accepted and answered.
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<TRawLoopbackClient>(r.Port()));
        ASSERT_TRUE(idle.back()->Connected());
        if (i % 2 == 0) idle.back()->Send("GET /zo");
    }
    EXPECT_EQ(Redirect(r.Port(), "/zoom?code=echt&state=s1").Status, 200);
    ASSERT_TRUE(WaitLong(r));
    // An idle connection is not kept for long either.
    EXPECT_TRUE(idle.back()->ClosedByServerWithin(30000));
}

TEST(LoopbackReceiver, StoppingClosesOpenConnectionsInsteadOfWaitingForThem) {
    auto r = std::make_unique<TLoopbackReceiver>("Zoom", "/zoom", "s1");
    r->Start(false);
    TDribblingClient slow(r->Port(), 1500, 60000);
    WaitUntilStarted(slow);
    EXPECT_EQ(Get(r->Port(), "/zoom?code=c&state=s1").Status, 200);
    ASSERT_TRUE(WaitShort(*r));
    const auto stopStart = std::chrono::steady_clock::now();
    // Destroying the receiver stops it, and that must take less than a second while the slow
    // client is still in mid-request.
    r.reset();
    // The slow client means to go on for a minute: the stop must not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::milliseconds(1000));
    // The receiver is gone while the slow client still meant to go on.
    EXPECT_FALSE(slow.Finished() && !slow.ClosedByServer());
    slow.Join();
    EXPECT_TRUE(slow.ClosedByServer());
}

TEST(LoopbackReceiver, AnErrorRedirectShowsOneShortLineAndOnlyAProperErrorCode) {
    // 300 characters are cut to 200, and 199 x followed by two ä keeps a single ä. The limit
    // therefore counts characters, not bytes, and never splits a UTF-8 character.
    const std::string longLine(300, 'x');
    struct Case {
        std::string error;
        std::string description;
        std::string shown;
    } cases[] = {
        {"access_denied", "Abgebrochen.\r\nBitte rufen Sie 0800 an.", "Abgebrochen."},
        {"access_denied", "Zeile\neins", "Zeile"},
        {"access_denied", std::string("Ab\x01ge\x1b[31mbro\x7f") + "chen\u0085.", "Abge[31mbrochen."},
        {"access_denied", longLine, std::string(200, 'x')},
        {"access_denied", std::string(199, 'x') + "\u00e4\u00e4", std::string(199, 'x') + "\u00e4"},
        {"access_denied", "", "access_denied"},
        {"access_denied", " \r\nzweite Zeile", "access_denied"},
        {"server_error\nRufen Sie an", "", "unbekannter Fehler"},
        {"fehler_\u00fc", "", "unbekannter Fehler"},
        {"say \"hi\"", "", "unbekannter Fehler"},
        {"a\\b", "", "unbekannter Fehler"},
        {"invalid_scope", "\xff\xfe kaputt", "\ufffd\ufffd kaputt"},
    };
    // The table checks these rules. Only the first line of the description is shown. C0 controls,
    // DEL and U+0085 are dropped. A blank or empty first line falls back to the error code. An
    // error code with a line break, a non-ASCII letter, a quote or a backslash becomes
    // "unbekannter Fehler". Invalid UTF-8 bytes become U+FFFD each.
    for (const auto& c : cases) EXPECT_EQ(SignInErrorText(c.error, c.description), c.shown) << c.error << c.description;

    // Through the receiver: the user and the page see the same short text.
    TLoopbackReceiver r("Microsoft", "/", "s1");
    r.Start(false);
    const THttpResponse page =
        Get(r.Port(), "/?error=access_denied&error_description=Nein%0D%0AIhr+Konto+ist+gesperrt&state=s1");
    EXPECT_EQ(page.Status, 200);
    ASSERT_TRUE(WaitShort(r));
    // Error() and the page both stop at the CR LF, so the second line of the description is in
    // neither.
    EXPECT_EQ(r.Error(), "Nein");
    EXPECT_EQ(page.Body.find("gesperrt"), std::string::npos);
}
