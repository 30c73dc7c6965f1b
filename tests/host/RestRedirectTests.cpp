// A worker address that answers with a redirect (a proxy, http in place of
// https): the user reads a German sentence, the server's own text is logged.
#include <gtest/gtest.h>

#include "host/RestClient.h"
#include "tests/fakes/FakeWorker.h"

using namespace quarvel;
using namespace quarvel::fakes;

TEST(RestRedirect, ARedirectIsToldInGermanAndItsTextLogged) {
    for (const int status : {301, 302, 307}) {
        SCOPED_TRACE(status);
        TFakeWorker worker;
        worker.Script("POST", "login", TFakeReply::PlainText(status, "moved"));
        TRestClient client;
        std::vector<std::string> log;
        client.SetOnLog([&](TRestClient&, const std::string& line) { log.push_back(line); });
        try {
            client.Login(worker.BaseUrl(), "", TFakeWorker::kUser, TFakeWorker::kPassword);
            FAIL() << "no failure";
        } catch (const ERestError& e) {
            const std::string s = std::to_string(status);
            EXPECT_EQ(std::string(e.what()),
                      "Anmeldung am diZoruVezize: Der Server leitet die Anfrage an eine andere Adresse weiter. Bitte die "
                      "Service-URL prüfen (etwa https statt http). (HTTP " + s + " HTTP" + s + ")");
            EXPECT_EQ(e.Status(), status);
        }
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "HTTP " + std::to_string(status) + " auf „Anmeldung am diZoruVezize“: moved");
    }
}
