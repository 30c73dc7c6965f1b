#include "ui/window/FormAssistantMain2.h"

#include "ui/RichText.h"

#include <QAbstractTextDocumentLayout>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "common/AppFolders.h"
#include "common/TextFile.h"
#include "common/Text.h"
#include "ui/UiKit.h"
#include "ui/window/ConfirmKeyRule.h"
#include "ui/window/LogRouter.h"
#include "ui/window/QtText.h"
#include "ui/window/LogView.h"
#include "ui/window/UiDispatcher.h"
#include "ui/window/WissenPage.h"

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
    LoadBrandImages();
    LabelLogPath->setText(Q(FLogFileName.string()));

    // 4. Provider and effort lists.
    for (int p = 0; p < kProviderCount; ++p) {
        const auto provider = static_cast<TClaudeProvider>(p);
        ComboBoxAnbieter->addItem(Q(TClaudeClient::ProviderName(provider)));
        FModels[p] = TClaudeClient::ProviderDefaultModel(provider);
    }
    for (const std::string& e : EffortItems()) ComboBoxEffort->addItem(Q(e));
    ComboBoxEffort->setCurrentIndex(1);

    // 5. The connection's own lines (sign-in, requests, changed objects) belong in the log too.
    if (FHost) FHost->SetOnLog([this](const std::string& line) { AppendLog(line); });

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
    hooks.MemoryFilesChanged = [this] { FWissen->MemoryFilesChanged(); };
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
    FWissen->RefreshMemoryFiles();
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
    std::error_code exeError;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", exeError);
    AppendLog("Anwendung gestartet: " + (exeError ? ExecutableFolder().string() : exe.string()) + " (Protokoll: " +
              FLogFileName.string() + ")");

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
    // 21. The demonstration mode is built separately; here it is only recognised.
    const char* demoEnv = std::getenv("QUARVEL_DEMO");
    if (DemoRequested(FCommandLine, demoEnv ? demoEnv : "")) StartDemo();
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
    // The host outlives the log view (it logs its logout when it goes).
    if (FHost) FHost->SetOnLog(nullptr);
}

// ---------------------------------------------------------------- layout

namespace {

// The kit's controls size themselves the way a form designer places them; in
// the window's layouts the size they chose is their size hint.
class TLaidOutButton : public TKyButton {
public:
    using TKyButton::TKyButton;
    QSize sizeHint() const override {
        if (!AutoWidth()) return QSize(width(), 36);
        return QSize(Kind() == TKyButtonKind::kbIcon ? 36 : ContentWidth() + 2 * KindPadding(Kind()), 36);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

TKyButton* NewButton(const QString& caption, TGlyph glyph, TKyButtonKind kind, QWidget* parent) {
    TKyButton* b = new TLaidOutButton(parent);
    b->SetCaption(caption);
    b->SetGlyph(glyph);
    b->SetKind(kind);
    b->SetAutoWidth(true);
    return b;
}

// An edit inside a framed card, as the login card and settings page show them.
QLineEdit* NewFramedEdit(const QString& placeholder, QWidget* parent, QLayout* into, bool masked = false) {
    auto* frame = new TKyCard(parent);
    frame->SetRadius(8);
    frame->SetBorderColor(QColor(0xC9, 0xCF, 0xDC));
    frame->setFixedHeight(40);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 4, 10, 4);
    auto* edit = new QLineEdit(frame);
    edit->setFrame(false);
    edit->setPlaceholderText(placeholder);
    row->addWidget(edit);
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        // The reveal toggle: shows the text while it is pressed on, masks it again.
        auto* reveal = new TKyButton(frame);
        reveal->SetKind(TKyButtonKind::kbText);
        reveal->SetGlyph(0xE7B3);
        reveal->setFixedSize(30, 30);
        reveal->setFocusPolicy(Qt::NoFocus);
        reveal->setToolTip(placeholder == QStringLiteral("Passwort") ? QStringLiteral("Passwort anzeigen")
                                                                     : QStringLiteral("ApiKey anzeigen"));
        QObject::connect(reveal, &TKyButton::OnClick, edit, [edit, reveal] {
            const bool masked = edit->echoMode() == QLineEdit::Password;
            edit->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
            reveal->SetGlyph(masked ? 0xED1A : 0xE7B3);
        });
        row->addWidget(reveal);
    }
    into->addWidget(frame);
    return edit;
}

QLabel* NewTitle(const QString& text, QWidget* parent, int px) {
    auto* label = new QLabel(text, parent);
    label->setFont(UIFontPx(px, true));
    return label;
}

}  // namespace

