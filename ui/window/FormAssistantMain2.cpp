#include "ui/window/FormAssistantMain2.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "common/AppFolders.h"
#include "common/TextFile.h"
#include "common/Text.h"
#include "ui/window/ConfirmKeyRule.h"
#include "ui/window/LogRouter.h"
#include "ui/window/QtText.h"
#include "ui/window/LogView.h"
#include "ui/window/UiDispatcher.h"

namespace quarvel {

namespace {

std::string TrimmedText(const QLineEdit* edit) { return Trimmed(S(edit->text())); }

constexpr int kShutdownWaitMs = 15000;
constexpr int kLogoutTimeoutMs = 3000;

std::string FormatThousandsText(std::int64_t value) {
    std::string digits = IntToText(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

QLabel* NewLabel(const QString& text, QWidget* parent, int px = 13, const char* colour = "#0B1233") {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;").arg(QLatin1String(colour)).arg(px));
    return label;
}

}  // namespace

TFormAssistantMain2::TFormAssistantMain2(TWindowParts parts, QWidget* parent)
    : QMainWindow(parent), FSettingsDir(std::move(parts.SettingsDir)), FUi(parts.Ui), FHost(std::move(parts.Host)),
      FTools(std::move(parts.Tools)), FConnections(std::move(parts.Connections)), FCodec(std::move(parts.Codec)),
      FCommandLine(std::move(parts.CommandLine)) {
    setWindowTitle(QStringLiteral("Quarvel3"));
    // 1. Settings folder and log file.
    try {
        EnsurePrivateFolder(FSettingsDir);
    } catch (...) {
        // The log page still works; the file entries are lost.
    }
    FLogFileName = FSettingsDir / "protokoll.log";
    FDispatcher = std::make_unique<TUiDispatcher>(this);
    BuildLayout();
    FLogView = std::make_unique<TLogView>(RichViewLog);
    FLogRouter = new TLogRouter(FLogFileName, FLogView.get(), SystemClock(), this);
    LabelLogPath->setText(Q(FLogFileName.string()));

    // 4. Provider and effort lists.
    for (int p = 0; p < kProviderCount; ++p) {
        const auto provider = static_cast<TClaudeProvider>(p);
        ComboBoxAnbieter->addItem(Q(TClaudeClient::ProviderName(provider)));
        FModels[p] = TClaudeClient::ProviderDefaultModel(provider);
    }
    for (const std::string& e : EffortItems()) ComboBoxEffort->addItem(Q(e));
    ComboBoxEffort->setCurrentIndex(1);

    // 9. The memory tool; its store is chosen after a login (the Wissen page's work).
    FMemory = std::make_unique<TClaudeMemoryTool>();

    // 5.-7. Model client; the turn's events reach the window through the driver.
    FClient = std::make_unique<TClaudeClient>();
    FClient->OnLog = [this](TClaudeClient*, const std::string& m) { AppendLog(m); };
    FClient->OnAssistantText = [this](TClaudeClient*, const std::string& t) { AppendLog("Claude: " + t); };
    FClient->SetErrorDumpFile((FSettingsDir / "letzter-api-fehler.txt").string());
    TTurnHooks hooks;
    hooks.ExecuteTool = [this](const std::string& name, const Json* input, bool& isError) {
        if (!FTools) {
            isError = true;
            return fmt::format("Werkzeug \"{}\" ist nicht verfügbar.", name);
        }
        return FTools->Execute(name, input, isError);
    };
    hooks.ExecuteMemory = [this](const Json* input, bool& isError) { return FMemory->Execute(input, isError); };
    hooks.Archive = [this](TArchiveEntry& entry) {
        if (!FArchive) return;
        entry.Datenbank = FHost && FHost->Connected() ? FHost->DatabaseName() : std::string();
        entry.Benutzer = FHost && FHost->Connected() ? FHost->UserName() : std::string();
        try {
            FArchive->Add(entry);
        } catch (const std::exception& e) {
            AppendLog(std::string("Archiv: Eintrag konnte nicht gespeichert werden: ") + e.what());
        }
    };
    hooks.Log = [this](const std::string& line) { AppendLog(line); };
    hooks.UserDisplayName = [this] { return UserDisplayName(); };
    hooks.ConversationID = [this] { return FConversationID; };
    FDriver = std::make_unique<TChatTurnDriver>(*FClient, *this, *FDispatcher, std::move(hooks));
    FClient->OnToolCall = [this](TClaudeClient*, const std::string& name, const Json* input, bool& isError) {
        return FDriver->HandleToolCall(name, input, isError);
    };
    if (FTools) {
        TToolEvents events;
        events.ConfirmEx = [this](const TAssistantConfirmInfo& info) { return FDriver->ConfirmStep(info); };
        events.Confirm = [this](const std::string& t, const std::string& d) { return FDriver->ConfirmSimple(t, d); };
        events.Log = [this](const std::string& line) { AppendLog(line); };
        events.FileCreated = [this](const std::string& file, bool open) { ToolFileCreated(file, open); };
        events.Table = [this](const std::string& title, const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows) { AddTable(title, headers, rows); };
        FTools->SetEvents(std::move(events));
        FClient->SetTools(FTools->ToolDefinitions());
    }
    for (int p = 0; p < kProviderCount; ++p) FModelBaseURL[p] = parts.ModelBaseURLOverride[p];

    // 12.-13.
    NewConversationID();
    AppendLog("Anwendung gestartet: " + ExecutableFolder().string() + " (Protokoll: " + FLogFileName.string() + ")");

    // 15. Archive, then settings.
    try {
        FArchive = std::make_unique<TChatArchive>(FSettingsDir / "archiv.db");
        FArchive->Open();
    } catch (const std::exception& e) {
        FArchive.reset();
        AppendLog(std::string("Archiv konnte nicht geöffnet werden: ") + e.what());
    }
    LoadSettings();
    // 16. Keys still blank come from the environment (and are never written back).
    FSettings.ApiKeys = FApiKeys;
    FillApiKeysFromEnvironment(FSettings);
    FApiKeys = FSettings.ApiKeys;
    FApiKeyFromEnv = FSettings.ApiKeyFromEnv;
    ComboBoxAnbieter->setCurrentIndex(ProviderIndex(FCurrentProvider));
    ProviderChanged(ProviderIndex(FCurrentProvider));
    connect(ComboBoxAnbieter, &QComboBox::currentIndexChanged, this, [this](int i) { ProviderChanged(i); });
    LoadSavedConnections();
    // 18. Start page.
    ShowPage(TrimmedText(EditServiceApiKey).empty() && FServices.empty() ? TPage::pgEinstellungen : TPage::pgChat);
    // 19. Initial focus.
    if (TrimmedText(EditBenutzer).empty()) FocusIfPossible(EditBenutzer);
    else FocusIfPossible(EditPasswort);
    UpdateUI();
    std::string commandLine;
    for (const std::string& arg : FCommandLine) commandLine += (commandLine.empty() ? "" : " ") + arg;
    AppendLog("Befehlszeile: " + commandLine);
    qApp->installEventFilter(this);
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
}

// ---------------------------------------------------------------- layout

void TFormAssistantMain2::BuildLayout() {
    resize(1240, 840);
    setMinimumSize(kMinWindowWidth, kMinWindowHeight);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    central->setStyleSheet(QStringLiteral("#Central{background:white;} QWidget{font-family:'Albert Sans';font-size:13px;color:#0B1233;}"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(BuildSidebar());
    PanelMain = new QStackedWidget(central);
    Pages[0] = BuildChatPage();
    Pages[1] = BuildPlaceholderPage(QStringLiteral("Archiv"));
    Pages[2] = BuildPlaceholderPage(QStringLiteral("Wissen"));
    Pages[3] = BuildLogPage();
    Pages[4] = BuildSettingsPage();
    for (QWidget* page : Pages) PanelMain->addWidget(page);
    row->addWidget(PanelMain, 1);
    setCentralWidget(central);
}

QWidget* TFormAssistantMain2::BuildSidebar() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("PanelSidebar"));
    side->setFixedWidth(232);
    side->setStyleSheet(QStringLiteral("#PanelSidebar{background:#F3F5FA;border-right:1px solid #E2E6F0;}"));
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(12, 18, 12, 12);
    auto* brand = NewLabel(QStringLiteral("Quarvel3"), side, 19);
    brand->setStyleSheet(brand->styleSheet() + QStringLiteral("font-family:'Albert Sans SemiBold';"));
    col->addWidget(brand);
    NavMain = new QListWidget(side);
    NavMain->addItems({QStringLiteral("Dialog"), QStringLiteral("Archiv"), QStringLiteral("Wissen")});
    NavMain->setFixedHeight(110);
    col->addWidget(NavMain);
    col->addStretch(1);
    NavBottom = new QListWidget(side);
    NavBottom->addItems({QStringLiteral("Protokoll"), QStringLiteral("Einstellungen")});
    NavBottom->setFixedHeight(74);
    col->addWidget(NavBottom);
    ConnectionCardLabel = NewLabel(QString(), side, 12);
    ConnectionCardLabel->setWordWrap(true);
    col->addWidget(ConnectionCardLabel);
    ConnectionCardDisconnectButton = new QPushButton(QStringLiteral("Trennen"), side);
    col->addWidget(ConnectionCardDisconnectButton);
    LabelSession = NewLabel(QString(), side, 12, "#4A5270");
    col->addWidget(LabelSession);
    connect(NavMain, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const TPage pages[] = {TPage::pgChat, TPage::pgArchiv, TPage::pgWissen};
        const int row = NavMain->row(item);
        if (row >= 0 && row < 3) ShowPage(pages[row]);
    });
    connect(NavBottom, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = NavBottom->row(item);
        if (row == 0) ShowPage(TPage::pgLog);
        if (row == 1) ShowPage(TPage::pgEinstellungen);
    });
    connect(ConnectionCardDisconnectButton, &QPushButton::clicked, this, [this] { ConnectionCardDisconnect(); });
    return side;
}

QWidget* TFormAssistantMain2::BuildChatPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    auto* title = NewLabel(QStringLiteral("Dialog"), page, 21);
    titles->addWidget(title);
    LabelSubtitleChat = NewLabel(QString(), page, 13, "#4A5270");
    titles->addWidget(LabelSubtitleChat);
    header->addLayout(titles, 1);
    ButtonNewChat = new QPushButton(QStringLiteral("Neues Gespräch"), page);
    header->addWidget(ButtonNewChat);
    col->addLayout(header);

