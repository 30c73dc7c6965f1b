/*
 * Builds the settings page: a header bar, a navigation list of three sections and a scrolling
 * detail column in which only the chosen section's panel is visible. The controls are filled from
 * the shared TWindowSettings through ShowValues and ApplyProvider. Once WatchEdits has connected
 * them, each change is written straight back into those values and Edited is emitted. Provider,
 * API key and model are coupled: choosing a provider loads its key and model slot, a key that
 * locks the model forces the provider's fixed model and disables the model list, and the model
 * decides whether the effort list is enabled. Dictation and the Windows settings buttons go
 * through the context's IDictation.
 */
#include "ui/window/settings/SettingsPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/Text.h"
#include "ui/window/desktop/Dictation.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/pagekit/WrapRowLayout.h"

namespace quarvel {

namespace {

// The widest the section cards and the subtitle grow.
constexpr int kDetailWidth = 704;

// One subtitle per section, in the order of the navigation items; ShowSetupSection indexes it with
// the section number 0 to 2.
const char* const kSubtitles[] = {
    "Verbindung zur VEXO-Datenbank über die REST-Schnittstelle (diZoruVezize). Gespeicherte Verbindungen wählst du "
    "beim Anmelden; hier trägst du einen diZoruVezize ein, nimmst ihn in die Liste auf oder entfernst ihn wieder.",
    "Anbieter, API-Key und Modell für die KI-Anfragen sowie Regeln für Änderungen und das Gedächtnis.",
    "Diktat mit der Spracheingabe von Windows.",
};

// A card of the detail column with its caption drawn in the card's corner.
TKyCard* NewSectionCard(const QString& caption, QWidget* parent, QVBoxLayout*& col) {
    auto* card = new TKyCard(parent);
    card->SetCaption(caption);
    card->SetCaptionVisible(true);
    // As drawn at the window's usual size; narrower where the window is narrow.
    card->setMaximumWidth(kDetailWidth);
    col = new QVBoxLayout(card);
    // The top margin is twice the side margins, which leaves the space where the caption is drawn.
    col->setContentsMargins(20, 40, 20, 18);
    col->setSpacing(6);
    return card;
}

QLabel* NewFieldLabel(const QString& text, QWidget* parent) { return NewTitle(text, parent, 13); }

// A field's label above the field, as one piece that a row can move.
QWidget* NewLabelledField(QLabel* label, QWidget* field, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    // Reparenting moves label and field out of the card into the block, so a wrap row can place
    // them as one widget.
    label->setParent(block);
    field->setParent(block);
    col->addWidget(label);
    col->addWidget(field);
    return block;
}

TKyCheckBox* NewCheck(const QString& caption, const QString& description, QWidget* parent, QLayout* into) {
    auto* check = new TKyCheckBox(parent);
    check->SetCaption(caption);
    check->SetDescription(description);
    // A description as long as the window is narrow takes further lines.
    if (description.isEmpty()) check->setFixedHeight(24);
    into->addWidget(check);
    return check;
}

}  // namespace

TSettingsPage::TSettingsPage(TSettingsContext context, TWindowSettings& values, QWidget* parent)
    : QWidget(parent), FContext(std::move(context)), FValues(values) {
    SetGround(this, kClWhite);
    QVBoxLayout* col = TightColumn(this);
    // A header bar 64 pixels high with 28-pixel margins on both sides; the title takes the
    // stretch.
    QHBoxLayout* header = NewBarRow(this, col, 64, "PanelSetupHeader", 28, 28);
    header->addWidget(NewTitle(QStringLiteral("Einstellungen"), header->parentWidget(), 21), 1);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* nav = new QWidget(this);
    nav->setObjectName(QStringLiteral("PanelSetupNav"));
    // The navigation column is fixed at 232 pixels, and the detail column gets all the rest.
    nav->setFixedWidth(232);
    SetGround(nav, kClWhite);
    auto* navCol = new QVBoxLayout(nav);
    navCol->setContentsMargins(12, 16, 12, 12);
    NavSetup = new TKyNavList(nav);
    NavSetup->SetItems({QStringLiteral("Datenbank|E7C3"), QStringLiteral("KI-Anbieter|E9D9"),
                        QStringLiteral("Spracheingabe|E720")});
    NavSetup->SetColor(kClWhite);
    // Exactly three rows high, one per section; the stretch below takes the rest of the column.
    NavSetup->setFixedHeight(3 * NavSetup->ItemHeight());
    navCol->addWidget(NavSetup);
    navCol->addStretch(1);
    body->addWidget(nav);
    // A one-pixel bar in the light border colour separates navigation from detail.
    auto* line = new QWidget(this);
    line->setFixedWidth(1);
    SetGround(line, kClBorderLight);
    body->addWidget(line);

    // The detail column scrolls when the window is too low for the longest section.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the fields inside, which it scrolls into view
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No horizontal scrolling: the resizable area gives the column its own width, and long text
    // wraps instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* detail = new QWidget(scroll);
    detail->setObjectName(QStringLiteral("PanelSetupDetail"));
    SetGround(detail, kClWhite);
    // The column is as tall as its text at the width it is given: its least
    // size would be the height of its wrapped hints at their narrowest, which
    // the area would take as a floor and scroll past the section's end.
    detail->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Taken while still empty: the area sizes what it is given, and sizing the
    // filled column here would lay out every wrapped hint once more before the
    // page is shown at its real width.
    scroll->setWidget(detail);
    auto* detailCol = new QVBoxLayout(detail);
    detailCol->setContentsMargins(36, 28, 28, 28);
    detailCol->setSpacing(0);
    LabelSetupHeading = NewTitle(QString(), detail, 19);
    detailCol->addWidget(LabelSetupHeading);
    detailCol->addSpacing(6);
    LabelSetupSubtitle = NewLabel(QString(), detail, 13, "#4A5270");
    LabelSetupSubtitle->setWordWrap(true);
    LabelSetupSubtitle->setMaximumWidth(kDetailWidth);
    // Wrapped text is capped at the card width and given at least 40 pixels of height.
    LabelSetupSubtitle->setMinimumHeight(40);
    LabelSetupSubtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detailCol->addWidget(LabelSetupSubtitle);
    detailCol->addSpacing(8);
    // The sections are built as children of the page and moved into the detail column here. All
    // three stay in the layout, and ShowSetupSection hides all but one.
    PanelSetupVerbindung = BuildConnectionSection();
    PanelSetupClaude = BuildProviderSection();
    PanelSetupSprache = BuildSpeechSection();
    for (QWidget* panel : {PanelSetupVerbindung, PanelSetupClaude, PanelSetupSprache}) {
        panel->setParent(detail);
        detailCol->addWidget(panel);
    }
    detailCol->addStretch(1);
    body->addWidget(scroll, 1);
    col->addLayout(body, 1);

    // Providers are added in enum order, so list index p holds provider p; ComboBoxAnbieterChange
    // relies on this to cast the index back.
    for (int p = 0; p < kProviderCount; ++p)
        ComboBoxAnbieter->addItem(Q(TClaudeClient::ProviderName(static_cast<TClaudeProvider>(p))));
    for (const std::string& e : EffortItems()) ComboBoxEffort->addItem(Q(e));
    // Values are shown and the first section is chosen before any signal below is connected, so
    // filling the controls emits no Edited and runs none of these handlers.
    ShowValues();
    ShowSetupSection(0);

    connect(NavSetup, &TKyNavList::OnChange, this, [this] { ShowSetupSection(NavSetup->ItemIndex()); });
    // These handlers are connected before WatchEdits, and Qt calls slots in the order they were
    // connected. The provider and model are therefore already in the values when Edited follows.
    connect(ComboBoxAnbieter, &QComboBox::currentIndexChanged, this, [this] { ComboBoxAnbieterChange(); });
    connect(ComboBoxModel, &QComboBox::currentIndexChanged, this, [this] { ComboBoxModelChange(); });
    connect(EditApiKey, &QLineEdit::textChanged, this, [this] { UpdateModelLock(); });
    WatchEdits();
}

// Every edit goes into the values at once: the window reads them there, built page or not.
void TSettingsPage::WatchEdits() {
    // Connects an edit to a string member of TWindowSettings through a member pointer, so each
    // field below takes one line.
    const auto text = [this](QLineEdit* edit, std::string TWindowSettings::*field) {
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& t) {
            FValues.*field = S(t);
            emit Edited();
        });
    };
    text(EditURL, &TWindowSettings::WorkerURL);
    text(EditServiceApiKey, &TWindowSettings::WorkerApiKey);
    text(EditDbName, &TWindowSettings::WorkerName);
    connect(EditApiKey, &QLineEdit::textChanged, this, [this](const QString& t) {
        // The key goes into the current provider's slot. ApplyProvider sets the provider before it
        // sets the key text, so after a switch the loaded key lands in the new provider's slot.
        FValues.ApiKeys[ProviderIndex(FValues.Provider)] = S(t);
        emit Edited();
    });
    // These two only signal; their values are written by the handlers connected in the
    // constructor.
    for (QComboBox* combo : {ComboBoxModel, ComboBoxAnbieter})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { emit Edited(); });
    connect(ComboBoxEffort, &QComboBox::currentIndexChanged, this, [this] {
        // The effort is stored as the item's text.
        FValues.Effort = Effort();
        emit Edited();
    });
    const auto check = [this](TKyCheckBox* box, bool TWindowSettings::*field) {
        connect(box, &TKyCheckBox::Toggled, this, [this, field](bool checked) {
            FValues.*field = checked;
            emit Edited();
        });
    };
    check(CheckBoxAutoConfirm, &TWindowSettings::OhneRueckfrage);
    check(CheckBoxFallbacks, &TWindowSettings::Fallbacks);
    check(CheckBoxMemory, &TWindowSettings::Gedaechtnis);
    check(CheckBoxSaveKey, &TWindowSettings::KeySpeichern);
}