void TFormAssistantMain2::BuildLayout() {
    resize(1240, 840);
    setMinimumSize(kMinWindowWidth, kMinWindowHeight);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    central->setStyleSheet(QStringLiteral("#Central{background:white;}"));
    central->setFont(UIFontPx(13, false));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(BuildSidebar());
    PanelMain = new QStackedWidget(central);
    Pages[0] = BuildChatPage();
    Pages[1] = BuildPlaceholderPage(QStringLiteral("Archiv"));
    TWissenContext wissen;
    wissen.Memory = [this]() -> TClaudeMemoryTool& { return *FMemory; };
    wissen.Ui = FUi;
    wissen.DatabaseName = [this] { return FHost && FHost->Connected() ? FHost->DatabaseName() : std::string(); };
    wissen.Log = [this](const std::string& line) { AppendLog(line); };
    wissen.UpdateUI = [this] { UpdateUI(); };
    wissen.FocusIfPossible = [this](QWidget* control) { FocusIfPossible(control); };
    Pages[2] = FWissen = new TWissenPage(std::move(wissen), this);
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
    side->setAttribute(Qt::WA_StyledBackground);
    side->setStyleSheet(QStringLiteral("#PanelSidebar{background:#F3F5FA;border-right:1px solid #E2E6F0;}"));
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(12, 18, 12, 12);
    auto* brand = new QHBoxLayout();
    ImageLogo = new QLabel(side);
    ImageLogo->setFixedSize(28, 28);
    brand->addWidget(ImageLogo);
    brand->addWidget(NewTitle(QStringLiteral("Quarvel3"), side, 19), 1);
    col->addLayout(brand);
    NavMain = new TKyNavList(side);
    NavMain->SetItems({QStringLiteral("Dialog|E8BD"), QStringLiteral("Archiv|E81C"), QStringLiteral("Wissen|E82D")});
    NavMain->setFixedHeight(3 * NavMain->ItemHeight());
    col->addWidget(NavMain);
    col->addStretch(1);
    NavBottom = new TKyNavList(side);
    NavBottom->SetItems({QStringLiteral("Protokoll|E756"), QStringLiteral("Einstellungen|E713")});
    NavBottom->setFixedHeight(2 * NavBottom->ItemHeight());
    col->addWidget(NavBottom);
    ConnectionCard = new TKyConnectionCard(side);
    col->addWidget(ConnectionCard);
    LabelSession = NewLabel(QString(), side, 12, "#4A5270");
    col->addWidget(LabelSession);
    connect(NavMain, &TKyNavList::OnChange, this, [this] {
        const TPage pages[] = {TPage::pgChat, TPage::pgArchiv, TPage::pgWissen};
        const int i = NavMain->ItemIndex();
        if (i >= 0 && i < 3) ShowPage(pages[i]);
    });
    connect(NavBottom, &TKyNavList::OnChange, this, [this] {
        if (NavBottom->ItemIndex() == 0) ShowPage(TPage::pgLog);
        if (NavBottom->ItemIndex() == 1) ShowPage(TPage::pgEinstellungen);
    });
    connect(ConnectionCard, &TKyConnectionCard::OnDisconnect, this, [this] { ConnectionCardDisconnect(); });
    return side;
}

