// The demonstration mode of the main window: canned content without a worker,
// a model or real data, for screenshots and presentations.
#include <QLabel>
#include <QTimer>
#include <cstdlib>

#include <fmt/format.h>

#include "conversation/LocalMemoryStore.h"
#include "platform/UpdateCheck.h"
#include "ui/ChatTranscript.h"
#include "ui/UiKit.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/demo/DemoContent.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/wissen/WissenPage.h"

namespace quarvel {

void TFormAssistantMain2::DecideDemo() {
    const char* demoEnv = std::getenv("QUARVEL_DEMO");
    FDemoRequested = DemoRequested(FCommandLine, demoEnv ? demoEnv : "");
}

void TFormAssistantMain2::StartDemoWhenAsked() {
    if (FDemoRequested) ShowDemo();
}

// The demonstration freezes the window's own controls; the pages' handlers
// (memory editor, archive search) keep their buttons in step.
void TFormAssistantMain2::UpdateDemoPages() {
    if (FWissen) FWissen->UpdateState(false);
    // The archive's buttons stay usable; what needs a connection is refused when it runs.
    FArchivePage->UpdateState(true, false);
}

void TFormAssistantMain2::ReportDemoFailure(const std::string& what, const std::string& message) {
    const std::string text = what + " konnte nicht angelegt werden: " + message;
    AppendLog(text);
    if (FUi) FUi->MessageBox(TMessageKind::mkWarning, "Quarvel3", text + "\r\nDie Demonstration läuft ohne diesen Teil weiter.");
}

void TFormAssistantMain2::ShowDemo() {
    // From here on the central refresh leaves the controls as the demonstration sets them.
    FDemo = true;

    // Sidebar and header.
    FChatPage->SetSubtitle(
        Q(fmt::format("{} · {} · {}", demo::kOrganisation, demo::kProvider, demo::kModel)));
    ConnectionCard->SetState(TKyConnectionState::kcsConnected);
    ConnectionCard->SetDatabase(Q(demo::kOrganisation));
    ConnectionCard->SetDetail(Q(std::string(demo::kUserShortName) + " · Build " + GetOwnVersion()));
    ConnectionCard->setFixedHeight(ConnectionCard->PreferredHeight());
    LabelSession->setText(QStringLiteral("Sitzung · 140.997 / 1.061 Token"));

    // The chat body although no database is connected.
    ShowPage(TPage::pgChat);
    FChatPage->ShowState(true, false);
    AddAssistantBubble(demo::GreetingMarkdown(), 150);
    AddUserBubble(demo::kUserFirstName, demo::RequestText());
    AddActionCard(demo::CreatedAppointmentCard());
    AddAssistantBubble(demo::ConfirmedMarkdown(), 0);
    AddUserBubble(demo::kUserFirstName, demo::DurationText());
    // The bubbles were measured before the window had its size: once it is on
    // screen they are laid out again at the real width.
    QTimer::singleShot(0, this, [this] {
        FChatPage->Transcript().Render();
        FChatPage->Transcript().ScrollToEnd();
    });

    // A pending change with all four answers; nobody waits for the answer.
    FDriver->PresentConfirm(demo::PendingChange(), true);
    UpdateInputState();

    // Memory files in their own folder, written anew on every start.
    try {
        FMemory->SetStore(std::make_unique<TLocalMemoryStore>(FSettingsDir / demo::kFolderName));
        demo::WriteMemories(*FMemory->Store());
    } catch (const std::exception& e) {
        FMemory->SetStore(nullptr);
        ReportDemoFailure("Der Demo-Gedächtnisordner " + (FSettingsDir / demo::kFolderName).string(), e.what());
    }

    // The Wissen page shows them once it is built.
    if (FWissen) ShowDemoMemory();
    ShowDemoArchive();
}

// The demonstration's notes on the Wissen page, with the glossary open.
void TFormAssistantMain2::ShowDemoMemory() {
    FWissen->RefreshMemoryFiles();
    if (!FMemory->Available()) return;
    FWissen->SetDemonstration(true);
    FWissen->OpenMemoryFile("/memories/begriffe.md");
}

void TFormAssistantMain2::ShowDemoArchive() {
    // The demo archive is opened in place of the real one, beside the window;
    // its rows are added once it is open.
    if (FArchivePage->Opening()) {
        auto* once = new QObject(this);
        connect(FArchivePage, &TArchivePage::ArchiveOpenFinished, once, [this, once] {
            once->deleteLater();
            ShowDemoArchive();
        });
        return;
    }
    TArchiveKeeper* keeper = FArchivePage->Keeper();
    if (!keeper || !FArchivePage->IsOpen()) {
        ReportDemoFailure("Das Demo-Archiv " + (FSettingsDir / demo::kArchiveName).string(),
                          "Einzelheiten stehen im Protokoll.");
        return;
    }
    // The rows go in beside the window; the list follows once they are stored.
    if (keeper->Count() == 0) {
        for (const TArchiveEntry& row : demo::ArchiveRows(SystemClock().Now())) keeper->Add(row);
        AppendLog("Demo-Archiv mit drei Beispielen gefüllt.");
    }
    // The listing answers later; then the newest row is selected and shown.
    auto* once = new QObject(this);
    connect(FArchivePage, &TArchivePage::ArchiveListShown, once, [this, once] {
        TArchivePage& page = *FArchivePage;
        if (page.Visible().empty()) return;  // the rows are still on their way
        once->deleteLater();
        page.SelectID(page.Entries()[page.Visible().front()].ID);
        page.UpdateState(true, false);
        page.PanelArchivToolbar->setVisible(true);
        page.ButtonArchivLoeschen->setEnabled(true);
        page.ButtonArchivUebernehmen->setEnabled(true);
        page.ButtonArchivWiederholen->setEnabled(true);
    });
    connect(FArchivePage, &TArchivePage::ArchiveRowsChanged, once, [this] { FArchivePage->RefreshArchiveList(); });
    FArchivePage->RefreshArchiveList();
}

}  // namespace quarvel