    // Login card.
    PanelLoginHost = new QWidget(page);
    PanelLoginHost->setObjectName(QStringLiteral("PanelLoginHost"));
    PanelLoginHost->setStyleSheet(QStringLiteral("#PanelLoginHost{background:#F3F5FA;}"));
    auto* hostCol = new QVBoxLayout(PanelLoginHost);
    auto* card = new QWidget(PanelLoginHost);
    card->setObjectName(QStringLiteral("CardLogin"));
    card->setFixedWidth(470);
    card->setStyleSheet(QStringLiteral("#CardLogin{background:white;border:1px solid #E2E6F0;border-radius:12px;}"));
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(36, 36, 36, 24);
    cardCol->addWidget(NewLabel(QStringLiteral("Mit VEXO/Objects verbinden"), card, 19));
    auto* sub = NewLabel(QStringLiteral("Gespeicherte Verbindung wählen und anmelden. Danach begrüßt dich der Quarvel."), card, 13, "#4A5270");
    sub->setWordWrap(true);
    cardCol->addWidget(sub);
    cardCol->addWidget(NewLabel(QStringLiteral("Datenbank"), card));
    ComboBoxService = new QComboBox(card);
    cardCol->addWidget(ComboBoxService);
    LabelLoginDbCount = NewLabel(QString(), card, 12, "#4A5270");
    cardCol->addWidget(LabelLoginDbCount);
    auto* creds = new QHBoxLayout();
    EditBenutzer = new QLineEdit(card);
    EditBenutzer->setPlaceholderText(QStringLiteral("LoginName"));
    EditPasswort = new QLineEdit(card);
    EditPasswort->setPlaceholderText(QStringLiteral("Passwort"));
    EditPasswort->setEchoMode(QLineEdit::Password);
    creds->addWidget(EditBenutzer);
    creds->addWidget(EditPasswort);
    cardCol->addLayout(creds);
    ButtonConnect = new QPushButton(QStringLiteral("Verbinden"), card);
    cardCol->addWidget(ButtonConnect);
    CardLoginError = new QWidget(card);
    CardLoginError->setStyleSheet(QStringLiteral("background:#FCE9E8;border-radius:8px;"));
    auto* errRow = new QHBoxLayout(CardLoginError);
    LabelLoginError = NewLabel(QString(), CardLoginError, 13, "#C8322B");
    LabelLoginError->setWordWrap(true);
    errRow->addWidget(LabelLoginError);
    CardLoginError->hide();
    cardCol->addWidget(CardLoginError);
    hostCol->addStretch(1);
    hostCol->addWidget(card, 0, Qt::AlignHCenter);
    hostCol->addStretch(2);
    col->addWidget(PanelLoginHost, 1);