void TSettingsPage::ShowValues() {
    // The controls write back into the values as they are set: set from a copy.
    const TWindowSettings values = FValues;
    EditURL->setText(Q(values.WorkerURL));
    EditServiceApiKey->setText(Q(values.WorkerApiKey));
    EditDbName->setText(Q(values.WorkerName));
    // findText gives -1 for an effort not in the list, which leaves no item selected.
    ComboBoxEffort->setCurrentIndex(ComboBoxEffort->findText(Q(values.Effort)));
    CheckBoxAutoConfirm->SetChecked(values.OhneRueckfrage);
    CheckBoxFallbacks->SetChecked(values.Fallbacks);
    CheckBoxMemory->SetChecked(values.Gedaechtnis);
    CheckBoxSaveKey->SetChecked(values.KeySpeichern);
    // Comes last because it fills the key and model controls, and it may change the model in the
    // values.
    ApplyProvider(values.Provider);
}

void TSettingsPage::UpdateState(bool connected, bool busy, bool connecting, bool hasServices) {
    // Address and service key are locked while connected; the name only while busy.
    EditURL->setEnabled(!connected);
    EditServiceApiKey->setEnabled(!connected);
    EditDbName->setEnabled(!busy);
    ButtonSaveDbConnection->setEnabled(!busy && !connecting);
    // Removing a connection also needs at least one stored service.
    ButtonDeleteDbConnection->setEnabled(!busy && !connecting && hasServices);
}

