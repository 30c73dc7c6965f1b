// Start-up and memory of the main window as a person would meet them: the
// process starts, the window paints, the user signs in and talks for a while.
// The fake worker and the scripted model endpoint run in this process, so the
// figures after the conversation include their few MB.
//
//   window_bench [turns] [log lines]   (run.sh passes QUARVEL_STARTUP_STAMP and wraps it in
//                           /usr/bin/time -v; 0 turns ends at the first paint; log lines are
//                           written before the pages are first shown, as after a long day)
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include "tests/fakes/FakeModelEndpoint.h"
#include "tests/fakes/FakeWorker.h"
#include "tests/fakes/TempFolder.h"
#include "ui/DrawingKit.h"
#include "bench/BenchMemory.h"
#include "ui/window/desktop/FirstPaint.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/KyButton.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/window/log/LogPage.h"
#include "ui/window/log/LogView.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/backend/HostAdapters.h"

using namespace quarvel;

namespace {

class TSilentUi : public IUiServices {
public:
    void MessageBox(TMessageKind, const std::string&, const std::string& text) override {
        std::fprintf(stderr, "Meldung: %s\n", text.c_str());
    }
    bool ConfirmDialog(const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    std::vector<std::string> OpenFilesDialog(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    bool OpenUrl(const std::string&) override { return true; }
    bool OpenFile(const std::string&) override { return true; }
    bool OpenFolder(const std::string&) override { return true; }
    void SetClipboardText(const std::string&) override {}
};

Json TextAnswer(const std::string& text) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
                {"stop_reason", "end_turn"},
                {"usage", Json{{"input_tokens", 1200}, {"output_tokens", 40}}}};
}

// The log page's filters, each chosen and painted, then lines logged while it is shown.
void TimeLogPage(TFormAssistantMain2& window) {
    window.ShowPage(TPage::pgLog);
    window.repaint();
    const char* names[] = {"Alle", "Verbindung", "Anfragen", "Werkzeuge", "Objekte"};
    for (int chip : {1, 2, 3, 4, 0}) {
        QElapsedTimer filtered;
        filtered.start();
        window.LogPage().LogChips[chip]->Click();
        window.repaint();
        std::printf("Protokoll: Filter „%s“ (%d Zeilen) gezeigt in %.1f ms\n", names[chip],
                    window.LogPage().View().DrawnLines(), static_cast<double>(filtered.nsecsElapsed()) / 1e6);
    }
    // Lines come one at a time; the view is painted at the next frame, once for all that came meanwhile.
    constexpr int kAppended = 1000;
    double slowest = 0, total = 0;
    for (int i = 0; i < kAppended; ++i) {
        QElapsedTimer one;
        one.start();
        window.AppendLog("Anfrage an den KI-Anbieter " + std::to_string(i));
        const double ms = static_cast<double>(one.nsecsElapsed()) / 1e6;
        total += ms;
        slowest = std::max(slowest, ms);
    }
    QElapsedTimer painted;
    painted.start();
    window.LogPage().RichViewLog->viewport()->repaint();
    std::printf("Protokoll: eine Zeile angefügt in %.3f ms (mit der Datei; die langsamste %.3f ms), "
                "die Ansicht danach gemalt in %.1f ms\n",
                total / kAppended, slowest, static_cast<double>(painted.nsecsElapsed()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::atoi(argv[1]) : 50;
    const int logLines = argc > 2 ? std::atoi(argv[2]) : 0;
    QApplication app(argc, argv);
    UseEmbeddedFonts();
    fakes::TTempFolder appData;
    TSilentUi ui;
    TWindowParts parts;
    parts.SettingsDir = appData.Path() / "Quarvel3";
    // The everyday start: a saved connection, so the window opens on the chat
    // page with its login card (a first start opens on the settings instead).
    std::filesystem::create_directories(parts.SettingsDir);
    std::ofstream(parts.SettingsDir / "services.ini") << "[Service1]\nName=Akademie\nURL=http://127.0.0.1:9/api/v1/\n";
    parts.Ui = &ui;
    // The tool layer too, as the program builds it: its catalogue is part of the start.
    auto host = std::make_unique<TKYBridgeConnection>();
    parts.Tools = std::make_unique<TAssistantToolsLayer>(host->Bridge());
    parts.Host = std::move(host);
    parts.Connections = std::make_unique<TRestServicesFile>(parts.SettingsDir);
    parts.Codec = UserSecretCodec(parts.SettingsDir);
    TFormAssistantMain2 window(std::move(parts));

    std::unique_ptr<fakes::TFakeWorker> worker;
    std::unique_ptr<fakes::TFakeModelEndpoint> model;
    int done = 0;
    std::function<void()> next = [&] {
        if (done == turns) {
            std::printf("nach %d Runden (%d Einträge im Verlauf): %ld KiB resident\n", turns, window.TranscriptItems(),
                        quarvel::bench::StatusKb("VmRSS:"));
            QApplication::quit();
            return;
        }
        ++done;
        model->QueueJson(TextAnswer("Antwort " + std::to_string(done) +
                                             ": Es gibt **drei** Kurse mit zusammen 42 Teilnehmern."));
        window.RunCommand("Frage " + std::to_string(done) + ": Wie viele Kurse gibt es?", false);
    };
    OnFirstPaint(&window, [&] {
        std::printf("erstes Fenster nach %.1f ms (Prozessor %.1f ms), %ld KiB resident\n", MillisecondsSinceStartupStamp(),
                    ProcessCpuMilliseconds(), quarvel::bench::StatusKb("VmRSS:"));
        std::fflush(stdout);
        if (turns <= 0) {
            QApplication::quit();
            return;
        }
        // On xcb the display server is still busy with the first frame for some
        // 50 ms (a bare Qt window's first round trip after its first paint waits
        // as long); one round trip first, so the pages' figures are their own.
        (void)QCursor::pos();
        const long beforeLines = quarvel::bench::StatusKb("VmRSS:");
        std::size_t logText = 0;
        for (int i = 0; i < logLines; ++i) {
            std::string line = "Anfrage an diZoruVezize: GET objects/Kurs?filter=Titel eq 'Excel " + std::to_string(i) + "' (12 ms)";
            if (i % 10 == 0) line = "Werkzeug get_objects: Kurs " + std::to_string(i);
            logText += line.size();
            window.AppendLog(line);
        }
        if (logLines > 0)
            std::printf("Protokoll: %d Zeilen mit %zu KiB Text, der Prozess wuchs dabei um %ld KiB\n", logLines,
                        logText / 1024, quarvel::bench::StatusKb("VmRSS:") - beforeLines);
        // The pages the first paint left out, each built and painted when first shown.
        const std::pair<TPage, const char*> pages[] = {{TPage::pgArchiv, "Archiv"}, {TPage::pgWissen, "Wissen"},
                                                       {TPage::pgLog, "Protokoll"}, {TPage::pgEinstellungen, "Einstellungen"}};
        for (const auto& [page, name] : pages) {
            const bool built = window.PageBuilt(page);
            QElapsedTimer shown;
            shown.start();
            window.ShowPage(page);
            window.repaint();
            std::printf("Seite %s beim ersten Zeigen%s: %.1f ms\n", name, built ? " (beim Start gebaut)" : " gebaut",
                        static_cast<double>(shown.nsecsElapsed()) / 1e6);
        }
        if (logLines > 0) TimeLogPage(window);
        window.ShowPage(TPage::pgChat);
        worker = std::make_unique<fakes::TFakeWorker>();
        model = std::make_unique<fakes::TFakeModelEndpoint>();
        window.SettingsPage().EditURL->setText(QString::fromStdString(worker->BaseUrl()));
        window.LoginCard().EditBenutzer->setText(fakes::TFakeWorker::kUser);
        window.LoginCard().EditPasswort->setText(fakes::TFakeWorker::kPassword);
        window.SettingsPage().EditApiKey->setText(QStringLiteral("bench-key"));
        window.SetModelBaseURL(model->BaseUrl());
        model->QueueJson(TextAnswer("Guten Tag!"));
        window.ButtonConnectClick();
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (!window.Driver().Busy()) next();
        });
        poll->start(1);
    });
    window.show();
    return QApplication::exec();
}
