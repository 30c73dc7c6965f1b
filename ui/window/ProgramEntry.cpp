#include "ui/window/ProgramEntry.h"

#include <cstdio>
#include <cstdlib>

#include "common/AppFolders.h"
#include "ui/DrawingKit.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/QuarvelApplication.h"
#include "ui/window/backend/HostAdapters.h"
#include "ui/window/desktop/FirstPaint.h"
#include "ui/window/desktop/FontConfigWarmUp.h"
#include "ui/window/desktop/QtDesktopShell.h"

namespace quarvel {

namespace {

std::string EnvOr(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The settings folder: "Quarvel3" below APPDATA (else the XDG config folder).
std::filesystem::path SettingsFolderPath() {
    const std::string appData = EnvOr("APPDATA");
    if (!appData.empty()) return std::filesystem::path(appData) / "Quarvel3";
    return AppDataFolder() / "Quarvel3";
}

}  // namespace

int RunQuarvel3(int argc, char** argv) {
    // fontconfig reads its configuration while the application connects to
    // the display; the first font registered needs it. No window exists yet,
    // and the wait has a deadline.
    TFontConfigWarmUp fontConfig;
    TQuarvelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarvel3"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quarvel3"));
    fontConfig.Finish();
    UseEmbeddedFonts();

    TQtUiServices ui;
    TQtDesktopShell desktop;
    TDesktopShellScope desktopScope(desktop);  // the browser sign-in and meeting links open through Qt
    TWindowParts parts;
    parts.SettingsDir = SettingsFolderPath();
    parts.Ui = &ui;
    auto host = std::make_unique<TKYBridgeConnection>();
    parts.Tools = std::make_unique<TAssistantToolsLayer>(host->Bridge());
    parts.Host = std::move(host);
    parts.Connections = std::make_unique<TRestServicesFile>(parts.SettingsDir);
    parts.Codec = UserSecretCodec(parts.SettingsDir);
    parts.ModelBaseURLOverride[0] = EnvOr("QUARVEL_ANTHROPIC_BASE_URL");
    parts.ModelBaseURLOverride[1] = EnvOr("QUARVEL_DEUTSCHLANDGPT_BASE_URL");
    for (int i = 0; i < argc; ++i) parts.CommandLine.emplace_back(argv[i]);

    return RunMainWindow(&app, ui, std::move(parts));
}

int RunMainWindow(TQuarvelApplication* app, IUiServices& ui, TWindowParts parts) {
    std::unique_ptr<TFormAssistantMain2> window;
    try {
        window = std::make_unique<TFormAssistantMain2>(std::move(parts));
    } catch (const std::exception& e) {
        // Without a window there is no log page: the reason goes to stderr and the box.
        std::fprintf(stderr, "quarvel3: %s\n", TQuarvelApplication::UnhandledText(std::current_exception()).c_str());
        ui.MessageBox(TMessageKind::mkError, "Quarvel3", e.what());
        return 1;
    }
    if (app) {
        app->OnLog = [&window](const std::string& line) { window->AppendLog(line); };
        app->OnShow = [&ui](const std::string& message) { ui.MessageBox(TMessageKind::mkError, "Quarvel3", message); };
    }
    // The start-up measurement: time from the stamp the caller took before
    // starting the process to the first painted window.
    if (MillisecondsSinceStartupStamp() >= 0)
        OnFirstPaint(window.get(), [] {
            std::fprintf(stderr, "quarvel3: erstes Fenster nach %.1f ms (Prozessor %.1f ms), %ld KiB resident\n",
                         MillisecondsSinceStartupStamp(), ProcessCpuMilliseconds(), ResidentKiB());
        });
    window->show();
    const int code = QApplication::exec();
    if (app) {
        app->OnLog = nullptr;
        app->OnShow = nullptr;
    }
    return code;
}

}  // namespace quarvel