QWidget* TSettingsPage::BuildConnectionSection() {
    auto* panel = new QWidget(this);
    QVBoxLayout* col = TightColumn(panel);
    QVBoxLayout* card;
    CardVerbindung = NewSectionCard(QStringLiteral("Manuelle Verbindung"), panel, card);
    card->addWidget(NewFieldLabel(QStringLiteral("Service-URL des diZoruVezizes"), CardVerbindung));
    // The placeholder shows the default address.
    EditURL = NewFramedEdit(Q(std::string(kDefaultWorkerURL)), CardVerbindung, card);
    QFont mono = MonoFont(10);
    // Pixel size 14 replaces the 10-point size MonoFont was given.
    mono.setPixelSize(14);
    EditURL->setFont(mono);
    card->addSpacing(6);
    card->addWidget(NewFieldLabel(QStringLiteral("ApiKey (optional)"), CardVerbindung));
    EditServiceApiKey = NewMaskedEdit(QStringLiteral("ApiKey (in VEXO/Objects angelegt)"),
                                      QStringLiteral("ApiKey anzeigen"), CardVerbindung, card, ButtonShowServiceApiKey);
    card->addSpacing(6);
    card->addWidget(NewFieldLabel(QStringLiteral("Name"), CardVerbindung));
    EditDbName = NewFramedEdit(QStringLiteral("Name der Verbindung (leer = Datenbankname)"), CardVerbindung, card);
    card->addSpacing(10);
    // Side by side, or one below the other in a narrow window.
    auto* row = new TWrapRowLayout(nullptr, 6, 8);
    card->addLayout(row);
    ButtonSaveDbConnection =
        NewButton(QStringLiteral("Verbindung speichern"), 0xE74E, TKyButtonKind::kbPrimary, CardVerbindung);
    ButtonDeleteDbConnection =
        NewButton(QStringLiteral("Verbindung entfernen"), 0xE74D, TKyButtonKind::kbDanger, CardVerbindung);
    ButtonDeleteDbConnection->setToolTip(
        QStringLiteral("Entfernt die gespeicherte Verbindung mit dieser Service-URL aus der Liste der Anmeldekarte"));
    row->AddWidget(ButtonSaveDbConnection);
    row->AddWidget(ButtonDeleteDbConnection);
    col->addWidget(CardVerbindung);
    return panel;
}