    // Chat body: transcript or empty state, consent panel, composer.
    PanelChatBody = new QWidget(page);
    auto* body = new QVBoxLayout(PanelChatBody);
    body->setContentsMargins(0, 4, 0, 0);
    EmptyChat = new QWidget(PanelChatBody);
    auto* emptyCol = new QVBoxLayout(EmptyChat);
    emptyCol->addStretch(1);
    emptyCol->addWidget(NewLabel(QStringLiteral("Neues Gespräch"), EmptyChat, 19), 0, Qt::AlignHCenter);
    emptyCol->addWidget(NewLabel(QStringLiteral("Der bisherige Verlauf liegt im Archiv."), EmptyChat, 13, "#4A5270"), 0,
                        Qt::AlignHCenter);
    emptyCol->addStretch(1);
    body->addWidget(EmptyChat, 1);
    RichViewTranscript = new QTextBrowser(PanelChatBody);
    RichViewTranscript->setFrameShape(QFrame::NoFrame);
    RichViewTranscript->setOpenLinks(false);
    body->addWidget(RichViewTranscript, 1);

    PanelConfirm = new QWidget(PanelChatBody);
    PanelConfirm->setObjectName(QStringLiteral("PanelConfirm"));
    PanelConfirm->setStyleSheet(QStringLiteral("#PanelConfirm{border:2px solid #1D4BFF;border-radius:12px;}"));
    auto* confirmCol = new QVBoxLayout(PanelConfirm);
    LabelConfirmKind = NewLabel(QString(), PanelConfirm, 12, "#1638CC");
    LabelConfirmTitle = NewLabel(QString(), PanelConfirm, 16);
    LabelConfirmSub = NewLabel(QString(), PanelConfirm, 13, "#4A5270");
    RichViewConfirm = new QTextBrowser(PanelConfirm);
    RichViewConfirm->setFrameShape(QFrame::NoFrame);
    RichViewConfirm->setMaximumHeight(220);
    confirmCol->addWidget(LabelConfirmKind);
    confirmCol->addWidget(LabelConfirmTitle);
    confirmCol->addWidget(LabelConfirmSub);
    confirmCol->addWidget(RichViewConfirm);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(NewLabel(QStringLiteral("Ausführen?"), PanelConfirm, 16));
    ButtonConfirmAbort = new QPushButton(QStringLiteral("Vorgang abbrechen"), PanelConfirm);
    ButtonConfirmAbort->setToolTip(QStringLiteral("Diesen und alle weiteren Schritte nicht ausführen und den Vorgang beenden."));
    buttons->addWidget(ButtonConfirmAbort);
    buttons->addStretch(1);
    LabelConfirmKeys = NewLabel(QStringLiteral("Enter = Ja · Esc = Nein"), PanelConfirm, 13, "#4A5270");
    buttons->addWidget(LabelConfirmKeys);
    ButtonConfirmNo = new QPushButton(QStringLiteral("Nein"), PanelConfirm);
    ButtonConfirmAll = new QPushButton(QStringLiteral("Ja, in diesem Vorgang nicht mehr fragen"), PanelConfirm);
    ButtonConfirmYes = new QPushButton(QStringLiteral("Ja"), PanelConfirm);
    buttons->addWidget(ButtonConfirmNo);
    buttons->addWidget(ButtonConfirmAll);
    buttons->addWidget(ButtonConfirmYes);
    confirmCol->addLayout(buttons);
    PanelConfirm->hide();
    body->addWidget(PanelConfirm);

    auto* input = new QWidget(PanelChatBody);
    input->setObjectName(QStringLiteral("PanelInput"));
    input->setStyleSheet(QStringLiteral("#PanelInput{border:1px solid #E2E6F0;border-radius:12px;}"));
    auto* inputCol = new QVBoxLayout(input);
    MemoCommand = new QPlainTextEdit(input);
    MemoCommand->setMaximumHeight(120);
    inputCol->addWidget(MemoCommand);
    auto* bottom = new QHBoxLayout();
    auto* attach = new QPushButton(QStringLiteral("Anhängen"), input);  // attachments come with their own page work
    bottom->addWidget(attach);
    bottom->addStretch(1);
    LabelSendHint = NewLabel(QString(), input, 12, "#4A5270");
    bottom->addWidget(LabelSendHint);
    ButtonSend = new QPushButton(QStringLiteral("Ausführen"), input);
    bottom->addWidget(ButtonSend);
    inputCol->addLayout(bottom);
    body->addWidget(input);
    col->addWidget(PanelChatBody, 1);