QWidget* TFormAssistantMain2::BuildChatPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* headerBox = new QWidget(page);
    headerBox->setFixedHeight(64);
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(28, 8, 28, 8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(NewTitle(QStringLiteral("Dialog"), headerBox, 21));
    LabelSubtitleChat = NewLabel(QString(), headerBox, 13, "#4A5270");
    titles->addWidget(LabelSubtitleChat);
    header->addLayout(titles, 1);
    ButtonNewChat = NewButton(QStringLiteral("Neues Gespräch"), 0xE710, TKyButtonKind::kbSecondary, headerBox);
    header->addWidget(ButtonNewChat);
    col->addWidget(headerBox);

    // Login card.
    PanelLoginHost = new QWidget(page);
    PanelLoginHost->setObjectName(QStringLiteral("PanelLoginHost"));
    PanelLoginHost->setAttribute(Qt::WA_StyledBackground);
    PanelLoginHost->setStyleSheet(QStringLiteral("#PanelLoginHost{background:#F3F5FA;}"));
    auto* hostCol = new QVBoxLayout(PanelLoginHost);
    auto* card = new TKyCard(PanelLoginHost);
    card->SetRadius(12);
    card->setFixedWidth(470);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(36, 36, 36, 24);
    ImageLoginLogo = new QLabel(card);
    ImageLoginLogo->setFixedSize(44, 44);
    cardCol->addWidget(ImageLoginLogo);
    cardCol->addWidget(NewTitle(QStringLiteral("Mit VEXO/Objects verbinden"), card, 19));
    auto* sub = NewLabel(QStringLiteral("Gespeicherte Verbindung wählen und anmelden. Danach begrüßt dich der Quarvel."), card, 13, "#4A5270");
    sub->setWordWrap(true);
    cardCol->addWidget(sub);
    cardCol->addWidget(NewTitle(QStringLiteral("Datenbank"), card, 13));
    ComboBoxService = new QComboBox(card);
    cardCol->addWidget(ComboBoxService);
    LabelLoginDbCount = NewLabel(QString(), card, 12, "#4A5270");
    cardCol->addWidget(LabelLoginDbCount);
    auto* labels = new QHBoxLayout();
    labels->addWidget(NewTitle(QStringLiteral("Benutzer"), card, 13));
    labels->addWidget(NewTitle(QStringLiteral("Passwort"), card, 13));
    cardCol->addLayout(labels);
    auto* creds = new QHBoxLayout();
    EditBenutzer = NewFramedEdit(QStringLiteral("LoginName"), card, creds);
    // Login names are entered in capitals, as the host product shows them.
    connect(EditBenutzer, &QLineEdit::textEdited, EditBenutzer, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int cursor = EditBenutzer->cursorPosition();
        EditBenutzer->setText(upper);
        EditBenutzer->setCursorPosition(std::min(cursor, static_cast<int>(upper.size())));
    });
    EditPasswort = NewFramedEdit(QStringLiteral("Passwort"), card, creds, true);
    cardCol->addLayout(creds);
    ButtonConnect = NewButton(QStringLiteral("Verbinden"), 0xE8D7, TKyButtonKind::kbPrimary, card);
    ButtonConnect->SetAutoWidth(false);
    ButtonConnect->setMinimumWidth(398);
    ButtonConnect->setFixedHeight(44);
    ButtonConnect->SetDefault(true);
    cardCol->addWidget(ButtonConnect);
    CardLoginError = new TKyCard(card);
    CardLoginError->SetColor(QColor(0xFC, 0xE9, 0xE8));
    CardLoginError->SetBorderWidth(0);
    CardLoginError->SetRadius(8);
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
    body->setContentsMargins(28, 4, 28, 20);
    EmptyChat = new TKyEmptyState(PanelChatBody);
    EmptyChat->setMinimumHeight(EmptyChat->height());
    EmptyChat->SetGlyph(0xE8BD);
    EmptyChat->SetTitle(QStringLiteral("Neues Gespräch"));
    EmptyChat->SetSubtitle(QStringLiteral("Der bisherige Verlauf liegt im Archiv."));
    body->addWidget(EmptyChat, 1);
    RichViewTranscript = new TKyRichView(PanelChatBody);
    RichViewTranscript->setFrameShape(QFrame::NoFrame);
    RichViewTranscript->SetScrollToEndOnAppend(true);
    body->addWidget(RichViewTranscript, 1);

    PanelConfirm = new TKyCard(PanelChatBody);
    PanelConfirm->SetBorderColor(QColor(0x1D, 0x4B, 0xFF));
    PanelConfirm->SetBorderWidth(2);
    PanelConfirm->SetRadius(12);
    auto* confirmCol = new QVBoxLayout(PanelConfirm);
    confirmCol->setContentsMargins(22, 16, 22, 14);
    LabelConfirmKind = NewLabel(QString(), PanelConfirm, 12, "#1638CC");
    LabelConfirmTitle = NewTitle(QString(), PanelConfirm, 16);
    LabelConfirmSub = NewLabel(QString(), PanelConfirm, 13, "#4A5270");
    RichViewConfirm = new TKyRichView(PanelConfirm);
    RichViewConfirm->setFrameShape(QFrame::NoFrame);
    // The view gets its real width only once the panel is laid out; its height follows.
    connect(RichViewConfirm->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { FitConfirmView(); });
    confirmCol->addWidget(LabelConfirmKind);
    confirmCol->addWidget(LabelConfirmTitle);
    confirmCol->addWidget(LabelConfirmSub);
    confirmCol->addWidget(RichViewConfirm);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(NewTitle(QStringLiteral("Ausführen?"), PanelConfirm, 16));
    ButtonConfirmAbort = NewButton(QStringLiteral("Vorgang abbrechen"), 0xE711, TKyButtonKind::kbDanger, PanelConfirm);
    ButtonConfirmAbort->setToolTip(QStringLiteral("Diesen und alle weiteren Schritte nicht ausführen und den Vorgang beenden."));
    buttons->addWidget(ButtonConfirmAbort);
    buttons->addStretch(1);
    LabelConfirmKeys = NewLabel(QStringLiteral("Enter = Ja · Esc = Nein"), PanelConfirm, 13, "#4A5270");
    buttons->addWidget(LabelConfirmKeys);
    ButtonConfirmNo = NewButton(QStringLiteral("Nein"), 0, TKyButtonKind::kbSecondary, PanelConfirm);
    ButtonConfirmAll = NewButton(QStringLiteral("Ja, in diesem Vorgang nicht mehr fragen"), 0, TKyButtonKind::kbSecondary, PanelConfirm);
    ButtonConfirmYes = NewButton(QStringLiteral("Ja"), 0xE73E, TKyButtonKind::kbPrimary, PanelConfirm);
    for (TKyButton* b : {ButtonConfirmNo, ButtonConfirmAll, ButtonConfirmYes}) buttons->addWidget(b);
    confirmCol->addLayout(buttons);
    PanelConfirm->hide();
    body->addWidget(PanelConfirm);

    auto* input = new TKyCard(PanelChatBody);
    PanelInput = input;
    input->SetRadius(12);
    auto* inputCol = new QVBoxLayout(input);
    inputCol->setContentsMargins(12, 10, 12, 8);
    MemoCommand = new TKyMemo(input);
    MemoCommand->setMaximumHeight(120);
    MemoCommand->setFrameShape(QFrame::NoFrame);
    inputCol->addWidget(MemoCommand);
    auto* bottom = new QHBoxLayout();
    // Attachments and dictation are added by their own work; the button is there already.
    bottom->addWidget(NewButton(QStringLiteral("Anhängen"), 0xE723, TKyButtonKind::kbText, input));
    bottom->addStretch(1);
    LabelSendHint = NewLabel(QString(), input, 12, "#4A5270");
    bottom->addWidget(LabelSendHint);
    ButtonSend = NewButton(QStringLiteral("Ausführen"), 0xE724, TKyButtonKind::kbPrimary, input);
    bottom->addWidget(ButtonSend);
    inputCol->addLayout(bottom);
    body->addWidget(input);
    col->addWidget(PanelChatBody, 1);

    FTranscript = std::make_unique<TChatTranscript>(RichViewTranscript);
    connect(ButtonNewChat, &TKyButton::OnClick, this, [this] { ButtonNewChatClick(); });
    connect(ButtonConnect, &TKyButton::OnClick, this, [this] { ButtonConnectClick(); });
    connect(ComboBoxService, &QComboBox::activated, this, [this](int i) { ComboBoxServiceChange(i); });
    connect(ButtonSend, &TKyButton::OnClick, this, [this] { ButtonSendClick(); });
    connect(ButtonConfirmYes, &TKyButton::OnClick, this, [this] { SetConfirmAnswer(TConfirmAnswer::caYes); });
    connect(ButtonConfirmNo, &TKyButton::OnClick, this, [this] { SetConfirmAnswer(TConfirmAnswer::caNo); });
    connect(ButtonConfirmAll, &TKyButton::OnClick, this, [this] { SetConfirmAnswer(TConfirmAnswer::caYesAll); });
    connect(ButtonConfirmAbort, &TKyButton::OnClick, this, [this] { SetConfirmAnswer(TConfirmAnswer::caAbort); });
    return page;
}