QWidget* TSettingsPage::BuildProviderSection() {
    auto* panel = new QWidget(this);
    QVBoxLayout* col = TightColumn(panel);
    col->setSpacing(16);

    QVBoxLayout* access;
    TKyCard* cardAccess = NewSectionCard(QStringLiteral("Zugang"), panel, access);
    access->addWidget(NewFieldLabel(QStringLiteral("Anbieter"), cardAccess));
    // 340 pixels wide, the same as the model list below.
    ComboBoxAnbieter = NewDropDown(cardAccess, 340);
    access->addWidget(ComboBoxAnbieter);
    access->addSpacing(6);
    access->addWidget(NewFieldLabel(QStringLiteral("API-Key"), cardAccess));
    EditApiKey = NewMaskedEdit(QStringLiteral("API-Key"), QStringLiteral("API-Key anzeigen"), cardAccess, access,
                               ButtonShowApiKey);
    access->addSpacing(4);
    CheckBoxSaveKey = NewCheck(QStringLiteral("Key speichern"), QString(), cardAccess, access);
    col->addWidget(cardAccess);

    QVBoxLayout* model;
    TKyCard* cardModel = NewSectionCard(QStringLiteral("Modell"), panel, model);
    // Model and effort side by side; in a narrow window the effort goes below.
    auto* lists = new TWrapRowLayout(nullptr, 16, 10);
    model->addLayout(lists);
    LabelModel = NewFieldLabel(QStringLiteral("Modell"), cardModel);
    // Fixed at the model list's width, so the longer caption shown while the model is locked does
    // not push the effort field aside.
    LabelModel->setFixedWidth(340);
    ComboBoxModel = NewDropDown(cardModel, 340);
    lists->AddWidget(NewLabelledField(LabelModel, ComboBoxModel, cardModel));
    ComboBoxEffort = NewDropDown(cardModel, 180);
    lists->AddWidget(NewLabelledField(NewFieldLabel(QStringLiteral("Aufwand"), cardModel), ComboBoxEffort, cardModel));
    col->addWidget(cardModel);

    QVBoxLayout* behaviour;
    TKyCard* cardBehaviour = NewSectionCard(QStringLiteral("Verhalten"), panel, behaviour);
    behaviour->setSpacing(10);
    CheckBoxAutoConfirm =
        NewCheck(QStringLiteral("Änderungen ohne Rückfrage ausführen"),
                 QStringLiteral("Anlegen und Ändern passieren dann sofort – die Rückfrage im Dialog entfällt."),
                 cardBehaviour, behaviour);
    // ApplyProvider enables this only for providers that support fallbacks.
    CheckBoxFallbacks = NewCheck(QStringLiteral("API-Fallbacks"), QString(), cardBehaviour, behaviour);
    CheckBoxMemory = NewCheck(QStringLiteral("Gelerntes merken (Wissen)"),
                              QStringLiteral("Der Quarvel3 legt Begriffe und Regeln unter „Wissen“ ab."), cardBehaviour,
                              behaviour);
    col->addWidget(cardBehaviour);

    auto* footer = new QHBoxLayout();
    // SetSaveStatus sets the glyph and the text: a success mark with the page's own sentence, or a
    // danger mark with the reason.
    LabelSetupFooterGlyph = new TKyIcon(panel);
    LabelSetupFooterGlyph->setFixedSize(18, 18);
    footer->addWidget(LabelSetupFooterGlyph, 0, Qt::AlignTop);
    LabelSetupFooter = NewLabel(QString(), panel, 13, "#4A5270");
    LabelSetupFooter->setWordWrap(true);
    footer->addWidget(LabelSetupFooter, 1);
    // The footer starts in the saved state until the settings file reports otherwise.
    SetSaveStatus({});
    col->addLayout(footer);
    return panel;
}

