#include "ui/window/FormAssistantMain2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include <fmt/format.h>

#include "common/AppFolders.h"
#include "common/Text.h"
#include "documents/reading/Attachment.h"
#include "host/RestClient.h"
#include "platform/UpdateCheck.h"
#include "ui/CursorBlinkRest.h"
#include "ui/UiKit.h"
#include "ui/window/WindowArchive.h"
#include "ui/window/WindowClose.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/ChatTurnView.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmKeyRule.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/chat/NoticeStrip.h"
#include "ui/window/chat/UiDispatcher.h"
#include "ui/window/demo/DemoContent.h"
#include "ui/window/log/LogPage.h"
#include "ui/window/log/LogRouter.h"
#include "ui/window/log/LogView.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/login/LoginFlow.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsFile.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/settings/SettingsWatcher.h"
#include "ui/window/settings/StaleFileSweep.h"
#include "ui/window/settings/StoredKeyNotice.h"
#include "ui/window/sidebar/Sidebar.h"
#include "ui/window/wissen/MemoryStoreChoice.h"
#include "ui/window/wissen/WissenPage.h"

namespace quarvel {

namespace {

std::string TrimmedText(const QLineEdit* edit) { return Trimmed(S(edit->text())); }

constexpr int kShutdownWaitMs = 15000;

}  // namespace

// ---------------------------------------------------------------- start-up

TFormAssistantMain2::TFormAssistantMain2(TWindowParts parts, QWidget* parent)
    : QMainWindow(parent), FSettingsDir(std::move(parts.SettingsDir)), FUi(parts.Ui), FHost(std::move(parts.Host)),
      FTools(std::move(parts.Tools)), FConnections(std::move(parts.Connections)),
      FDictation(parts.Dictation ? std::move(parts.Dictation) : SystemDictation()), FCommandLine(std::move(parts.CommandLine)) {
    for (int p = 0; p < kProviderCount; ++p) FModelBaseURL[p] = parts.ModelBaseURLOverride[p];
    setWindowTitle(QStringLiteral("Quarvel3"));
    FKeyNotice = std::make_unique<TStoredKeyNotice>(FUi, this);
    TSettingsFileContext settingsFile;
    settingsFile.File = SettingsFileName();
    settingsFile.Codec = std::move(parts.Codec);
    settingsFile.KeyNotice = FKeyNotice.get();
    settingsFile.Log = [this](const std::string& line) { AppendLog(line); };
    settingsFile.Current = [this] { return CurrentSettings(); };
    settingsFile.StatusChanged = [this](const std::string& status) {
        if (FSettingsPage) FSettingsPage->SetSaveStatus(status);
    };
    FSettingsFile = std::make_unique<TSettingsFile>(std::move(settingsFile));
    PrepareSettingsFolder();
    FDispatcher = std::make_unique<TUiDispatcher>(this);
    BuildLayout();
    WireLog();
    LoadBrandImages();
    WireHost();
    // The memory tool; its store is chosen after a login.
    FMemory = std::make_unique<TClaudeMemoryTool>();
    TMemoryStoreChoiceContext choice;
    choice.Memory = [this]() -> TClaudeMemoryTool& { return *FMemory; };
    choice.Log = [this](const std::string& line) { AppendLog(line); };
    choice.Opened = [this] {
        if (FWissen) FWissen->MemoryFilesChanged();
    };
    FMemoryChoice = new TMemoryStoreChoice(std::move(choice), this);
    MakeArchive();  // before the turn's hooks, which keep its turns
    WireClient();
    WireTools();
    WirePages();
    WireFlows();
    NewConversationID();
    LogStart();
    OpenArchive();
    LoadSettings();
    ApplyEnvironmentKeys();
    FLogin->LoadSavedConnections();
    ShowStartPage();
    SetInitialFocus();
    UpdateUI();
    std::string commandLine;
    for (const std::string& arg : FCommandLine) commandLine += (commandLine.empty() ? "" : " ") + arg;
    AppendLog("Befehlszeile: " + commandLine);
    // From here on a change is the user's: it reaches settings.ini once it has rested.
    WatchSettings();
    qApp->installEventFilter(this);
    // After ten seconds without input the composer's cursor stops blinking, so
    // nothing wakes the window at rest.
    new TCursorBlinkRest(std::chrono::seconds(10), this);
    FDemo->StartWhenAsked();
}

void TFormAssistantMain2::PrepareSettingsFolder() {
    try {
        EnsurePrivateFolder(FSettingsDir);
    } catch (...) {
        // The log page still works; the file entries are lost.
    }
    // What writes killed half-way left behind goes; off the window's thread, as
    // listing a folder of many exports takes a while.
    FTempSweep = std::jthread([folder = FSettingsDir] { SweepStaleTempFiles(folder); });
    FLogFileName = FSettingsDir / "protokoll.log";
}

void TFormAssistantMain2::WireLog() {
    FLogView = std::make_unique<TLogView>();
    FLogRouter = new TLogRouter(FLogFileName, FLogView.get(), SystemClock(), this);
}

void TFormAssistantMain2::WireHost() {
    // The connection's own lines (sign-in, requests, changed objects) belong in the log too.
    if (FHost) FHost->SetOnLog([this](const std::string& line) { AppendLog(line); });
}

void TFormAssistantMain2::WireClient() {
    // The turn's events reach the window through the driver.
    FClient = std::make_unique<TClaudeClient>();
    FClient->OnLog = [this](TClaudeClient*, const std::string& m) { AppendLog(m); };
    FClient->OnAssistantText = [this](TClaudeClient*, const std::string& t) { AppendLog("Claude: " + t); };
    FClient->SetErrorDumpFile((FSettingsDir / "letzter-api-fehler.txt").string());
    // Closing aborts the worker's requests with the model's, so it never waits for a slow worker.
    if (TRestClient* rest = FHost ? FHost->RestClient() : nullptr) rest->SetAbortFlag(&FClient->ShutdownFlag());
    TTurnHooks hooks;
    hooks.ExecuteTool = [this](const std::string& name, const Json* input, bool& isError) {
        if (!FTools) {
            isError = true;
            return fmt::format("Werkzeug \"{}\" ist nicht verfügbar.", name);
        }
        return FTools->Execute(name, input, isError);
    };
    hooks.ExecuteMemory = [this](const Json* input, bool& isError) { return FMemory->Execute(input, isError); };
    hooks.MemoryFilesChanged = [this] {
        if (FWissen) FWissen->MemoryFilesChanged();
    };
    hooks.ArchivePlace = [this](TArchiveEntry& entry) { FArchivePage->StampArchiveEntry(entry); };
    hooks.Archive = FArchive->TurnKeeper();
    hooks.Log = [this](const std::string& line) { AppendLog(line); };
    hooks.UserDisplayName = [this] { return UserDisplayName(); };
    hooks.ConversationID = [this] { return FConversationID; };
    TChatTurnViewHooks view;
    view.Busy = [this] { return FDriver->Busy(); };
    view.FocusIfPossible = [this](QWidget* control) { FocusIfPossible(control); };
    view.ShowChatPage = [this] { ShowPage(TPage::pgChat); };
    view.RunStateChanged = [this] { UpdateUI(); };
    view.InputStateChanged = [this] { UpdateInputState(); };
    view.TurnFinished = [this](bool) { TurnFinished(); };
    FTurnView = std::make_unique<TChatTurnView>(*FChatPage, std::move(view));
    FDriver = std::make_unique<TChatTurnDriver>(*FClient, *FTurnView, *FDispatcher, std::move(hooks));
    FClient->OnToolCall = [this](TClaudeClient*, const std::string& name, const Json* input, bool& isError) {
        return FDriver->HandleToolCall(name, input, isError);
    };
}

void TFormAssistantMain2::WireTools() {
    if (!FTools) return;
    TToolEvents events;
    events.ConfirmEx = [this](const TAssistantConfirmInfo& info) { return FDriver->ConfirmStep(info); };
    events.Confirm = [this](const std::string& t, const std::string& d) { return FDriver->ConfirmSimple(t, d); };
    events.Log = [this](const std::string& line) { AppendLog(line); };
    events.FileCreated = [this](const std::string& file, bool open) { ToolFileCreated(file, open); };
    events.Table = [this](const std::string& title, const std::vector<std::string>& headers,
                          const std::vector<std::vector<std::string>>& rows) { FTurnView->AddTable(title, headers, rows); };
    FTools->SetEvents(std::move(events));
    FTools->SetAttachments(&FRunAttachments);
    // The client gets the catalogue before every turn, with the settings of
    // that moment: building it at the start would only delay the first paint.
}

void TFormAssistantMain2::LogStart() {
    std::error_code exeError;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", exeError);
    AppendLog("Anwendung gestartet: " + (exeError ? ExecutableFolder().string() : exe.string()) + " (Protokoll: " +
              FLogFileName.string() + ")");
    AppendLog("Programmversion: " + GetOwnVersion());
}

void TFormAssistantMain2::MakeArchive() {
    // Decided before the archive opens, so the demonstration never touches the real one.
    FArchive = std::make_unique<TWindowArchive>(
        FSettingsDir / (DemoRequested(FCommandLine) ? demo::kArchiveName : "archiv.db"), *FArchivePage,
        [this](const std::string& line) { AppendLog(line); });
}

void TFormAssistantMain2::OpenArchive() { FArchive->Start(); }

void TFormAssistantMain2::ApplyEnvironmentKeys() {
    // Keys still blank come from the environment (and are never written back).
    TWindowSettings& values = FSettingsFile->Values();
    FillApiKeysFromEnvironment(values);
    ShowModels(values);
    if (FSettingsPage) FSettingsPage->ShowValues();
}

void TFormAssistantMain2::ShowStartPage() {
    ShowPage(Trimmed(FSettingsFile->Values().WorkerApiKey).empty() && !FLogin->HasSavedConnections()
                 ? TPage::pgEinstellungen
                 : TPage::pgChat);
}

// The user name when it is blank, else the password, else the worker address;
// only a shown window can hand out the focus, so showing it calls this too.
void TFormAssistantMain2::SetInitialFocus() {
    const auto canFocus = [this](QWidget* control) {
        return control->isVisibleTo(this) && control->isEnabled() && control->focusPolicy() != Qt::NoFocus;
    };
    QLineEdit* user = LoginCard().EditBenutzer;
    QWidget* target = TrimmedText(user).empty() && canFocus(user)       ? user
                      : canFocus(LoginCard().EditPasswort)              ? LoginCard().EditPasswort
                      : FSettingsPage && canFocus(FSettingsPage->EditURL) ? FSettingsPage->EditURL
                                                                        : nullptr;
    FocusIfPossible(target);
}

void TFormAssistantMain2::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FShown) return;
    FShown = true;
    // A question put up before the window was shown (the demonstration's) gets
    // the focus it asked for then, when only a shown window could give it.
    if (FDriver->ConfirmPending()) FocusIfPossible(ConfirmPanel().ButtonConfirmYes);
    else SetInitialFocus();
    FKeyNotice->WindowShown();
}