QWidget* TFormAssistantMain2::BuildLogPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    auto* header = new QHBoxLayout();
    header->addWidget(NewTitle(QStringLiteral("Protokoll"), page, 21), 1);
    auto* openFolder = NewButton(QStringLiteral("Ordner öffnen"), 0xE838, TKyButtonKind::kbSecondary, page);
    auto* clear = NewButton(QStringLiteral("Anzeige leeren"), 0xE711, TKyButtonKind::kbSecondary, page);
    header->addWidget(openFolder);
    header->addWidget(clear);
    col->addLayout(header);
    auto* info = new QHBoxLayout();
    LabelLogPath = NewLabel(QString(), page, 12, "#4A5270");
    LabelLogPath->setFont(MonoFont(9));
    info->addWidget(LabelLogPath, 1);
    auto* copy = NewButton(QString(), 0xE8C8, TKyButtonKind::kbIcon, page);
    copy->setToolTip(QStringLiteral("Pfad kopieren"));
    info->addWidget(copy);
    col->addLayout(info);
    auto* chips = new QHBoxLayout();
    const QString captions[] = {QStringLiteral("Alle"), QStringLiteral("Verbindung"), QStringLiteral("Anfragen"),
                                QStringLiteral("Werkzeuge"), QStringLiteral("Objekte")};
    for (int tag = 0; tag < 5; ++tag) {
        auto* chip = NewButton(captions[tag], 0, TKyButtonKind::kbChip, page);
        chip->SetChecked(tag == 0);
        LogChips.push_back(chip);
        chips->addWidget(chip);
        connect(chip, &TKyButton::OnClick, this, [this, tag] {
            for (int i = 0; i < 5; ++i) LogChips[i]->SetChecked(i == tag);
            FLogView->SetFilter(static_cast<TLogFilter>(tag));
        });
    }
    chips->addStretch(1);
    col->addLayout(chips);
    RichViewLog = new TKyRichView(page);
    col->addWidget(RichViewLog, 1);
    connect(clear, &TKyButton::OnClick, this, [this] { FLogView->Clear(); });
    connect(openFolder, &TKyButton::OnClick, this, [this] {
        if (FUi) FUi->OpenFolder(FSettingsDir.string());
    });
    connect(copy, &TKyButton::OnClick, this, [this] {
        if (FUi) FUi->SetClipboardText(FLogFileName.string());
    });
    return page;
}