QWidget* TSettingsPage::BuildSpeechSection() {
    auto* panel = new QWidget(this);
    QVBoxLayout* col = TightColumn(panel);
    col->setSpacing(16);

    QVBoxLayout* how;
    TKyCard* cardHow = NewSectionCard(QStringLiteral("So funktioniert es"), panel, how);
    LabelSpracheHinweis = NewLabel(
        QStringLiteral("Diktiert wird mit der in Windows 10/11 eingebauten Spracheingabe: Cursor in das Befehlsfeld "
                       "setzen und Win+H drücken – oder „Diktieren“ im Dialog. Der erkannte Text erscheint im "
                       "Befehlsfeld; Strg+Enter sendet ihn."),
        cardHow);
    LabelSpracheHinweis->setWordWrap(true);
    how->addWidget(LabelSpracheHinweis);
    how->addSpacing(10);
    auto* start = new QHBoxLayout();
    ButtonDictateSetup = NewButton(QStringLiteral("Diktat starten"), 0xE720, TKyButtonKind::kbPrimary, cardHow);
    start->addWidget(ButtonDictateSetup);
    LabelDictateKeys = NewLabel(QStringLiteral("Win+H"), cardHow, 13, "#4A5270");
    // The shortcut hint shows only where dictation is available.
    LabelDictateKeys->setVisible(FContext.Dictation->Available());
    start->addWidget(LabelDictateKeys);
    start->addStretch(1);
    how->addLayout(start);
    col->addWidget(cardHow);

    QVBoxLayout* windows;
    CardWindowsSettings = NewSectionCard(QStringLiteral("Windows-Einstellungen"), panel, windows);
    windows->addWidget(NewLabel(QStringLiteral("Mikrofon, Sprache und Datenschutz stellt man in Windows ein."),
                                CardWindowsSettings));
    struct TSettingsButton {
        // Where the created button is stored, so the loop below fills the page's members.
        TKyButton** Button;
        const char* Caption;
        const char* Hint;
        const char* Uri;
        const char* Status;
    };
    const TSettingsButton buttons[] = {
        {&ButtonWindowsSpeech, "Spracheinstellungen",
         "Windows-Einstellungen: Zeit und Sprache > Spracheingabe (Sprache der Spracherkennung, Sprachpakete)",
         "ms-settings:speech",
         "Windows-Einstellungen \"Spracheingabe\": Sprache für die Spracherkennung auf Deutsch stellen. Die "
         "Spracheingabe (Win+H) folgt außerdem der aktuellen Tastatursprache."},
        {&ButtonSpeechPrivacy, "Online-Spracherkennung",
         "Windows-Einstellungen: Datenschutz und Sicherheit > Spracherkennung (Online-Spracherkennung für Win+H)",
         "ms-settings:privacy-speech",
         "Windows-Einstellungen \"Spracherkennung\": \"Online-Spracherkennung\" einschalten, sonst startet Win+H nicht "
         "(Ausnahme: Sprachen mit installiertem Sprachpaket für die Erkennung auf dem Gerät)."},
        {&ButtonMicPrivacy, "Mikrofon-Datenschutz",
         "Windows-Einstellungen: Datenschutz und Sicherheit > Mikrofon (Zugriff erlauben, Standardgerät)",
         "ms-settings:privacy-microphone",
         "Windows-Einstellungen \"Mikrofon\": \"Mikrofonzugriff\" und \"Apps den Zugriff auf das Mikrofon erlauben\" "
         "einschalten und das gewünschte Mikrofon in Windows als Standardgerät wählen."},
    };
    auto* row = new TWrapRowLayout(nullptr, 6, 8);
    windows->addLayout(row);
    for (const TSettingsButton& b : buttons) {
        *b.Button = NewButton(QString::fromUtf8(b.Caption), 0xE8A7, TKyButtonKind::kbSecondary, CardWindowsSettings);
        (*b.Button)->setToolTip(QString::fromUtf8(b.Hint));
        // Copied into strings that the click handler owns.
        const std::string uri = b.Uri, status = b.Status;
        // Each button opens its own Windows settings page and passes the status text to show when
        // that succeeds.
        connect(*b.Button, &TKyButton::OnClick, this, [this, uri, status] { OpenWindowsSettings(uri, status); });
        row->AddWidget(*b.Button);
    }
    col->addWidget(CardWindowsSettings);

    LabelMicStatus = NewLabel(QString(), panel, 13, "#4A5270");
    LabelMicStatus->setWordWrap(true);
    LabelMicStatus->setMaximumWidth(kDetailWidth);
    LabelMicStatus->setMinimumHeight(60);
    LabelMicStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    col->addWidget(LabelMicStatus);

    // Where the system has no voice typing the section stays as drawn, with its
    // buttons disabled and the reason in the status line.
    IDictation& dictation = *FContext.Dictation;
    CardWindowsSettings->setVisible(dictation.HasSettingsPages());
    SetMicStatus(dictation.StartStatus());
    SetDictationEnabled(dictation.Available());
    connect(ButtonDictateSetup, &TKyButton::OnClick, this, [this] { emit DictateRequested(); });
    return panel;
}