void TFormAssistantMain2::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FSettingsFile->Changed();
}

void TFormAssistantMain2::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) FSettingsFile->Changed();
}

TFormAssistantMain2::~TFormAssistantMain2() {
    qApp->removeEventFilter(this);
    // A turn still running uses the client, the tools and the host: end it
    // first, handling events meanwhile (its tool calls need the UI thread), and
    // let go of those objects when it does not end in time.
    if (FDriver->Busy()) {
        FDriver->AbortForShutdown();
        if (!FDriver->WaitIdle(kShutdownWaitMs)) {
            FDispatcher->Close();
            (void)FDriver.release();
            (void)FClient.release();
            (void)FTools.release();
            (void)FHost.release();
            (void)FDispatcher.release();
            return;
        }
    }
    // Lines queued by other threads reach the log before the view goes.
    QCoreApplication::sendPostedEvents(FLogRouter);
    // The host outlives the log view (it logs its logout when it goes) and the
    // model client, whose shut-down flag its worker client watches.
    if (FHost) FHost->SetOnLog(nullptr);
    if (TRestClient* rest = FHost ? FHost->RestClient() : nullptr) rest->SetAbortFlag(nullptr);
}

// ---------------------------------------------------------------- layout

TLoginCard& TFormAssistantMain2::LoginCard() const { return *FLoginCard; }
TComposer& TFormAssistantMain2::Composer() const { return *FChatPage->PanelInput; }
TAttachmentRow& TFormAssistantMain2::AttachRow() const { return *Composer().PanelAttachRow; }
TConfirmPanel& TFormAssistantMain2::ConfirmPanel() const { return FChatPage->Confirm(); }
TLogView& TFormAssistantMain2::LogView() { return *FLogView; }