QWidget* TFormAssistantMain2::BuildSettingsPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    col->addWidget(NewTitle(QStringLiteral("Einstellungen"), page, 21));
    col->addWidget(NewTitle(QStringLiteral("KI-Anbieter"), page, 15));
    ComboBoxAnbieter = new QComboBox(page);
    ComboBoxModel = new QComboBox(page);
    ComboBoxModel->setEditable(true);
    ComboBoxEffort = new QComboBox(page);
    col->addWidget(ComboBoxAnbieter);
    col->addWidget(ComboBoxModel);
    col->addWidget(ComboBoxEffort);
    EditApiKey = NewFramedEdit(QStringLiteral("API-Key"), page, col, true);
    auto newCheck = [&](const QString& caption) {
        auto* c = new TKyCheckBox(page);
        c->SetCaption(caption);
        c->setMinimumHeight(c->height());
        col->addWidget(c);
        return c;
    };
    CheckBoxSaveKey = newCheck(QStringLiteral("Key speichern"));
    CheckBoxAutoConfirm = newCheck(QStringLiteral("Änderungen ohne Rückfrage ausführen"));
    CheckBoxFallbacks = newCheck(QStringLiteral("Ersatzmodelle verwenden"));
    CheckBoxMemory = newCheck(QStringLiteral("Gedächtnis verwenden"));
    col->addWidget(NewTitle(QStringLiteral("Datenbank"), page, 15));
    col->addWidget(NewLabel(QStringLiteral("Service-URL des diZoruVezizes"), page));
    EditURL = NewFramedEdit(Q(std::string(kDefaultWorkerURL)), page, col);
    EditURL->setFont(MonoFont(10));
    col->addWidget(NewLabel(QStringLiteral("ApiKey (optional)"), page));
    EditServiceApiKey = NewFramedEdit(QStringLiteral("ApiKey (in VEXO/Objects angelegt)"), page, col, true);
    col->addWidget(NewLabel(QStringLiteral("Name"), page));
    EditDbName = NewFramedEdit(QStringLiteral("Name der Verbindung (leer = Datenbankname)"), page, col);
    auto* row = new QHBoxLayout();
    auto* save = ButtonSaveDbConnection =
        NewButton(QStringLiteral("Verbindung speichern"), 0xE74E, TKyButtonKind::kbPrimary, page);
    auto* remove = ButtonDeleteDbConnection =
        NewButton(QStringLiteral("Verbindung entfernen"), 0xE74D, TKyButtonKind::kbDanger, page);
    remove->setToolTip(QStringLiteral("Entfernt die gespeicherte Verbindung mit dieser Service-URL aus der Liste der Anmeldekarte"));
    row->addWidget(save);
    row->addWidget(remove);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    connect(save, &TKyButton::OnClick, this, [this] { ButtonSaveDbConnectionClick(); });
    connect(remove, &TKyButton::OnClick, this, [this] { ButtonDeleteDbConnectionClick(); });
    return page;
}

QWidget* TFormAssistantMain2::BuildPlaceholderPage(const QString& title) {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 17, 28, 20);
    col->addWidget(NewTitle(title, page, 21));
    col->addStretch(1);
    return page;
}

bool DemoRequested(const std::vector<std::string>& commandLine, const std::string& demoEnv) {
    for (std::size_t i = 1; i < commandLine.size(); ++i) {
        const std::string& arg = commandLine[i];
        if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && SameTextAscii(std::string_view(arg).substr(1), "demo"))
            return true;
    }
    return demoEnv == "1";
}

void TFormAssistantMain2::StartDemo() { FDemoRequested = true; }

