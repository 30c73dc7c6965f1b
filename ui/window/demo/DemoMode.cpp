#include "ui/window/demo/DemoMode.h"

#include <cstdlib>

#include <QLabel>
#include <QTimer>

#include <fmt/format.h>

#include "common/Text.h"
#include "conversation/ClaudeMemoryTool.h"
#include "conversation/LocalMemoryStore.h"
#include "platform/UpdateCheck.h"
#include "ui/ChatTranscript.h"
#include "ui/UiKit.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/demo/DemoContent.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/wissen/WissenPage.h"

namespace quarvel {

bool DemoRequested(const std::vector<std::string>& commandLine, const std::string& demoEnv) {
    for (std::size_t i = 1; i < commandLine.size(); ++i) {
        const std::string& arg = commandLine[i];
        if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && SameTextAscii(std::string_view(arg).substr(1), "demo"))
            return true;
    }
    return demoEnv == "1";
}

bool DemoRequested(const std::vector<std::string>& commandLine) {
    const char* demoEnv = std::getenv("QUARVEL_DEMO");
    return DemoRequested(commandLine, demoEnv ? demoEnv : "");
}

TDemoMode::TDemoMode(const std::vector<std::string>& commandLine, TDemoParts parts)
    : FParts(std::move(parts)), FRequested(DemoRequested(commandLine)) {}

void TDemoMode::StartWhenAsked() {
    if (FRequested) Show();
}

// The demonstration freezes the window's own controls; the pages' handlers
// (memory editor, archive search) keep their buttons in step.
void TDemoMode::UpdatePages() {
    if (TWissenPage* wissen = FParts.Wissen()) wissen->UpdateState(false);
    // The archive's buttons stay usable; what needs a connection is refused when it runs.
    FParts.Archive->UpdateState(true, false);
}

void TDemoMode::ReportFailure(const std::string& what, const std::string& message) {
    const std::string text = what + " konnte nicht angelegt werden: " + message;
    FParts.Log(text);
    if (FParts.Ui)
        FParts.Ui->MessageBox(TMessageKind::mkWarning, "Quarvel3",
                              text + "\r\nDie Demonstration läuft ohne diesen Teil weiter.");
}

void TDemoMode::Show() {
    // From here on the central refresh leaves the controls as the demonstration sets them.
    FStarted = true;
    TChatPage& chat = *FParts.Chat;
    ITurnView& view = *FParts.View;

    // Sidebar and header.
    chat.SetSubtitle(Q(fmt::format("{} · {} · {}", demo::kOrganisation, demo::kProvider, demo::kModel)));
    TKyConnectionCard& card = *FParts.Sidebar;
    card.SetState(TKyConnectionState::kcsConnected);
    card.SetDatabase(Q(demo::kOrganisation));
    card.SetDetail(Q(std::string(demo::kUserShortName) + " · Build " + GetOwnVersion()));
    card.setFixedHeight(card.PreferredHeight());
    FParts.SessionLabel->setText(QStringLiteral("Sitzung · 140.997 / 1.061 Token"));

    // The chat body although no database is connected.
    FParts.ShowChatPage();
    chat.ShowState(true, false);
    view.AddAssistantBubble(demo::GreetingMarkdown(), 150);
    view.AddUserBubble(demo::kUserFirstName, demo::RequestText());
    view.AddActionCard(demo::CreatedAppointmentCard());
    view.AddAssistantBubble(demo::ConfirmedMarkdown(), 0);
    view.AddUserBubble(demo::kUserFirstName, demo::DurationText());
    // The bubbles were measured before the window had its size: once it is on
    // screen they are laid out again at the real width.
    QTimer::singleShot(0, this, [&chat] {
        chat.Transcript().Render();
        chat.Transcript().ScrollToEnd();
    });

    // A pending change with all four answers; nobody waits for the answer.
    FParts.Driver->PresentConfirm(demo::PendingChange(), true);
    FParts.UpdateInputState();

    // Memory files in their own folder, written anew on every start.
    TClaudeMemoryTool& memory = *FParts.Memory;
    try {
        memory.SetStore(std::make_unique<TLocalMemoryStore>(FParts.SettingsDir / demo::kFolderName));
        demo::WriteMemories(*memory.Store());
    } catch (const std::exception& e) {
        memory.SetStore(nullptr);
        ReportFailure("Der Demo-Gedächtnisordner " + (FParts.SettingsDir / demo::kFolderName).string(), e.what());
    }

    // The Wissen page shows them once it is built.
    if (FParts.Wissen()) ShowMemory();
    ShowArchive();
}

void TDemoMode::ShowMemory() {
    TWissenPage& wissen = *FParts.Wissen();
    wissen.RefreshMemoryFiles();
    if (!FParts.Memory->Available()) return;
    wissen.SetDemonstration(true);
    wissen.OpenMemoryFile("/memories/begriffe.md");
}

void TDemoMode::ShowArchive() {
    TArchivePage* archive = FParts.Archive;
    // The demo archive is opened in place of the real one, beside the window;
    // its rows are added once it is open.
    if (archive->Opening()) {
        auto* once = new QObject(this);
        connect(archive, &TArchivePage::ArchiveOpenFinished, once, [this, once] {
            once->deleteLater();
            ShowArchive();
        });
        return;
    }
    TArchiveKeeper* keeper = FParts.Keeper;
    if (!keeper || !archive->IsOpen()) {
        ReportFailure("Das Demo-Archiv " + (FParts.SettingsDir / demo::kArchiveName).string(),
                      "Einzelheiten stehen im Protokoll.");
        return;
    }
    // The rows go in beside the window; the list follows once they are stored.
    if (keeper->Count() == 0) {
        for (const TArchiveEntry& row : demo::ArchiveRows(SystemClock().Now())) keeper->Add(row);
        FParts.Log("Demo-Archiv mit drei Beispielen gefüllt.");
    }
    // The listing answers later; then the newest row is selected and shown.
    FParts.EnsureArchivePage();
    auto* once = new QObject(this);
    connect(archive, &TArchivePage::ArchiveListShown, once, [archive, once] {
        TArchivePage& page = *archive;
        if (page.Visible().empty()) return;  // the rows are still on their way
        once->deleteLater();
        page.SelectID(page.Entries()[page.Visible().front()].ID);
        page.UpdateState(true, false);
        page.PanelArchivToolbar->setVisible(true);
        page.ButtonArchivLoeschen->setEnabled(true);
        page.ButtonArchivUebernehmen->setEnabled(true);
        page.ButtonArchivWiederholen->setEnabled(true);
    });
    connect(archive, &TArchivePage::ArchiveRowsChanged, once, [archive] { archive->RefreshArchiveList(); });
    archive->RefreshArchiveList();
}

}  // namespace quarvel