    connect(ButtonNewChat, &QPushButton::clicked, this, [this] { ButtonNewChatClick(); });
    connect(ButtonConnect, &QPushButton::clicked, this, [this] { ButtonConnectClick(); });
    connect(ComboBoxService, &QComboBox::activated, this, [this](int i) { ComboBoxServiceChange(i); });
    connect(ButtonSend, &QPushButton::clicked, this, [this] { ButtonSendClick(); });
    connect(ButtonConfirmYes, &QPushButton::clicked, this, [this] { SetConfirmAnswer(TConfirmAnswer::caYes); });
    connect(ButtonConfirmNo, &QPushButton::clicked, this, [this] { SetConfirmAnswer(TConfirmAnswer::caNo); });
    connect(ButtonConfirmAll, &QPushButton::clicked, this, [this] { SetConfirmAnswer(TConfirmAnswer::caYesAll); });
    connect(ButtonConfirmAbort, &QPushButton::clicked, this, [this] { SetConfirmAnswer(TConfirmAnswer::caAbort); });
    return page;
}

QWidget* TFormAssistantMain2::BuildLogPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    auto* header = new QHBoxLayout();
    header->addWidget(NewLabel(QStringLiteral("Protokoll"), page, 21), 1);
    auto* openFolder = new QPushButton(QStringLiteral("Ordner öffnen"), page);
    auto* clear = new QPushButton(QStringLiteral("Anzeige leeren"), page);
    header->addWidget(openFolder);
    header->addWidget(clear);
    col->addLayout(header);
    auto* info = new QHBoxLayout();
    LabelLogPath = NewLabel(QString(), page, 12, "#4A5270");
    info->addWidget(LabelLogPath, 1);
    auto* copy = new QPushButton(QStringLiteral("Pfad kopieren"), page);
    info->addWidget(copy);
    col->addLayout(info);
    auto* chips = new QHBoxLayout();
    const QString captions[] = {QStringLiteral("Alle"), QStringLiteral("Verbindung"), QStringLiteral("Anfragen"),
                                QStringLiteral("Werkzeuge"), QStringLiteral("Objekte")};
    for (int tag = 0; tag < 5; ++tag) {
        auto* chip = new QPushButton(captions[tag], page);
        chip->setCheckable(true);
        chip->setChecked(tag == 0);
        LogChips.push_back(chip);
        chips->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, tag] {
            for (int i = 0; i < 5; ++i) LogChips[i]->setChecked(i == tag);
            FLogView->SetFilter(static_cast<TLogFilter>(tag));
        });
    }
    chips->addStretch(1);
    col->addLayout(chips);
    RichViewLog = new QTextEdit(page);
    col->addWidget(RichViewLog, 1);
    connect(clear, &QPushButton::clicked, this, [this] { FLogView->Clear(); });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (FUi) FUi->OpenFolder(FSettingsDir.string());
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        if (FUi) FUi->SetClipboardText(FLogFileName.string());
    });
    return page;
}

QWidget* TFormAssistantMain2::BuildSettingsPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    col->addWidget(NewLabel(QStringLiteral("Einstellungen"), page, 21));
    col->addWidget(NewLabel(QStringLiteral("KI-Anbieter"), page, 15));
    ComboBoxAnbieter = new QComboBox(page);
    ComboBoxModel = new QComboBox(page);
    ComboBoxModel->setEditable(true);
    ComboBoxEffort = new QComboBox(page);
    EditApiKey = new QLineEdit(page);
    EditApiKey->setEchoMode(QLineEdit::Password);
    EditApiKey->setPlaceholderText(QStringLiteral("API-Key"));
    CheckBoxSaveKey = new QCheckBox(QStringLiteral("Key speichern"), page);
    CheckBoxAutoConfirm = new QCheckBox(QStringLiteral("Änderungen ohne Rückfrage ausführen"), page);
    CheckBoxFallbacks = new QCheckBox(QStringLiteral("Ersatzmodelle verwenden"), page);
    CheckBoxMemory = new QCheckBox(QStringLiteral("Gedächtnis verwenden"), page);
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxAnbieter, ComboBoxModel, ComboBoxEffort, EditApiKey,
                                                      CheckBoxSaveKey, CheckBoxAutoConfirm, CheckBoxFallbacks,
                                                      CheckBoxMemory})
        col->addWidget(w);
    col->addWidget(NewLabel(QStringLiteral("Datenbank"), page, 15));
    col->addWidget(NewLabel(QStringLiteral("Service-URL des diZoruVezizes"), page));
    EditURL = new QLineEdit(page);
    EditURL->setPlaceholderText(Q(std::string(kDefaultWorkerURL)));
    col->addWidget(EditURL);
    col->addWidget(NewLabel(QStringLiteral("ApiKey (optional)"), page));
    EditServiceApiKey = new QLineEdit(page);
    EditServiceApiKey->setEchoMode(QLineEdit::Password);
    EditServiceApiKey->setPlaceholderText(QStringLiteral("ApiKey (in VEXO/Objects angelegt)"));
    col->addWidget(EditServiceApiKey);
    col->addWidget(NewLabel(QStringLiteral("Name"), page));
    EditDbName = new QLineEdit(page);
    EditDbName->setPlaceholderText(QStringLiteral("Name der Verbindung (leer = Datenbankname)"));
    col->addWidget(EditDbName);
    auto* row = new QHBoxLayout();
    auto* save = new QPushButton(QStringLiteral("Verbindung speichern"), page);
    auto* remove = new QPushButton(QStringLiteral("Verbindung entfernen"), page);
    row->addWidget(save);
    row->addWidget(remove);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    connect(save, &QPushButton::clicked, this, [this] { ButtonSaveDbConnectionClick(); });
    connect(remove, &QPushButton::clicked, this, [this] { ButtonDeleteDbConnectionClick(); });
    return page;
}