void TFormAssistantMain2::BuildLayout() {
    resize(1240, 840);
    setMinimumSize(kMinWindowWidth, kMinWindowHeight);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    // Grounds by palette, not by style sheet: a sheet this high up would hand
    // every control of every page to Qt's style-sheet style, whose polishing
    // was the largest single cost of the start.
    SetGround(central, kClWhite);
    central->setFont(UIFontPx(13, false));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FSidebar = new TSidebar([this](int page) { ShowPage(static_cast<TPage>(page)); },
                            [this] { ConnectionCardDisconnect(); }, this);
    ImageLogo = FSidebar->ImageLogo;
    NavMain = FSidebar->NavMain;
    NavBottom = FSidebar->NavBottom;
    ConnectionCard = FSidebar->ConnectionCard;
    LabelSession = FSidebar->LabelSession;
    row->addWidget(FSidebar);
    PanelMain = new QStackedWidget(central);
    // The login's card has its place on the chat page.
    FLoginCard = new TLoginCard();
    AddPage(FChatPage = new TChatPage(FUi, FLoginCard, this));
    // The archive page keeps the archive from the start; its controls are
    // built, and it joins the pages, when first shown.
    FArchivePage = BuildArchivePage();
    FArchivePage->hide();
    row->addWidget(PanelMain, 1);
    setCentralWidget(central);
}