void TSettingsPage::ShowSetupSection(int index) {
    // Any index outside the three sections shows the first.
    if (index < 0 || index > 2) index = 0;
    FSection = index;
    // Set only when it differs, so a call coming from the list's own change does not set the list
    // again.
    if (NavSetup->ItemIndex() != index) NavSetup->SetItemIndex(index);
    QString caption;
    TGlyph glyph = 0;
    // The heading is the caption part of the item text; "Datenbank|E7C3" gives "Datenbank".
    TKyNavList::ParseItem(NavSetup->Items().at(index), caption, glyph);
    LabelSetupHeading->setText(caption);
    LabelSetupSubtitle->setText(QString::fromUtf8(kSubtitles[index]));
    PanelSetupVerbindung->setVisible(index == 0);
    PanelSetupClaude->setVisible(index == 1);
    PanelSetupSprache->setVisible(index == 2);
}

void TSettingsPage::FillModelCombo(TClaudeProvider provider, const std::string& select) {
    {
        // Signals are blocked while the list is rebuilt, so clearing and refilling do not run
        // ComboBoxModelChange at each step; the model is written once below.
        const QSignalBlocker block(ComboBoxModel);
        ComboBoxModel->clear();
        for (const std::string& m : TClaudeClient::ProviderModels(provider)) ComboBoxModel->addItem(Q(m));
        const int found = ComboBoxModel->findText(Q(select), Qt::MatchFixedString);
        // MatchFixedString compares without case. A model not in this provider's list, such as one
        // stored for another provider, falls back to the first item.
        ComboBoxModel->setCurrentIndex(found >= 0 ? found : 0);
        // Raised to the item count, so the drop-down shows every model without scrolling.
        if (ComboBoxModel->maxVisibleItems() < ComboBoxModel->count())
            ComboBoxModel->setMaxVisibleItems(ComboBoxModel->count());
    }
    // Written here because the blocked signals did not write it. A fallback to the first item
    // therefore replaces the stored model.
    FValues.Models[ProviderIndex(provider)] = Model();
    UpdateEffortAvailability();
}

void TSettingsPage::UpdateEffortAvailability() {
    const std::string model = Model();
    const bool thinking = TClaudeClient::ModelUsesThinking(model);
    // The effort list applies only to models that use thinking. Otherwise it is disabled, and the
    // tooltip names the model.
    ComboBoxEffort->setEnabled(thinking);
    ComboBoxEffort->setToolTip(thinking ? QStringLiteral("Denkaufwand des Modells")
                                        : Q("Wird von " + model + " nicht ausgewertet"));
}

void TSettingsPage::ComboBoxModelChange() {
    // Written into the current provider's slot, so each provider keeps its own choice.
    FValues.Models[ProviderIndex(FValues.Provider)] = Model();
    UpdateEffortAvailability();
    if (FContext.ModelChanged) FContext.ModelChanged();
}

void TSettingsPage::ApplyProvider(TClaudeProvider provider) {
    FValues.Provider = provider;
    const int index = ProviderIndex(provider);
    // Blocked so that setting the index does not run ComboBoxAnbieterChange, which would call
    // ApplyProvider again and log a switch.
    if (ComboBoxAnbieter->currentIndex() != index) {
        const QSignalBlocker block(ComboBoxAnbieter);
        ComboBoxAnbieter->setCurrentIndex(index);
    }
    // Setting the key writes it back into the values and may fix the model there.
    const std::string model = FValues.Models[index];
    EditApiKey->setText(Q(FValues.ApiKeys[index]));
    // Selects the model that was stored for this provider before the key was set.
    FillModelCombo(provider, model);
    CheckBoxFallbacks->setEnabled(TClaudeClient::ProviderSupportsFallbacks(provider));
    EditApiKey->setToolTip(Q("API-Key für " + TClaudeClient::ProviderName(provider) + " (alternativ Umgebungsvariable " +
                             TClaudeClient::ProviderEnvVariable(provider) + ")"));
    // Runs again after the fill above, which may have put back a model that a locking key does not
    // allow.
    UpdateModelLock();
}