QWidget* TFormAssistantMain2::BuildPlaceholderPage(const QString& title) {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    col->addWidget(NewLabel(title, page, 21));
    col->addStretch(1);
    return page;
}

// ---------------------------------------------------------------- pages and refresh

void TFormAssistantMain2::ShowPage(TPage page) {
    FActivePage = page;
    const int index = static_cast<int>(page);
    PanelMain->setCurrentIndex(index);
    const QSignalBlocker b1(NavMain), b2(NavBottom);
    NavMain->setCurrentRow(index <= 2 ? index : -1);
    NavBottom->setCurrentRow(index >= 3 ? index - 3 : -1);
    if (index <= 2 && NavBottom->currentItem()) NavBottom->currentItem()->setSelected(false);
    if (index >= 3 && NavMain->currentItem()) NavMain->currentItem()->setSelected(false);
    if (page == TPage::pgChat) FocusIfPossible(FHost && FHost->Connected() ? static_cast<QWidget*>(MemoCommand) : EditPasswort);
}

void TFormAssistantMain2::ShowChatPage() { ShowPage(TPage::pgChat); }

void TFormAssistantMain2::FocusIfPossible(QWidget* control) {
    if (control && isVisible() && control->isVisibleTo(this) && control->isEnabled() &&
        control->focusPolicy() != Qt::NoFocus)
        control->setFocus();
}

void TFormAssistantMain2::UpdateUI() {
    const bool connected = FHost && FHost->Connected();
    const bool busy = FDriver->Busy();
    UpdateConnectionCard();
    LabelSubtitleChat->setText(connected ? Q(FHost->DatabaseName() + " · " +
                                             TClaudeClient::ProviderName(SelectedProvider()) + " · " +
                                             S(ComboBoxModel->currentText()))
                                         : QString());
    PanelLoginHost->setVisible(!connected);
    PanelChatBody->setVisible(connected);
    ComboBoxService->setEnabled(!FConnecting);
    EditBenutzer->setEnabled(!FConnecting);
    EditPasswort->setEnabled(!FConnecting);
    ButtonConnect->setText(FConnecting ? QStringLiteral("Verbinde …") : QStringLiteral("Verbinden"));
    ButtonNewChat->setEnabled(connected && !busy);
    const bool empty = connected && FTranscriptItems == 0 && !busy;
    EmptyChat->setVisible(empty);
    RichViewTranscript->setVisible(!empty);
    EditURL->setEnabled(!connected);
    EditServiceApiKey->setEnabled(!connected);
    EditDbName->setEnabled(!busy);
    UpdateSessionLabel();
    UpdateInputState();
}

void TFormAssistantMain2::UpdateInputState() {
    const bool pending = FDriver->ConfirmPending();
    const bool busy = FDriver->Busy();
    MemoCommand->setReadOnly(pending || busy);
    MemoCommand->setPlaceholderText(pending ? QStringLiteral("Bitte zuerst die Rückfrage oben beantworten.")
                                    : busy  ? QStringLiteral("Quarvel3 arbeitet …")
                                            : QStringLiteral("Befehl eingeben oder diktieren …"));
    if (busy) {
        ButtonSend->setText(QStringLiteral("Abbrechen"));
        ButtonSend->setEnabled(!pending && !FDriver->RunAborted());
    } else {
        ButtonSend->setText(QStringLiteral("Ausführen"));
        ButtonSend->setEnabled(!pending && FHost && FHost->Connected());
    }
    if (!busy) LabelSendHint->setText(QStringLiteral("Strg + Enter sendet"));
    else if (FDriver->RunAborted()) LabelSendHint->setText(QStringLiteral("Vorgang wird abgebrochen …"));
    else if (!FDriver->CurrentTool().empty()) LabelSendHint->setText(Q("Werkzeug: " + FDriver->CurrentTool()));
    else LabelSendHint->setText(QStringLiteral("Quarvel3 arbeitet …"));
}

void TFormAssistantMain2::UpdateSessionLabel() {
    const TClaudeUsage u = FClient->Usage();
    const std::int64_t in = static_cast<std::int64_t>(u.InputTokens) + u.CacheReadTokens + u.CacheCreationTokens;
    const std::int64_t out = u.OutputTokens;
    LabelSession->setText(in == 0 && out == 0 ? QStringLiteral("Sitzung · 0 Token")
                                              : Q("Sitzung · " + FormatThousandsText(in) + " / " +
                                                  FormatThousandsText(out) + " Token"));
    LabelSession->setToolTip(Q(fmt::format("Eingabe {} · Ausgabe {} · Cache gelesen {} · Cache angelegt {} Token",
                                           FormatThousandsText(u.InputTokens), FormatThousandsText(u.OutputTokens),
                                           FormatThousandsText(u.CacheReadTokens),
                                           FormatThousandsText(u.CacheCreationTokens))));
}

void TFormAssistantMain2::UpdateConnectionCard() {
    const bool connected = FHost && FHost->Connected();
    std::string text;
    if (FConnecting) text = "Verbinde … " + CurrentConnectionName() + "\n" + TrimmedText(EditBenutzer);
    else if (connected) text = FHost->DatabaseName() + "\n" + FHost->UserName() + " · " + FHost->ServerVersion();
    else if (!FConnectError.empty()) text = CurrentConnectionName() + "\nAnmeldung fehlgeschlagen";
    ConnectionCardLabel->setText(Q(text));
    ConnectionCardDisconnectButton->setVisible(connected);
}

// ---------------------------------------------------------------- settings