void TFormAssistantMain2::AddPage(QWidget* page) {
    if (page->parentWidget() != PanelMain) PanelMain->addWidget(page);
}

bool TFormAssistantMain2::PageBuilt(TPage page) const {
    switch (page) {
        case TPage::pgChat: return FChatPage;
        case TPage::pgArchiv: return FArchivePage && FArchivePage->Built();
        case TPage::pgWissen: return FWissen;
        case TPage::pgLog: return FLogPage;
        case TPage::pgEinstellungen: return FSettingsPage;
    }
    return false;
}

QWidget* TFormAssistantMain2::PageWidget(TPage page) {
    switch (page) {
        case TPage::pgChat: return FChatPage;
        case TPage::pgArchiv: return EnsureArchivePage();
        case TPage::pgWissen: return EnsureWissenPage();
        case TPage::pgLog: return EnsureLogPage();
        case TPage::pgEinstellungen: return EnsureSettingsPage();
    }
    return FChatPage;
}

TLogPage* TFormAssistantMain2::EnsureLogPage() {
    // The lines kept since start-up are drawn as the page is built.
    if (!FLogPage) AddPage(FLogPage = new TLogPage(FLogFileName, FUi, *FLogView, this));
    return FLogPage;
}

TWissenPage* TFormAssistantMain2::EnsureWissenPage() {
    if (FWissen) return FWissen;
    TWissenContext wissen;
    wissen.Memory = [this]() -> TClaudeMemoryTool& { return *FMemory; };
    wissen.Ui = FUi;
    wissen.DatabaseName = [this] {
        if (FDemo->Started()) return std::string(demo::kOrganisation);
        return FHost && FHost->Connected() ? FHost->DatabaseName() : std::string();
    };
    wissen.Log = [this](const std::string& line) { AppendLog(line); };
    wissen.UpdateUI = [this] { UpdateUI(); };
    wissen.FocusIfPossible = [this](QWidget* control) { FocusIfPossible(control); };
    AddPage(FWissen = new TWissenPage(std::move(wissen), this));
    // The page starts as the memory tool stands now: its files, the width the
    // user gave the list, the demonstration's open file.
    FWissen->SetFilesWidth(FSettingsFile->Values().WissenListe);
    if (TSettingsWatcher* watcher = FSettingsFile->Watcher()) watcher->Watch(FWissen->SplitterWissen);
    if (FDemo->Started()) FDemo->ShowMemory();
    else FWissen->StoreChosen();
    UpdateUI();
    return FWissen;
}