void TFormAssistantMain2::LoadBrandImages() {
    QFile file(QStringLiteral(":/quarvel/KYLOGO"));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray png = file.readAll();
    const QImage logo = LoadPngBitmap(png, 28);
    if (logo.isNull()) {
        FLogRouter->WriteLogLine("Logo konnte nicht geladen werden: kein lesbares PNG");
        return;
    }
    ImageLogo->setPixmap(QPixmap::fromImage(logo));
    ImageLoginLogo->setPixmap(QPixmap::fromImage(LoadPngBitmap(png, 44)));
    EmptyChat->SetPicture(LoadPngBitmap(png, 36));
    FTranscript->SetAvatar(LoadPngBitmap(png, 26));
}

// ---------------------------------------------------------------- pages and refresh

void TFormAssistantMain2::ShowPage(TPage page) {
    if (FActivePage == TPage::pgWissen && page != TPage::pgWissen && !FWissen->ConfirmDiscardMemoryChanges()) {
        NavMain->SetItemIndex(2);
        NavBottom->SetItemIndex(-1);
        return;
    }
    FActivePage = page;
    const int index = static_cast<int>(page);
    PanelMain->setCurrentIndex(index);
    NavMain->SetItemIndex(index <= 2 ? index : -1);
    NavBottom->SetItemIndex(index >= 3 ? index - 3 : -1);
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
    // A turn that lost the worker's session keeps its transcript, its question
    // and its cancel button until it ends; the login card comes back after it.
    const bool chat = connected || busy;
    PanelLoginHost->setVisible(!chat);
    PanelChatBody->setVisible(chat);
    ComboBoxService->setEnabled(!FConnecting);
    EditBenutzer->setEnabled(!FConnecting);
    EditPasswort->setEnabled(!FConnecting);
    ButtonConnect->SetBusy(FConnecting);
    ButtonConnect->SetCaption(FConnecting ? QStringLiteral("Verbinde …") : QStringLiteral("Verbinden"));
    ButtonConnect->updateGeometry();
    ButtonNewChat->setEnabled(connected && !busy);
    const bool empty = connected && FTranscript->IsEmpty() && !busy;
    EmptyChat->setVisible(empty);
    RichViewTranscript->setVisible(!empty);
    EditURL->setEnabled(!connected);
    EditServiceApiKey->setEnabled(!connected);
    EditDbName->setEnabled(!busy);
    FWissen->UpdateState(busy);
    ButtonSaveDbConnection->setEnabled(!busy && !FConnecting);
    ButtonDeleteDbConnection->setEnabled(!busy && !FConnecting && !FServices.empty());
    UpdateSessionLabel();
    UpdateInputState();
    FTranscript->SetWorking(busy, busy && !FWorkingDetail.empty() ? Q(FWorkingDetail) : QString());
    if (!busy) FWorkingDetail.clear();
}