void TSettingsPage::UpdateModelLock() {
    // The caption is taken only once, so the lock's suffix is never appended twice.
    if (FLabelModelCaption.isEmpty()) FLabelModelCaption = LabelModel->text();
    const bool locked = TClaudeClient::KeyLocksModel(ApiKey());
    const std::string fixed = TClaudeClient::ProviderFixedModel(FValues.Provider);
    if (!locked) {
        LabelModel->setText(FLabelModelCaption);
    } else {
        // A locking key forces the provider's fixed model into the list and into the values.
        if (Model() != fixed) FillModelCombo(FValues.Provider, fixed);
        LabelModel->setText(FLabelModelCaption + QStringLiteral(" (durch den VEXO-Schlüssel festgelegt)"));
    }
    // Only a change of the lock state acts, so a key typed letter by letter logs once.
    if (locked == ComboBoxModel->isEnabled()) {
        // Example: as a key becomes locking, locked is true while the list is still enabled, so
        // the list is disabled and one log line is written. Later letters find it already disabled
        // and do nothing.
        ComboBoxModel->setEnabled(!locked);
        if (locked && FContext.Log) FContext.Log("VEXO-Schlüssel erkannt: Modell ist fest " + fixed + ".");
    }
}

// The list's enabled state is the lock state, as UpdateModelLock keeps it.
bool TSettingsPage::ModelLocked() const { return !ComboBoxModel->isEnabled(); }

void TSettingsPage::ComboBoxAnbieterChange() {
    const int index = ComboBoxAnbieter->currentIndex();
    // An index outside the provider list, such as -1 for an empty list, falls back to the provider
    // named here.
    const TClaudeProvider p = index >= 0 && index < kProviderCount ? static_cast<TClaudeProvider>(index)
                                                                   : TClaudeProvider::cpAnthropic;
    // Nothing happens when the provider is unchanged, so neither the log nor ModelChanged runs.
    if (p == FValues.Provider) return;
    ApplyProvider(p);
    if (FContext.Log)
        FContext.Log("KI-Anbieter gewechselt: " + TClaudeClient::ProviderName(p) + " (" +
                     TClaudeClient::ProviderDefaultBaseURL(p) + ")");
    if (FContext.ModelChanged) FContext.ModelChanged();
}

// Trimmed for the lock check; the values keep the key as typed.
std::string TSettingsPage::ApiKey() const { return Trimmed(S(EditApiKey->text())); }
std::string TSettingsPage::Model() const { return S(ComboBoxModel->currentText()); }
std::string TSettingsPage::Effort() const { return S(ComboBoxEffort->currentText()); }

void TSettingsPage::SetDictationEnabled(bool enabled) {
    // The button needs both the caller's consent and dictation being available.
    ButtonDictateSetup->setEnabled(enabled && FContext.Dictation->Available());
}

void TSettingsPage::SetMicStatus(const std::string& text) { LabelMicStatus->setText(Q(text)); }

void TSettingsPage::SetSaveStatus(const std::string& status) {
    // The page's own sentence holds only while every change reaches the file.
    LabelSetupFooterGlyph->SetGlyph(status.empty() ? 0xE73E : 0xE7BA);
    LabelSetupFooterGlyph->SetIconColor(status.empty() ? kClSuccess : kClDanger);
    LabelSetupFooter->setText(status.empty() ? QStringLiteral("Änderungen werden sofort übernommen.") : Q(status));
}

void TSettingsPage::OpenWindowsSettings(const std::string& uri, const std::string& text) {
    // On success the status line shows what to set on the opened page. On failure it names the
    // address, and that line also goes to the log.
    if (FContext.Dictation->OpenSettings(uri)) {
        SetMicStatus(text);
        return;
    }
    const std::string failure = "Die Windows-Einstellungen konnten nicht geöffnet werden (" + uri + ").";
    SetMicStatus(failure);
    if (FContext.Log) FContext.Log(failure);
}

}  // namespace quarvel