TArchivePage* TFormAssistantMain2::EnsureArchivePage() {
    if (!FArchivePage->Built()) {
        FArchivePage->EnsureBuilt();
        if (TSettingsWatcher* watcher = FSettingsFile->Watcher()) watcher->Watch(FArchivePage->SplitterArchiv);
    }
    AddPage(FArchivePage);
    return FArchivePage;
}

bool TFormAssistantMain2::ArchiveOpening() const { return FArchivePage->Opening(); }

// The settings' values live in the settings file from the start; the page
// shows them, and what it is edited reaches them at once.
TSettingsPage* TFormAssistantMain2::EnsureSettingsPage() {
    if (FSettingsPage) return FSettingsPage;
    TSettingsContext context;
    context.Log = [this](const std::string& line) { AppendLog(line); };
    context.ModelChanged = [this] {
        if (FHost && FHost->Connected()) UpdateUI();
    };
    context.Dictation = FDictation.get();
    AddPage(FSettingsPage = new TSettingsPage(std::move(context), FSettingsFile->Values(), this));
    TSettingsPage& page = *FSettingsPage;
    FLogin->WireSettingsPage(page);
    connect(&page, &TSettingsPage::DictateRequested, this, [this] { StartDictation(); });
    connect(&page, &TSettingsPage::Edited, this, [this] { FSettingsFile->Changed(); });
    if (!FMicStatus.empty()) page.SetMicStatus(FMicStatus);
    page.SetSaveStatus(FSettingsFile->SaveStatus());
    UpdateUI();
    UpdateInputState();
    return FSettingsPage;
}

TArchivePage* TFormAssistantMain2::BuildArchivePage() {
    TArchiveContext archive;
    archive.Ui = FUi;
    archive.Log = [this](const std::string& line) { AppendLog(line); };
    archive.Notice = [this](const std::string& title, const std::string& text) {
        ChatPage().Notice().ShowNotice(Q(title), Q(text));
    };
    archive.UpdateUI = [this] { UpdateUI(); };
    archive.FocusIfPossible = [this](QWidget* control) { FocusIfPossible(control); };
    archive.IsActivePage = [this] { return FActivePage == TPage::pgArchiv; };
    archive.DatabaseName = [this] { return FHost && FHost->Connected() ? FHost->DatabaseName() : std::string(); };
    archive.UserName = [this] { return FHost && FHost->Connected() ? FHost->UserName() : std::string(); };
    archive.TakeOver = [this](const std::string& question) {
        Composer().MemoCommand->setPlainText(Q(question));
        ShowPage(TPage::pgChat);
        FocusIfPossible(Composer().MemoCommand);
    };
    archive.RunAgain = [this](const std::string& question) {
        ShowPage(TPage::pgChat);
        RunCommand(question, false);
    };
    return new TArchivePage(std::move(archive), this);
}

