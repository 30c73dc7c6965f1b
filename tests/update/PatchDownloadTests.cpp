/*
 * Tests for TPatchDownload, which fetches a signed installer into an update folder, and for the
 * helpers that choose that folder and the package address. The fixture wires a fake update server,
 * a test signing key and a temporary folder into a TWindowsInstallerPackage, whose launcher only
 * records calls, and into a TPatchDownload, whose log lines are gathered under a mutex. Download
 * fetches the package and its signature and leaves the file in place. StartInstaller checks the
 * signature before the launcher is called. The tests check which files remain, which error texts
 * are produced and what the log and the launcher record, including the case where Download runs on
 * a worker thread and is cancelled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/AppFolders.h"
#include "common/TextFile.h"
#include "platform/PatchDownload.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeUpdateServer.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/SigningKey.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

// One recorded launcher call, so tests can check file, parameters and working folder without
// starting a process.
struct TLaunch {
    fs::path File;
    std::string Parameters;
    fs::path Folder;
};

class PatchDownloadTest : public ::testing::Test {
protected:
    // Members are built in declaration order. Folder needs temp, package needs server, and
    // download needs package, folder and key, so all of these must stay declared after the members
    // they read.
    PatchDownloadTest()
        : folder(temp.Path() / "Quarvel3" / "Update"),
          package(server.PackageUrl(),
                  [this](const fs::path& file, const std::string& parameters, const fs::path& workingFolder,
                         std::string&) {
                      // Returning true tells StartInstaller the start succeeded; the error
                      // out-parameter is left untouched.
                      launches.push_back({file, parameters, workingFolder});
                      return true;
                  }),
          download(package, folder, key.PublicPem(), [this](const std::string& line) {
              // The lock is needed because the cancel test runs Download on a worker thread while
              // the main thread reads the log.
              std::lock_guard lock(logMutex);
              log.push_back(line);
          }) {}

    // A package the server hands out with a signature by the test key.
    void Serve(const std::string& bytes, bool chunked = false) {
        server.SetPackage({200, bytes, chunked});
        // The signature covers exactly these bytes, so the pair verifies against key's public PEM.
        server.SetSignature({200, key.Sign(bytes)});
    }

    // Substring match, so a test can check a log line's start without knowing its tail.
    bool LogHas(const std::string& part) {
        std::lock_guard lock(logMutex);
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    fs::path Target() const { return folder / "Quarvel3_64.exe"; }
    // Name of the in-progress file; every test expects it gone after Download returns, on success
    // and on failure.
    fs::path Part() const { return folder / "Quarvel3_64.exe.part"; }

    fakes::TTempFolder temp;
    fakes::TFakeUpdateServer server;
    fakes::TSigningKey key;
    fs::path folder;
    std::vector<TLaunch> launches;
    std::mutex logMutex;
    std::vector<std::string> log;
    TWindowsInstallerPackage package;
    TPatchDownload download;
};


}  // namespace

TEST_F(PatchDownloadTest, ValidPackageLandsInPlaceAndStartsAfterItsSignatureVerifies) {
    const std::string bytes = fakes::FakeInstaller(300000);
    Serve(bytes);
    fs::path file;
    std::string error;
    // An empty progress callback: Download must cope with no listener.
    ASSERT_TRUE(download.Download(file, error, {})) << error;
    EXPECT_EQ(file, Target());
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_FALSE(fs::exists(Part()));
    EXPECT_TRUE(fs::exists(TPatchDownload::SignatureFile(file)));
    EXPECT_TRUE(LogHas("Lade Patch " + server.PackageUrl() + " nach " + Target().string()));
    // 300000 bytes is logged with a dot as thousands separator, as "300.000".
    EXPECT_TRUE(LogHas("Patch heruntergeladen: " + Target().string() + " (300.000 Bytes)"));

    ASSERT_TRUE(download.StartInstaller(file, error)) << error;
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].File, Target());
    EXPECT_EQ(launches[0].Folder, folder);
    // The installer gets the running program's folder after -d, quoted, as its only parameter.
    EXPECT_EQ(launches[0].Parameters, "-d\"" + ExecutableFolder().string() + "\"");
    EXPECT_TRUE(LogHas("Starte Patch-Installer: " + Target().string() + " -d\""));
}

TEST_F(PatchDownloadTest, RejectedAnswersLeaveNothingBehind) {
    struct Case {
        const char* name;
        fakes::TUpdateReply reply;
        std::string error;
    };
    const std::string invalid = "Der Update-Server hat keinen gültigen Installer geliefert.";
    // "too short" is one byte under the 1024 accepted in the next test; the HTML case is large
    // enough but is served as text/html.
    const Case cases[] = {
        {"too short", {200, fakes::FakeInstaller(1023)}, invalid},
        {"HTML page", {200, "<!DOCTYPE html><html>" + std::string(4000, ' ') + "</html>", false, false, "text/html"},
         invalid},
        {"404",
         {404, "weg"},
         "Der Patch ist auf dem Update-Server nicht verfügbar. Bitte wende dich an deinen Administrator oder an "
         "Kalvor Software."},
        {"500", {500, fakes::FakeInstaller(5000)}, "Der Update-Server antwortet mit HTTP 500."},
    };
    for (const Case& c : cases) {
        server.SetPackage(c.reply);
        // A matching signature is offered so that a rejection can only come from the package
        // answer itself.
        server.SetSignature({200, key.Sign(c.reply.Body)});
        fs::path file;
        std::string error;
        EXPECT_FALSE(download.Download(file, error, {})) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(fs::exists(Part())) << c.name;
        EXPECT_FALSE(fs::exists(Target())) << c.name;
    }
    // Zero signature requests proves the signature is fetched only after the package answer was
    // accepted.
    EXPECT_EQ(server.SignatureRequests(), 0);
    EXPECT_TRUE(launches.empty());
}

TEST_F(PatchDownloadTest, SmallestValidPackageIs1024Bytes) {
    Serve(fakes::FakeInstaller(1024));
    fs::path file;
    std::string error;
    EXPECT_TRUE(download.Download(file, error, {})) << error;
}

// 2 MiB sent chunked, so no length is known; every reported total must be zero or negative,
// meaning unknown.
TEST_F(PatchDownloadTest, ChunkedAnswerWithoutLengthReportsNoTotal) {
    const std::string bytes = fakes::FakeInstaller(2 * 1024 * 1024);
    Serve(bytes, true);
    std::vector<std::int64_t> totals;
    fs::path file;
    std::string error;
    ASSERT_TRUE(download.Download(file, error, [&](std::int64_t total, std::int64_t) { totals.push_back(total); }))
        << error;
    EXPECT_EQ(ReadFileBytes(file), bytes);
    ASSERT_FALSE(totals.empty());
    for (const std::int64_t total : totals) EXPECT_LE(total, 0);
}

TEST_F(PatchDownloadTest, ClosedPortIsUnreachable) {
    // Nothing listens on this loopback port, so the connection fails and the error starts with the
    // unreachable text and carries the firewall hint after CRLF.
    TWindowsInstallerPackage closed("http://127.0.0.1:" + std::to_string(fakes::ClosedLoopbackPort()) + "/Quarvel3_64.exe");
    TPatchDownload d(closed, folder, key.PublicPem(), {});
    fs::path file;
    std::string error;
    EXPECT_FALSE(d.Download(file, error, {}));
    EXPECT_EQ(error.rfind("Der Update-Server ist nicht erreichbar: ", 0), 0u) << error;
    EXPECT_NE(error.find("\r\nPrüfe die Internetverbindung; auch ein Virenscanner oder eine Firewall kann den "
                         "Download verhindern."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(Part()));
}

TEST_F(PatchDownloadTest, RedirectToPlainHttpIsNotFollowed) {
    // A 302 pointing at a plain-http address on the same server; one package request means the
    // redirect was not followed.
    server.SetPackage({302, "", false, false, "text/plain", server.BaseUrl() + "/anderswo/Quarvel3_64.exe"});
    fs::path file;
    std::string error;
    EXPECT_FALSE(download.Download(file, error, {}));
    EXPECT_EQ(error.rfind("Der Update-Server ist nicht erreichbar: ", 0), 0u) << error;
    EXPECT_EQ(server.PackageRequests(), 1);
}

TEST_F(PatchDownloadTest, CancelStopsAStalledTransfer) {
    server.SetPackage({200, fakes::FakeInstaller(100000), true, true});
    std::atomic<std::int64_t> received{0};
    bool ok = true;
    fs::path file;
    // Preset so the check below proves Download clears the error on a cancel instead of leaving it
    // unchanged or filling it.
    std::string error = "unverändert";
    std::thread worker([&] {
        ok = download.Download(file, error, [&](std::int64_t, std::int64_t read) { received = read; });
    });
    // The first bytes arrived and the stream stands still; the user cancels.
    while (received < 4096) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    download.Cancel();
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(Part()));
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(LogHas("Download des Patches abgebrochen."));
}

TEST_F(PatchDownloadTest, TargetOccupiedByAFolderIsReportedWithItsName) {
    // A folder with content sits where the installer should go; it must survive, and the error
    // names the path, then CRLF.
    fs::create_directories(Target() / "inhalt");
    Serve(fakes::FakeInstaller(5000));
    fs::path file;
    std::string error;
    EXPECT_FALSE(download.Download(file, error, {}));
    EXPECT_EQ(error.rfind("Der Installer konnte nicht abgelegt werden (läuft er noch?): " + Target().string() + "\r\n", 0),
              0u)
        << error;
    EXPECT_FALSE(fs::exists(Part()));
    EXPECT_TRUE(fs::is_directory(Target() / "inhalt"));
}

// Download succeeds in each case because verification happens in StartInstaller, which must
// refuse, delete the file and never call the launcher.
TEST_F(PatchDownloadTest, PackageWithoutValidSignatureIsNeverStarted) {
    const std::string bytes = fakes::FakeInstaller(5000);
    std::string tampered = bytes;
    // Flipping one bit of byte 3000 is enough to break the signature made over the changed bytes.
    tampered[3000] ^= 1;
    fakes::TSigningKey other;
    struct Case {
        const char* name;
        std::string signature;
    };
    const Case cases[] = {
        {"other key", other.Sign(bytes)},
        {"other bytes", key.Sign(tampered)},
        {"garbage", std::string(72, 'x')},
    };
    for (const Case& c : cases) {
        server.SetPackage({200, bytes});
        server.SetSignature({200, c.signature});
        fs::path file;
        std::string error;
        ASSERT_TRUE(download.Download(file, error, {})) << c.name << ": " << error;
        EXPECT_FALSE(download.StartInstaller(file, error)) << c.name;
        EXPECT_EQ(error.rfind("Der Installer ist nicht gültig signiert und wird nicht gestartet: ", 0), 0u) << error;
        EXPECT_FALSE(fs::exists(file)) << c.name;
    }
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(LogHas("Starte Patch-Installer"));
}

TEST_F(PatchDownloadTest, MissingSignatureKeepsThePackageOut) {
    // No signature is set, so the server answers 404, and Download itself fails without leaving
    // the package.
    server.SetPackage({200, fakes::FakeInstaller(5000)});
    fs::path file;
    std::string error;
    EXPECT_FALSE(download.Download(file, error, {}));
    EXPECT_EQ(error, "Der Update-Server hat keine Signatur zum Installer geliefert (HTTP 404).");
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_FALSE(fs::exists(Part()));
}

TEST_F(PatchDownloadTest, StartingWithoutSignatureFileIsRefused) {
    fs::create_directories(folder);
    // A package without its signature file beside it; StartInstaller must refuse before any
    // launch.
    WriteFileAtomic(Target(), fakes::FakeInstaller(5000));
    std::string error;
    EXPECT_FALSE(download.StartInstaller(Target(), error));
    EXPECT_TRUE(launches.empty());
}

// With TNoUpdatePackage, Download fails with the Linux text and does not create the update folder;
// the default package in this build has an empty URL.
TEST(PatchDownloadLinux, NoPackageFailsAtOnceWithoutTouchingAnything) {
    fakes::TTempFolder temp;
    TNoUpdatePackage none;
    TPatchDownload download(none, temp.Path() / "Update", "", {});
    fs::path file;
    std::string error;
    EXPECT_FALSE(download.Download(file, error, {}));
    EXPECT_EQ(error,
              "Für Linux ist kein Update-Paket eingerichtet. Die neue Version von Quarvel3 kommt über die "
              "Softwareverteilung oder von deinem Administrator.");
    EXPECT_FALSE(fs::exists(temp.Path() / "Update"));
    EXPECT_EQ(DefaultUpdatePackage()->Url(), "");
}

// Precedence: LOCALAPPDATA, then XDG_CACHE_HOME, then HOME/.cache, each with Quarvel3/Update
// appended; an empty variable counts as unset.
TEST(PatchDownloadFolder, LocalAppDataElseTheCacheFolder) {
    {
        fakes::TScopedEnv local("LOCALAPPDATA", "/srv/lokal");
        fakes::TScopedEnv cache("XDG_CACHE_HOME", "/srv/cache");
        EXPECT_EQ(UpdateDownloadFolder(), fs::path("/srv/lokal/Quarvel3/Update"));
    }
    {
        fakes::TScopedEnv local("LOCALAPPDATA", "");
        fakes::TScopedEnv cache("XDG_CACHE_HOME", "/srv/cache");
        EXPECT_EQ(UpdateDownloadFolder(), fs::path("/srv/cache/Quarvel3/Update"));
    }
    {
        fakes::TScopedEnv local("LOCALAPPDATA", "");
        fakes::TScopedEnv cache("XDG_CACHE_HOME", "");
        fakes::TScopedEnv home("HOME", "/home/anna");
        EXPECT_EQ(UpdateDownloadFolder(), fs::path("/home/anna/.cache/Quarvel3/Update"));
    }
}

// The default Windows package is fetched over https from the fixed path, and the signature URL is
// the package URL plus ".sig".
TEST(PatchDownloadWindows, InstallerAddressIsHttpsOnTheFixedPath) {
    const TWindowsInstallerPackage package;
    EXPECT_EQ(package.Url().rfind("https://", 0), 0u);
    EXPECT_TRUE(package.Url().ends_with("/download/software/vexoobjects/patches/Quarvel3_64.exe"));
    EXPECT_EQ(package.SignatureUrl(), package.Url() + ".sig");
    EXPECT_EQ(package.FileName(), "Quarvel3_64.exe");
}