void TFormAssistantMain2::LoadSettings() {
    TIniFile ini;
    std::error_code ec;
    try {
        if (std::filesystem::exists(SettingsFileName(), ec)) ini = TIniFile::Parse(ReadTextFile(SettingsFileName()));
    } catch (const std::exception& e) {
        AppendLog(std::string("settings.ini konnte nicht gelesen werden: ") + e.what());
    }
    TWindowSettings defaults;
    defaults.Breite = width();
    defaults.Hoehe = height();
    std::vector<std::string> warnings;
    FSettings = ReadWindowSettings(ini, defaults, FCodec, warnings);
    for (const std::string& w : warnings) AppendLog(w);
    EditURL->setText(Q(FSettings.WorkerURL));
    EditServiceApiKey->setText(Q(FSettings.WorkerApiKey));
    EditDbName->setText(Q(FSettings.WorkerName));
    EditBenutzer->setText(Q(FSettings.WorkerBenutzer));
    FCurrentProvider = FSettings.Provider;
    FModels = FSettings.Models;
    FApiKeys = FSettings.ApiKeys;
    ComboBoxEffort->setCurrentIndex(ComboBoxEffort->findText(Q(FSettings.Effort)));
    CheckBoxAutoConfirm->setChecked(FSettings.OhneRueckfrage);
    CheckBoxFallbacks->setChecked(FSettings.Fallbacks);
    CheckBoxMemory->setChecked(FSettings.Gedaechtnis);
    CheckBoxSaveKey->setChecked(FSettings.KeySpeichern);
    if (FSettings.State == TWindowState::wsMaximized) setWindowState(Qt::WindowMaximized);
    else resize(FSettings.Breite, FSettings.Hoehe);
}

void TFormAssistantMain2::SaveSettings() {
    const int current = ProviderIndex(FCurrentProvider);
    FApiKeys[current] = S(EditApiKey->text());
    FModels[current] = S(ComboBoxModel->currentText());
    TWindowSettings s = FSettings;
    s.WorkerURL = S(EditURL->text());
    s.WorkerApiKey = S(EditServiceApiKey->text());
    s.WorkerName = S(EditDbName->text());
    s.WorkerBenutzer = S(EditBenutzer->text());
    s.Provider = FCurrentProvider;
    s.Models = FModels;
    s.ApiKeys = FApiKeys;
    s.ApiKeyFromEnv = FApiKeyFromEnv;
    s.Effort = S(ComboBoxEffort->currentText());
    s.OhneRueckfrage = CheckBoxAutoConfirm->isChecked();
    s.Fallbacks = CheckBoxFallbacks->isChecked();
    s.Gedaechtnis = CheckBoxMemory->isChecked();
    s.KeySpeichern = CheckBoxSaveKey->isChecked();
    s.State = isMaximized() ? TWindowState::wsMaximized
              : isMinimized() ? TWindowState::wsMinimized
                              : TWindowState::wsNormal;
    s.Breite = width();
    s.Hoehe = height();
    // Unknown keys and sections of the file are kept.
    TIniFile ini;
    std::error_code ec;
    if (std::filesystem::exists(SettingsFileName(), ec)) ini = TIniFile::Parse(ReadTextFile(SettingsFileName()));
    WriteWindowSettings(ini, s, FCodec);
    WriteTextFileAtomic(SettingsFileName(), ini.ToText(), false, TFileAccess::Private);
    FSettings = s;
}

void TFormAssistantMain2::ProviderChanged(int index) {
    if (index < 0 || index >= kProviderCount) index = 0;
    // The key and model shown belong to the provider that was shown until now.
    if (ComboBoxModel->count() > 0 || !EditApiKey->text().isEmpty()) {
        FApiKeys[ProviderIndex(FCurrentProvider)] = S(EditApiKey->text());
        FModels[ProviderIndex(FCurrentProvider)] = S(ComboBoxModel->currentText());
    }
    FCurrentProvider = static_cast<TClaudeProvider>(index);
    ComboBoxModel->clear();
    for (const std::string& m : TClaudeClient::ProviderModels(FCurrentProvider)) ComboBoxModel->addItem(Q(m));
    ComboBoxModel->setCurrentText(Q(FModels[index]));
    EditApiKey->setText(Q(FApiKeys[index]));
}

TClaudeProvider TFormAssistantMain2::SelectedProvider() const {
    const int i = ComboBoxAnbieter->currentIndex();
    return i == 1 ? TClaudeProvider::cpDeutschlandGPT : TClaudeProvider::cpAnthropic;
}

void TFormAssistantMain2::ApplyClientSettings() {
    const TClaudeProvider p = SelectedProvider();
    FClient->SetProvider(p);
    if (!FModelBaseURL[ProviderIndex(p)].empty()) FClient->SetBaseURL(FModelBaseURL[ProviderIndex(p)]);
    FClient->SetApiKey(TrimmedText(EditApiKey));
    FClient->SetModel(S(ComboBoxModel->currentText()));
    FClient->SetEffort(S(ComboBoxEffort->currentText()));
    FClient->SetUseFallbacks(CheckBoxFallbacks->isChecked() && TClaudeClient::ProviderSupportsFallbacks(p));
    if (!FTools) return;
    FTools->SetAutoConfirm(CheckBoxAutoConfirm->isChecked());
    const bool memory = CheckBoxMemory->isChecked() && FMemory->Available();
    FTools->SetMemoryEnabled(memory);
    Json tools = FTools->ToolDefinitions();
    if (memory) tools.push_back(TClaudeMemoryTool::ToolDefinition(TClaudeClient::ProviderSupportsBuiltinMemory(p)));
    FClient->SetTools(std::move(tools));
    FClient->SetSystemPrompt(FTools->SystemPrompt());
}

// ---------------------------------------------------------------- chat turn