// What the pages' own buttons ask of the window.
void TFormAssistantMain2::WirePages() {
    TChatPage& chat = *FChatPage;
    connect(chat.ButtonNewChat, &TKyButton::OnClick, this, [this] { ButtonNewChatClick(); });
    connect(Composer().ButtonSend, &TKyButton::OnClick, this, [this] { ButtonSendClick(); });
    // The consent panel is made when the first question comes; its answers are wired then.
    connect(&chat, &TChatPage::ConfirmMade, this, [this](TConfirmPanel* confirm) {
        connect(confirm->ButtonConfirmYes, &TKyButton::OnClick, this, [this] { SetConfirmAnswer(TConfirmAnswer::caYes); });
        connect(confirm->ButtonConfirmNo, &TKyButton::OnClick, this, [this] { SetConfirmAnswer(TConfirmAnswer::caNo); });
        connect(confirm->ButtonConfirmAll, &TKyButton::OnClick, this,
                [this] { SetConfirmAnswer(TConfirmAnswer::caYesAll); });
        connect(confirm->ButtonConfirmAbort, &TKyButton::OnClick, this,
                [this] { SetConfirmAnswer(TConfirmAnswer::caAbort); });
    });
    connect(Composer().ButtonDictate, &TKyButton::OnClick, this, [this] { StartDictation(); });
    if (!FDictation->Available()) {
        // No key combination to name where nothing listens to one.
        Composer().ButtonDictate->setToolTip(Q(FDictation->StartStatus()));
        Composer().LabelDictate->setText(QStringLiteral("Diktieren nicht verfügbar"));
    }
    WireAttachments();
}

// The composer collects the attachments; a file dropped anywhere on the window
// joins them and brings the chat page forward.
void TFormAssistantMain2::WireAttachments() {
    TAttachmentRow& row = AttachRow();
    row.SetLog([this](const std::string& line) { AppendLog(line); });
    connect(&row, &TAttachmentRow::FilesArriving, this, [this] { ShowPage(TPage::pgChat); });
    row.WatchDrops(this);
}


void TFormAssistantMain2::WireFlows() {
    const auto log = [this](const std::string& line) { AppendLog(line); };
    const auto mayLeaveWissen = [this] { return !FWissen || FWissen->ConfirmDiscardMemoryChanges(); };
    TLoginParts login;
    login.Card = FLoginCard;
    login.Values = &FSettingsFile->Values();
    login.Sidebar = ConnectionCard;
    login.Host = FHost.get();
    login.Connections = FConnections.get();
    login.KeyNotice = FKeyNotice.get();
    login.Ui = FUi;
    login.Driver = FDriver.get();
    login.Log = log;
    login.SaveSettings = [this] { SaveSettings(); };
    login.ConnectionValuesChanged = [this] { ConnectionValuesChanged(); };
    login.FocusServiceURL = [this] { FocusIfPossible(SettingsPage().EditURL); };
    login.NewConversation = [this] {
        FClient->ResetConversation();
        NewConversationID();
        FTurnView->ClearTranscript();
    };
    login.SetupMemoryStore = [this] { SetupMemoryStore(); };
    login.MayLeaveWissen = mayLeaveWissen;
    login.DropMemoryStore = [this] { FMemory->SetStore(nullptr); };
    login.RefreshWissen = [this] {
        if (FWissen) FWissen->RefreshMemoryFiles();
    };
    login.ShowChatPage = [this] { ShowPage(TPage::pgChat); };
    login.FocusComposer = [this] { FocusIfPossible(Composer().MemoCommand); };
    login.FocusIfPossible = [this](QWidget* control) { FocusIfPossible(control); };
    login.RequestGreeting = [this] { RequestGreeting(); };
    login.UpdateUI = [this] { UpdateUI(); };
    login.CloseWindow = [this] { close(); };
    FLogin = std::make_unique<TLoginFlow>(std::move(login));

    TDemoParts demo;
    demo.Chat = FChatPage;
    demo.View = FTurnView.get();
    demo.Driver = FDriver.get();
    demo.Archive = FArchivePage;
    demo.Keeper = &FArchive->Keeper();
    demo.EnsureArchivePage = [this] { EnsureArchivePage(); };
    demo.Sidebar = ConnectionCard;
    demo.SessionLabel = LabelSession;
    demo.Memory = FMemory.get();
    demo.SettingsDir = FSettingsDir;
    demo.Ui = FUi;
    demo.Wissen = [this] { return FWissen; };
    demo.ShowChatPage = [this] { ShowPage(TPage::pgChat); };
    demo.UpdateInputState = [this] { UpdateInputState(); };
    demo.Log = log;
    FDemo = std::make_unique<TDemoMode>(FCommandLine, std::move(demo));

    TWindowCloseParts close;
    close.Driver = FDriver.get();
    close.Ui = FUi;
    close.Host = FHost.get();
    close.SessionLabel = LabelSession;
    close.MayLeaveWissen = mayLeaveWissen;
    close.StopSettingsWatcher = [this] { FSettingsFile->StopWatching(); };
    close.SaveSettings = [this](std::chrono::steady_clock::time_point deadline) { SaveSettings(deadline); };
    close.Archive = &FArchive->Keeper();
    close.ShowConnection = [this] {
        FLogin->UpdateConnectionCard();
        ConnectionCard->repaint();
    };
    close.Log = log;
    FClose = std::make_unique<TWindowClose>(std::move(close));
}

