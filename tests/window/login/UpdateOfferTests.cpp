/*
 * Checks the update offer made after a login: SetWorkerVersion puts a version into the fake
 * worker's data before Open and Login, and rig.Ui records each offer the window makes and, through
 * UpdateStarts, whether the offered package starts. The tests count those offers and the log lines
 * around them. They check that a declined version is remembered across reconnects and that a very
 * long or line-broken version is cut before it reaches the sidebar or the log. They also check
 * that older, equal or unreadable versions bring no offer, and that a started package closes the
 * window.
 */
#include <QLineEdit>
#include <filesystem>

#include "platform/UpdateCheck.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyConnectionCard.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Only the "worker" entry of the fake's Version map is set here; the other entries keep what the
// fake already holds.
void SetWorkerVersion(TWindowRig& rig, const std::string& version) {
    rig.Worker.WithData([&](fakes::TFakeWorkerData& d) { d.Version["worker"] = version; });
}

}  // namespace

TEST(UpdateOffer, ANewerWorkerIsOfferedOnceAndAnIgnoredVersionNotAgain) {
    TWindowRig rig;
    SetWorkerVersion(rig, "99.1");
    rig.Open();
    EXPECT_EQ(rig.LogLines("Programmversion: " + GetOwnVersion()).size(), 1u);
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    ASSERT_EQ(rig.Ui.UpdateOffers.size(), 1u);
    // The offer is recorded as database name, own version and worker version, joined by " | ".
    EXPECT_EQ(rig.Ui.UpdateOffers[0], rig.Window->Host().DatabaseName() + " | " + GetOwnVersion() + " | 99.1");
    EXPECT_EQ(rig.LogLines("diZoruVezize hat Version 99.1, dieses Quarvel3 " + GetOwnVersion() + ".").size(), 1u);
    EXPECT_EQ(rig.LogLines("Angebot gezeigt").size(), 1u);  // the dialog's lines reach the log
    EXPECT_EQ(rig.LogLines("Neuere Version ignoriert.").size(), 1u);
    EXPECT_EQ(rig.LogLines("Begrüßung angefordert").size(), 1u);  // declining keeps working

    // Signed in again: the declined version is not offered a second time ...
    rig.Window->ConnectionCardDisconnect();
    rig.Login();
    // The second login logs the worker's version again, so that line is counted twice, but the
    // declined 99.1 adds no second offer.
    EXPECT_EQ(rig.Ui.UpdateOffers.size(), 1u);
    EXPECT_EQ(rig.LogLines("diZoruVezize hat Version 99.1").size(), 2u);
    // ... but a still newer one is.
    rig.Window->ConnectionCardDisconnect();
    SetWorkerVersion(rig, "99.2");
    rig.Login();
    EXPECT_EQ(rig.Ui.UpdateOffers.size(), 2u);
}

TEST(UpdateOffer, AHostileLongWorkerVersionIsCutInTheSidebarAndTheLog) {
    TWindowRig rig;
    std::string version = "99";
    while (version.size() < 120 * 1024) version += ".9";
    SetWorkerVersion(rig, version);
    // A line break would forge a log line of its own.
    rig.Worker.WithData([](fakes::TFakeWorkerData& d) { d.Version["framework"] = "1.0\nFehler: eingeschleust"; });
    rig.Open();
    const auto logBefore = std::filesystem::file_size(rig.Window->LogFileName());
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    // The whole version still decides the offer; shown and logged it is cut.
    ASSERT_EQ(rig.Ui.UpdateOffers.size(), 1u);
    const auto logAfter = std::filesystem::file_size(rig.Window->LogFileName());
    // The whole version alone is larger than this bound, so staying under 16 KiB of log growth
    // shows it was not written out in full.
    EXPECT_LT(logAfter - logBefore, 16u * 1024u) << "the login wrote the version out whole";
    const std::vector<std::string> offered = rig.LogLines("diZoruVezize hat Version ");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_LT(offered[0].size(), 200u);
    // The ellipsis shows where the logged version was cut.
    EXPECT_NE(offered[0].find("…"), std::string::npos);
    EXPECT_TRUE(rig.LogLines("Fehler: eingeschleust").empty());
    EXPECT_LT(rig.Window->ConnectionCard->Detail().size(), 200);
}

TEST(UpdateOffer, NoOfferForAnOlderEqualOrUnreadableWorkerVersion) {
    // Each version gets a fresh rig, so no declined version carries over from one case to the
    // next; "3.a" and "" are the unreadable cases.
    for (const std::string& version : std::vector<std::string>{"1.0", GetOwnVersion(), "3.a", ""}) {
        TWindowRig rig;
        SetWorkerVersion(rig, version);
        rig.Open();
        rig.Login();
        ASSERT_TRUE(rig.Window->Host().Connected()) << version;
        EXPECT_TRUE(rig.Ui.UpdateOffers.empty()) << version;
        EXPECT_TRUE(rig.LogLines("diZoruVezize hat Version").empty()) << version;
    }
}

TEST(UpdateOffer, AStartedPackageClosesTheWindowWithoutAGreeting) {
    TWindowRig rig;
    SetWorkerVersion(rig, "99.1");
    rig.Ui.UpdateStarts = true;
    rig.Open();
    rig.Login(fakes::TFakeWorker::kPassword, false);
    EXPECT_EQ(rig.Ui.UpdateOffers.size(), 1u);
    EXPECT_EQ(rig.LogLines("Patch-Installer gestartet, Quarvel3 wird beendet.").size(), 1u);
    EXPECT_TRUE(rig.LogLines("Begrüßung angefordert").empty());
    // With UpdateStarts set, the started package ends the program instead of the greeting, so the
    // window is hidden.
    EXPECT_FALSE(rig.Window->isVisible());
}