std::string TFormAssistantMain2::UserDisplayName() const {
    if (FHost && FHost->Connected()) {
        if (!FHost->UserFirstName().empty()) return FHost->UserFirstName();
        if (!FHost->UserName().empty()) return FHost->UserName();
    }
    return "Du";
}

void TFormAssistantMain2::NewConversationID() {
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    FConversationID = S(id.toUpper());
}

void TFormAssistantMain2::RunCommand(const std::string& text, bool hidden) {
    if (TrimmedView(text).empty() || FDriver->Busy()) return;
    if (!FHost || !FHost->Connected()) {
        ShowPage(TPage::pgChat);
        FocusIfPossible(TrimmedText(EditBenutzer).empty() ? EditBenutzer : EditPasswort);
        return;
    }
    if (TrimmedText(EditApiKey).empty()) {
        ShowPage(TPage::pgEinstellungen);
        const TClaudeProvider p = SelectedProvider();
        if (FUi)
            FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            fmt::format("Bitte einen API-Key für {} eintragen (oder Umgebungsvariable {} setzen).",
                                        TClaudeClient::ProviderName(p), TClaudeClient::ProviderEnvVariable(p)));
        return;
    }
    ApplyClientSettings();
    FDriver->Start(text, Json(), {}, hidden);
}

void TFormAssistantMain2::ButtonSendClick() {
    if (FDriver->Busy()) FDriver->CancelRun();
    else RunCommand(S(MemoCommand->toPlainText()), false);
}

void TFormAssistantMain2::ButtonNewChatClick() {
    if (FDriver->Busy()) return;
    FClient->ResetConversation();
    NewConversationID();
    ClearTranscript();
    AppendLog("Neues Gespräch begonnen.");
    UpdateUI();
    FocusIfPossible(MemoCommand);
}

void TFormAssistantMain2::RequestGreeting() {
    if (!FHost || !FHost->Connected()) {
        AppendLog("Begrüßung übersprungen: keine Verbindung");
    } else if (TrimmedText(EditApiKey).empty()) {
        AppendLog("Begrüßung übersprungen: kein API-Key für " + TClaudeClient::ProviderName(SelectedProvider()));
    } else if (FDriver->Busy()) {
        AppendLog("Begrüßung übersprungen: eine Anfrage läuft noch");
    } else {
        AppendLog("Begrüßung angefordert");
        RunCommand(TChatTurnDriver::kGreeting, true);
    }
}