void TFormAssistantMain2::ButtonConnectClick() { FLogin->ButtonConnectClick(); }
bool TFormAssistantMain2::Connect(bool fromLoginCard) { return FLogin->Connect(fromLoginCard); }
void TFormAssistantMain2::ConnectionCardDisconnect() { FLogin->ConnectionCardDisconnect(); }
const std::string& TFormAssistantMain2::ConnectError() const { return FLogin->ConnectError(); }
bool TFormAssistantMain2::DemoStarted() const { return FDemo->Started(); }

void TFormAssistantMain2::SetupMemoryStore() {
    FMemoryChoice->Choose(FHost->RestClient(), FHost->DatabaseName(), FSettingsDir / "archiv.db");
    // The Wissen page lists the store when it is first shown.
    if (FWissen) FWissen->StoreChosen();
}

void TFormAssistantMain2::LoadBrandImages() {
    // Each size comes drawn at that size: four small pictures decode in a
    // fraction of what one large one and its scaling cost at the start.
    const auto logo = [this](int size) {
        const QImage picture = LoadPngBitmap(EmbeddedResource(QStringLiteral("KYLOGO_%1").arg(size)), size);
        if (picture.format() != QImage::Format_ARGB32_Premultiplied)
            FLogRouter->WriteLogLine("Logo konnte nicht geladen werden: kein lesbares PNG");
        return picture;
    };
    ImageLogo->setPixmap(QPixmap::fromImage(logo(28)));
    LoginCard().ImageLoginLogo->setPixmap(QPixmap::fromImage(logo(44)));
    FChatPage->EmptyChat->SetPicture(logo(36));
    FChatPage->SetTranscriptAvatar(logo(26));
}

// ---------------------------------------------------------------- pages and refresh

void TFormAssistantMain2::ShowPage(TPage page) {
    if (FActivePage == TPage::pgWissen && page != TPage::pgWissen && FWissen && !FWissen->ConfirmDiscardMemoryChanges()) {
        FSidebar->MarkPage(static_cast<int>(TPage::pgWissen));
        return;
    }
    FActivePage = page;
    PanelMain->setCurrentWidget(PageWidget(page));
    FSidebar->MarkPage(static_cast<int>(page));
    if (page == TPage::pgArchiv) FArchivePage->RefreshArchiveList();
    if (page == TPage::pgChat) {
        if (FHost && FHost->Connected()) FocusIfPossible(Composer().MemoCommand);
        else FLogin->FocusLoginField();
    }
}

void TFormAssistantMain2::FocusIfPossible(QWidget* control) {
    if (control && isVisible() && control->isVisibleTo(this) && control->isEnabled() &&
        control->focusPolicy() != Qt::NoFocus)
        control->setFocus();
}

