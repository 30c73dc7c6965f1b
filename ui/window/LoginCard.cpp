/*
 * Builds the fixed-width login card. It holds a logo, a service combo with a count label, framed
 * user and password edits, a connect button and an error card that starts hidden. ShowError and
 * HideError toggle that card. SetConnecting locks the inputs and shows the button as busy while a
 * connection attempt runs. User names are turned into capitals as they are typed.
 */
#include "ui/window/LoginCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/window/PageKit.h"
#include "ui/window/QtText.h"

namespace quarvel {

TLoginCard::TLoginCard(QWidget* parent) : TKyCard(parent) {
    SetRadius(12);
    setFixedWidth(470);
    auto* cardCol = new QVBoxLayout(this);
    cardCol->setContentsMargins(36, 36, 36, 24);
    ImageLoginLogo = new QLabel(this);
    ImageLoginLogo->setFixedSize(44, 44);
    cardCol->addWidget(ImageLoginLogo);
    cardCol->addWidget(NewTitle(QStringLiteral("Mit VEXO/Objects verbinden"), this, 19));
    auto* sub = NewLabel(QStringLiteral("Gespeicherte Verbindung wählen und anmelden. Danach begrüßt dich der Quarvel."), this, 13, "#4A5270");
    sub->setWordWrap(true);
    cardCol->addWidget(sub);
    cardCol->addWidget(NewTitle(QStringLiteral("Datenbank"), this, 13));
    ComboBoxService = new QComboBox(this);
    cardCol->addWidget(ComboBoxService);
    LabelLoginDbCount = NewLabel(QString(), this, 12, "#4A5270");
    cardCol->addWidget(LabelLoginDbCount);
    auto* labels = new QHBoxLayout();
    labels->addWidget(NewTitle(QStringLiteral("Benutzer"), this, 13));
    labels->addWidget(NewTitle(QStringLiteral("Passwort"), this, 13));
    cardCol->addLayout(labels);
    auto* creds = new QHBoxLayout();
    EditBenutzer = NewFramedEdit(QStringLiteral("LoginName"), this, creds);
    // Login names are entered in capitals, as the host product shows them.
    connect(EditBenutzer, &QLineEdit::textEdited, EditBenutzer, [this](const QString& text) {
        // textEdited fires only for user edits, so the setText below does not trigger this handler
        // again.
        const QString upper = text.toUpper();
        // Already upper-case text returns early, which leaves the cursor untouched.
        if (upper == text) return;
        const int cursor = EditBenutzer->cursorPosition();
        EditBenutzer->setText(upper);
        // Upper-casing can change the length, so the old cursor position is clamped to the new
        // text. For example, "ab" with the cursor at 2 becomes "AB" with the cursor at 2.
        EditBenutzer->setCursorPosition(std::min(cursor, static_cast<int>(upper.size())));
    });
    EditPasswort = NewFramedEdit(QStringLiteral("Passwort"), this, creds, true);
    cardCol->addLayout(creds);
    ButtonConnect = NewButton(QStringLiteral("Verbinden"), 0xE8D7, TKyButtonKind::kbPrimary, this);
    ButtonConnect->SetAutoWidth(false);
    // 398 is the card's fixed 470 minus its 36-pixel left and right margins, so the button spans
    // the card's inner width.
    ButtonConnect->setMinimumWidth(398);
    ButtonConnect->setFixedHeight(44);
    ButtonConnect->SetDefault(true);
    cardCol->addWidget(ButtonConnect);
    CardLoginError = new TKyCard(this);
    CardLoginError->SetColor(QColor(0xFC, 0xE9, 0xE8));
    CardLoginError->SetBorderWidth(0);
    CardLoginError->SetRadius(8);
    auto* errRow = new QHBoxLayout(CardLoginError);
    LabelLoginError = NewLabel(QString(), CardLoginError, 13, "#C8322B");
    LabelLoginError->setWordWrap(true);
    errRow->addWidget(LabelLoginError);
    // Stays hidden until ShowError fills in a message.
    CardLoginError->hide();
    cardCol->addWidget(CardLoginError);
}

void TLoginCard::ShowError(const std::string& text) {
    LabelLoginError->setText(Q(text));
    CardLoginError->show();
}

void TLoginCard::HideError() { CardLoginError->hide(); }

// Only the service combo, the two edits and the connect button are affected. The caption switches
// together with the busy state.
void TLoginCard::SetConnecting(bool connecting) {
    ComboBoxService->setEnabled(!connecting);
    EditBenutzer->setEnabled(!connecting);
    EditPasswort->setEnabled(!connecting);
    ButtonConnect->SetBusy(connecting);
    ButtonConnect->SetCaption(connecting ? QStringLiteral("Verbinde …") : QStringLiteral("Verbinden"));
    // Asks the layout to read the button's size hint again after the caption change.
    ButtonConnect->updateGeometry();
}

}  // namespace quarvel