void TFormAssistantMain2::UpdateInputState() {
    const bool pending = FDriver->ConfirmPending();
    const bool busy = FDriver->Busy();
    MemoCommand->setReadOnly(pending || busy);
    // A composer that cannot take input looks like it: grey, without the focus border.
    const bool locked = pending || busy;
    PanelInput->SetColor(locked ? QColor(0xF3, 0xF5, 0xFA) : QColor(Qt::white));
    PanelInput->SetBorderColor(!locked && MemoCommand->hasFocus() ? QColor(0x1D, 0x4B, 0xFF) : QColor(0xE2, 0xE6, 0xF0));
    MemoCommand->setStyleSheet(locked ? QStringLiteral("background:#F3F5FA;") : QStringLiteral("background:white;"));
    MemoCommand->SetPlaceholder(pending ? QStringLiteral("Bitte zuerst die Rückfrage oben beantworten.")
                                    : busy  ? QStringLiteral("Quarvel3 arbeitet …")
                                            : QStringLiteral("Befehl eingeben oder diktieren …"));
    if (busy) {
        ButtonSend->SetCaption(QStringLiteral("Abbrechen"));
        ButtonSend->SetGlyph(0xE711);
        ButtonSend->SetKind(TKyButtonKind::kbSecondary);
        ButtonSend->setEnabled(!pending && !FDriver->RunAborted());
    } else {
        ButtonSend->SetCaption(QStringLiteral("Ausführen"));
        ButtonSend->SetGlyph(0xE724);
        ButtonSend->SetKind(TKyButtonKind::kbPrimary);
        ButtonSend->setEnabled(!pending && FHost && FHost->Connected());
    }
    ButtonSend->updateGeometry();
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
    if (FConnecting) {
        ConnectionCard->SetState(TKyConnectionState::kcsConnecting);
        ConnectionCard->SetDatabase(Q(CurrentConnectionName()));
        ConnectionCard->SetDetail(Q(TrimmedText(EditBenutzer)));
    } else if (connected) {
        ConnectionCard->SetState(TKyConnectionState::kcsConnected);
        ConnectionCard->SetDatabase(Q(FHost->DatabaseName()));
        ConnectionCard->SetDetail(Q(FHost->UserName() + " · " + FHost->ServerVersion()));
    } else if (!FConnectError.empty()) {
        ConnectionCard->SetState(TKyConnectionState::kcsError);
        ConnectionCard->SetDatabase(Q(CurrentConnectionName()));
        ConnectionCard->SetDetail(QStringLiteral("Anmeldung fehlgeschlagen"));
    } else {
        ConnectionCard->SetState(TKyConnectionState::kcsNone);
        ConnectionCard->SetDatabase(QString());
        ConnectionCard->SetDetail(QString());
    }
    if (ConnectionCard->height() != ConnectionCard->PreferredHeight())
        ConnectionCard->setFixedHeight(ConnectionCard->PreferredHeight());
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
    CheckBoxAutoConfirm->SetChecked(FSettings.OhneRueckfrage);
    CheckBoxFallbacks->SetChecked(FSettings.Fallbacks);
    CheckBoxMemory->SetChecked(FSettings.Gedaechtnis);
    CheckBoxSaveKey->SetChecked(FSettings.KeySpeichern);
    FWissen->SetFilesWidth(FSettings.WissenListe);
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
    s.OhneRueckfrage = CheckBoxAutoConfirm->Checked();
    s.Fallbacks = CheckBoxFallbacks->Checked();
    s.Gedaechtnis = CheckBoxMemory->Checked();
    s.KeySpeichern = CheckBoxSaveKey->Checked();
    s.State = isMaximized() ? TWindowState::wsMaximized
              : isMinimized() ? TWindowState::wsMinimized
                              : TWindowState::wsNormal;
    s.WissenListe = FWissen->FilesWidth();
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
    FClient->SetUseFallbacks(CheckBoxFallbacks->Checked() && TClaudeClient::ProviderSupportsFallbacks(p));
    if (!FTools) return;
    FTools->SetAutoConfirm(CheckBoxAutoConfirm->Checked());
    const bool memory = CheckBoxMemory->Checked() && FMemory->Available();
    FTools->SetMemoryEnabled(memory);
    FTools->SetMemoryLayoutHint(FWissen->MemoryLayoutHint());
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

int TFormAssistantMain2::TranscriptItems() const {
    return FTranscript->ItemCount() - (FTranscript->Working() ? 1 : 0);
}

void TFormAssistantMain2::ClearTranscript() { FTranscript->Clear(); }

void TFormAssistantMain2::AddUserBubble(const std::string& author, const std::string& text) {
    FTranscript->AddUser(Q(author), Q(text));
}

void TFormAssistantMain2::AddAssistantBubble(const std::string& markdown, int lineSpacing) {
    FTranscript->AddAssistant(Q(markdown), lineSpacing);
}

void TFormAssistantMain2::AddErrorBubble(const std::string& text) { FTranscript->AddError(Q(text)); }

void TFormAssistantMain2::AddActionCard(const TActionCard& card) {
    const TChatActionState state = card.State == TActionState::asDone       ? TChatActionState::asDone
                                   : card.State == TActionState::asDeclined ? TChatActionState::asDeclined
                                                                            : TChatActionState::asFailed;
    std::vector<TChatActionRow> rows;
    for (const auto& r : card.Rows) rows.push_back({Q(r.Name), Q(r.OldValue), Q(r.NewValue), r.HasOld});
    FTranscript->AddAction(state, Q(card.Title), rows, Q(card.Intro));
}

void TFormAssistantMain2::AddTable(const std::string& title, const std::vector<std::string>& headers,
                                   const std::vector<std::vector<std::string>>& rows) {
    QStringList h;
    for (const std::string& x : headers) h << Q(x);
    std::vector<QStringList> r;
    for (const auto& row : rows) {
        QStringList cells;
        for (const std::string& c : row) cells << Q(c);
        r.push_back(cells);
    }
    FTranscript->AddTable(Q(title), h, r);
}

void TFormAssistantMain2::SetWorkingDetail(const std::string& detail) {
    FWorkingDetail = detail;
    if (FDriver->Busy()) FTranscript->SetWorking(true, Q(detail));
}

void TFormAssistantMain2::ClearComposer() { MemoCommand->clear(); }

// ---------------------------------------------------------------- consent panel

bool TFormAssistantMain2::ConfirmPanelVisible() const { return PanelConfirm->isVisibleTo(const_cast<TFormAssistantMain2*>(this)); }

void TFormAssistantMain2::ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) {
    LabelConfirmKind->setText(Q("RÜCKFRAGE · " + S(Q(info.Title).toUpper())));
    LabelConfirmTitle->setText(Q(info.Headline));
    LabelConfirmSub->setText(Q(info.Subline));
    LabelConfirmSub->setVisible(!info.Subline.empty());
    ButtonConfirmYes->SetCaption(Q(TChatTurnDriver::KindYesCaption(info.Kind)));
    ButtonConfirmYes->updateGeometry();
    // The panel may not be laid out yet (it is hidden until now): its text width
    // follows from the chat body's width and the two layouts' margins.
    const QMargins outer = PanelChatBody->layout()->contentsMargins();
    const QMargins inner = PanelConfirm->layout()->contentsMargins();
    const int textWidth = std::max(200, PanelChatBody->width() - outer.left() - outer.right() - inner.left() - inner.right());
    RichViewConfirm->document()->clear();
    RichViewConfirm->document()->setTextWidth(textWidth);
    TRichWriter writer(QTextCursor(RichViewConfirm->document()));
    if (info.Rows.empty()) {
        if (!info.Details.empty())
            AddBubble(writer, Q(info.Details), QColor(0xF3, 0xF5, 0xFA), false, textWidth);
    } else {
        const bool hasOld = std::any_of(info.Rows.begin(), info.Rows.end(), [](const auto& r) { return r.HasOld; });
        const QStringList headers = hasOld ? QStringList{QStringLiteral("Feld"), QStringLiteral("Bisher"), QStringLiteral("Neu")}
                                           : QStringList{QStringLiteral("Feld"), QStringLiteral("Wert")};
        std::vector<QStringList> rows;
        for (const auto& r : info.Rows)
            rows.push_back(hasOld ? QStringList{Q(r.Name), Q(r.OldValue), Q(r.NewValue)} : QStringList{Q(r.Name), Q(r.NewValue)});
        AddDataTable(writer, headers, rows, hasOld, 0);
    }
    FitConfirmView();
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

void TFormAssistantMain2::FitConfirmView() {
    // As high as its content, but the transcript keeps some room.
    const int limit = std::max(120, PanelChatBody->height() - 120 - 260);
    const double content = RichViewConfirm->document()->documentLayout()->documentSize().height();
    RichViewConfirm->setFixedHeight(std::min(static_cast<int>(content) + 8, limit));
    // The panel takes what its rows need at the chat's width; the transcript keeps the rest.
    QLayout* panel = PanelConfirm->layout();
    const QMargins outer = PanelChatBody->layout()->contentsMargins();
    const int width = std::max(200, PanelChatBody->width() - outer.left() - outer.right());
    panel->activate();
    PanelConfirm->setFixedHeight(panel->hasHeightForWidth() ? panel->totalHeightForWidth(width)
                                                            : panel->totalMinimumSize().height());
}

void TFormAssistantMain2::SetConfirmAnswer(TConfirmAnswer answer) { FDriver->SetConfirmAnswer(answer); }

bool TFormAssistantMain2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MemoCommand && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        UpdateInputState();  // the composer card's border follows the focus
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != this) return QMainWindow::eventFilter(watched, event);
    if (FDriver->ConfirmPending()) {
        // The widget the key was typed into decides, not where the focus moved since.
        TConfirmKeyInput in;
        in.IsEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        in.IsEscape = key->key() == Qt::Key_Escape;
        in.AutoRepeat = key->isAutoRepeat();
        in.Modifiers = (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        in.FocusInPanel = target == PanelConfirm || PanelConfirm->isAncestorOf(target);
        in.FocusOnOtherButton = target == ButtonConfirmNo || target == ButtonConfirmAll || target == ButtonConfirmAbort;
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
        if (FClosing) {
            event->ignore();
            return;
        }
        const bool quit = FUi && FUi->ConfirmDialog("Quarvel3 arbeitet noch", "Trotzdem beenden?", "Beenden", "Abbrechen");
        if (!quit) {
            event->ignore();
            return;
        }
        // The question handles events: the turn may have ended meanwhile, and
        // then no completion is left to close the window later.
        if (FDriver->Busy()) {
            // The turn may still be inside a tool call on this thread's stack:
            // close again when its completion has arrived, never wait here.
            FClosing = true;
            FDriver->AbortForShutdown();
            event->ignore();
            return;
        }
    }
    if (!FWissen->ConfirmDiscardMemoryChanges()) {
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