void TFormAssistantMain2::UpdateUI() {
    if (FDemo->Started()) {
        FDemo->UpdatePages();
        return;
    }
    const bool connected = FHost && FHost->Connected();
    const bool busy = FDriver->Busy();
    FLogin->UpdateConnectionCard();
    FChatPage->SetSubtitle(connected ? Q(FHost->DatabaseName() + " · " + TClaudeClient::ProviderName(SelectedProvider()) +
                                         " · " + FSettingsFile->Values().Models[ProviderIndex(SelectedProvider())])
                                     : QString());
    // A turn that lost the worker's session keeps its transcript, its question
    // and its cancel button until it ends; the login card comes back after it.
    const bool chat = connected || busy;
    LoginCard().SetConnecting(FLogin->Connecting());
    FChatPage->ButtonNewChat->setEnabled(connected && !busy);
    FChatPage->ShowState(chat, connected && FChatPage->TranscriptIsEmpty() && !busy);
    if (FSettingsPage) FSettingsPage->UpdateState(connected, busy, FLogin->Connecting(), FLogin->HasSavedConnections());
    if (FWissen) FWissen->UpdateState(busy);
    FArchivePage->UpdateState(connected, busy);
    UpdateSessionLabel();
    UpdateInputState();
    FTurnView->ShowWorking(busy);
}

void TFormAssistantMain2::UpdateInputState() {
    TComposerState state;
    state.Pending = FDriver->ConfirmPending();
    state.Busy = FDriver->Busy();
    state.Aborted = FDriver->RunAborted();
    state.Connected = FHost && FHost->Connected();
    state.CurrentTool = FDriver->CurrentTool();
    state.Dictation = FDictation->Available();
    Composer().UpdateState(state);
    if (FSettingsPage) FSettingsPage->SetDictationEnabled(state.Dictation && !state.Busy && !state.Pending);
}

void TFormAssistantMain2::UpdateSessionLabel() {
    if (!FClose->Closed()) FSidebar->ShowUsage(FClient->Usage());  // else the close's own line stays
}

// ---------------------------------------------------------------- keys

bool TFormAssistantMain2::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != this) return QMainWindow::eventFilter(watched, event);
    if (FDriver->ConfirmPending()) {
        TConfirmPanel& panel = ConfirmPanel();
        // The widget the key was typed into decides, not where the focus moved since.
        TConfirmKeyInput in;
        in.IsEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        in.IsEscape = key->key() == Qt::Key_Escape;
        in.AutoRepeat = key->isAutoRepeat();
        in.Modifiers = (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        in.FocusInPanel = target == &panel || panel.isAncestorOf(target);
        in.FocusOnOtherButton =
            target == panel.ButtonConfirmNo || target == panel.ButtonConfirmAll || target == panel.ButtonConfirmAbort;
        const TConfirmKeyAction action = DecideConfirmKey(in);
        if (!press) {
            // A release only ever completes a press a panel button took itself.
            return (in.IsEnter || in.IsEscape) && action != TConfirmKeyAction::ckPass;
        }
        switch (action) {
            case TConfirmKeyAction::ckAnswerYes: SetConfirmAnswer(TConfirmAnswer::caYes); return true;
            case TConfirmKeyAction::ckAnswerNo: SetConfirmAnswer(TConfirmAnswer::caNo); return true;
            case TConfirmKeyAction::ckSwallow: return true;
            case TConfirmKeyAction::ckPass: break;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (!press) return QMainWindow::eventFilter(watched, event);
    // Ctrl+S saves the Wissen file wherever the focus is on that page.
    if (FActivePage == TPage::pgWissen && FWissen->SaveShortcut(key)) return true;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (target == Composer().MemoCommand && enter && (key->modifiers() & Qt::ControlModifier)) {
        if (Composer().ButtonSend->isEnabled() && !FDriver->Busy()) RunCommand(S(Composer().CommandText()), false);
        return true;
    }
    if ((target == LoginCard().EditBenutzer || target == LoginCard().EditPasswort) && enter &&
        !(FHost && FHost->Connected()) && !FLogin->Connecting()) {
        FLogin->ButtonConnectClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- closing

// What the close does, in order and under its deadline, is WindowClose's.
void TFormAssistantMain2::closeEvent(QCloseEvent* event) {
    if (FClose->Request()) event->accept();
    else event->ignore();
}

// ---------------------------------------------------------------- log

void TFormAssistantMain2::AppendLog(const std::string& text) { FLogRouter->AppendLog(text); }

}  // namespace quarvel