void TFormAssistantMain2::TurnFinished(bool) {
    if (FActivePage == TPage::pgChat) FocusIfPossible(MemoCommand);
    if (FClosing) {
        // The close that waited for this turn goes on now.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TFormAssistantMain2::ToolFileCreated(const std::string& fileName, bool open) {
    FDriver->ToolFileCreated(fileName);
    if (open && FUi && !FUi->OpenFile(fileName)) AppendLog("Datei konnte nicht geöffnet werden: " + fileName);
}

// ---------------------------------------------------------------- transcript

QString TFormAssistantMain2::TranscriptText() const { return RichViewTranscript->toPlainText(); }

void TFormAssistantMain2::AppendTranscriptHtml(const QString& html) {
    QTextCursor cursor(RichViewTranscript->document());
    cursor.movePosition(QTextCursor::End);
    if (FTranscriptItems > 0) cursor.insertBlock();
    cursor.insertHtml(html);
    ++FTranscriptItems;
    RichViewTranscript->verticalScrollBar()->setValue(RichViewTranscript->verticalScrollBar()->maximum());
}

void TFormAssistantMain2::ClearTranscript() {
    RichViewTranscript->clear();
    FTranscriptItems = 0;
}

void TFormAssistantMain2::AddUserBubble(const std::string& author, const std::string& text) {
    AppendTranscriptHtml(QStringLiteral("<p><b>%1</b><br>%2</p>")
                             .arg(Q(author).toHtmlEscaped(), Q(text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
}

void TFormAssistantMain2::AddAssistantBubble(const std::string& markdown, int) {
    QTextDocument doc;
    doc.setMarkdown(Q(markdown));
    AppendTranscriptHtml(QStringLiteral("<p><b>Quarvel3</b></p>") + doc.toHtml());
}

void TFormAssistantMain2::AddErrorBubble(const std::string& text) {
    AppendTranscriptHtml(QStringLiteral("<p style=\"color:#C8322B\">%1</p>").arg(Q(text).toHtmlEscaped()));
}

void TFormAssistantMain2::AddActionCard(const TActionCard& card) {
    const char* state = card.State == TActionState::asDone ? "✔" : card.State == TActionState::asDeclined ? "✖" : "⚠";
    QString html = QStringLiteral("<p><b>%1 %2</b></p>").arg(QString::fromUtf8(state), Q(card.Title).toHtmlEscaped());
    if (!card.Rows.empty()) {
        html += QStringLiteral("<table cellpadding=\"3\">");
        for (const auto& r : card.Rows)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(Q(r.Name).toHtmlEscaped(), Q(r.NewValue).toHtmlEscaped());
        html += QStringLiteral("</table>");
    } else if (!card.Intro.empty()) {
        html += QStringLiteral("<p>%1</p>").arg(Q(card.Intro).toHtmlEscaped());
    }
    AppendTranscriptHtml(html);
}

void TFormAssistantMain2::AddTable(const std::string& title, const std::vector<std::string>& headers,
                                   const std::vector<std::vector<std::string>>& rows) {
    QString html = QStringLiteral("<p><b>%1</b></p><table cellpadding=\"3\"><tr>").arg(Q(title).toHtmlEscaped());
    for (const std::string& h : headers) html += QStringLiteral("<th>%1</th>").arg(Q(h).toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const auto& row : rows) {
        html += QStringLiteral("<tr>");
        for (const std::string& cell : row) html += QStringLiteral("<td>%1</td>").arg(Q(cell).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    AppendTranscriptHtml(html + QStringLiteral("</table>"));
}

void TFormAssistantMain2::SetWorkingDetail(const std::string& detail) { FWorkingDetail = detail; }

void TFormAssistantMain2::ClearComposer() { MemoCommand->clear(); }

// ---------------------------------------------------------------- consent panel

bool TFormAssistantMain2::ConfirmPanelVisible() const { return PanelConfirm->isVisibleTo(const_cast<TFormAssistantMain2*>(this)); }

void TFormAssistantMain2::ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) {
    LabelConfirmKind->setText(Q("RÜCKFRAGE · " + S(Q(info.Title).toUpper())));
    LabelConfirmTitle->setText(Q(info.Headline));
    LabelConfirmSub->setText(Q(info.Subline));
    LabelConfirmSub->setVisible(!info.Subline.empty());
    ButtonConfirmYes->setText(Q(TChatTurnDriver::KindYesCaption(info.Kind)));
    QString html;
    if (info.Rows.empty()) {
        if (!info.Details.empty())
            html = QStringLiteral("<p style=\"background:#F3F5FA\">%1</p>")
                       .arg(Q(info.Details).toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
    } else {
        const bool hasOld = std::any_of(info.Rows.begin(), info.Rows.end(), [](const auto& r) { return r.HasOld; });
        html = hasOld ? QStringLiteral("<table><tr><th>Feld</th><th>Bisher</th><th>Neu</th></tr>")
                      : QStringLiteral("<table><tr><th>Feld</th><th>Wert</th></tr>");
        for (const auto& r : info.Rows) {
            html += QStringLiteral("<tr><td>%1</td>").arg(Q(r.Name).toHtmlEscaped());
            if (hasOld) html += QStringLiteral("<td>%1</td>").arg(Q(r.OldValue).toHtmlEscaped());
            html += QStringLiteral("<td>%1</td></tr>").arg(Q(r.NewValue).toHtmlEscaped());
        }
        html += QStringLiteral("</table>");
    }
    RichViewConfirm->setHtml(html);
    const std::vector<std::string> scope = SplitText(info.Scope, '|');
    ButtonConfirmAll->setToolTip(
        scope.size() >= 2 ? Q("Diesen Schritt ausführen und weitere Schritte \"" + scope[0] + "\" (" + scope[1] +
                              ") in diesem Vorgang ohne Rückfrage ausführen.")
                          : QStringLiteral("Diesen Schritt ausführen und gleichartige Schritte in diesem Vorgang ohne Rückfrage ausführen."));
    ButtonConfirmAll->setVisible(batch);
    ButtonConfirmAbort->setVisible(batch);
    PanelConfirm->show();
    FocusIfPossible(ButtonConfirmYes);
}

void TFormAssistantMain2::HideConfirmPanel() { PanelConfirm->hide(); }

void TFormAssistantMain2::SetConfirmAnswer(TConfirmAnswer answer) { FDriver->SetConfirmAnswer(answer); }

bool TFormAssistantMain2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != this) return QMainWindow::eventFilter(watched, event);
    if (FDriver->ConfirmPending()) {
        // The widget the key was typed into decides, not where the focus moved since.
        QWidget* focus = target;
        TConfirmKeyInput in;
        in.IsEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        in.IsEscape = key->key() == Qt::Key_Escape;
        in.AutoRepeat = key->isAutoRepeat();
        in.Modifiers = (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        in.FocusInPanel = focus && (focus == PanelConfirm || PanelConfirm->isAncestorOf(focus));
        in.FocusOnOtherButton = focus == ButtonConfirmNo || focus == ButtonConfirmAll || focus == ButtonConfirmAbort;
        if (in.IsEnter && in.FocusOnOtherButton && !in.AutoRepeat && !in.Modifiers) {
            static_cast<QPushButton*>(focus)->click();
            return true;
        }
        switch (DecideConfirmKey(in)) {
            case TConfirmKeyAction::ckAnswerYes: SetConfirmAnswer(TConfirmAnswer::caYes); return true;
            case TConfirmKeyAction::ckAnswerNo: SetConfirmAnswer(TConfirmAnswer::caNo); return true;
            case TConfirmKeyAction::ckPass: break;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (target == MemoCommand && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
        if (ButtonSend->isEnabled() && !FDriver->Busy()) RunCommand(S(MemoCommand->toPlainText()), false);
        return true;
    }
    if ((target == EditBenutzer || target == EditPasswort) &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(FHost && FHost->Connected()) &&
        !FConnecting) {
        ButtonConnectClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- closing

void TFormAssistantMain2::closeEvent(QCloseEvent* event) {
    if (FClosed) {
        event->accept();
        return;
    }
    // 1. A pending question is declined at once.
    if (FDriver->ConfirmPending()) SetConfirmAnswer(TConfirmAnswer::caNo);
    if (FDriver->Busy()) {
        if (!FClosing) {
            const bool quit = FUi && FUi->ConfirmDialog("Quarvel3 arbeitet noch", "Trotzdem beenden?", "Beenden", "Abbrechen");
            if (!quit) {
                event->ignore();
                return;
            }
            // The turn may still be inside a tool call on this thread's stack:
            // close again when its completion has arrived, never wait here.
            FClosing = true;
            FDriver->AbortForShutdown();
        }
        event->ignore();
        return;
    }
    FinishClose();
    event->accept();
}

void TFormAssistantMain2::FinishClose() {
    FClosed = true;
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        AppendLog(std::string("settings.ini konnte nicht gespeichert werden: ") + e.what());
    }
    if (FHost) {
        try {
            FHost->SetShortTimeouts(kLogoutTimeoutMs);
            FHost->Disconnect();
        } catch (...) {
            // Logging out on the way out is a courtesy; nothing depends on it.
        }
    }
}

// ---------------------------------------------------------------- log

void TFormAssistantMain2::AppendLog(const std::string& text) { FLogRouter->AppendLog(text); }

}  // namespace quarvel
