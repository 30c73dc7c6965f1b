/*
 * Builds the login card: a fixed 470 pixels wide, with a logo, a title and a subtitle, the
 * database drop-down with a count label under it, the user and password fields side by side, the
 * connect button, and an error box that stays hidden. The gaps between rows are set one by one
 * with addSpacing. SetDbCount and ShowError size their labels by measuring the wrapped text at the
 * card's inner width, because the centred card only gets its preferred size, and that size does
 * not account for wrapping. SetConnecting locks the inputs and shows the button as busy while a
 * connection is made.
 */
#include "ui/window/login/LoginCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/KyIcon.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

TLoginCard::TLoginCard(QWidget* parent) : TKyCard(parent) {
    SetRadius(12);
    setFixedWidth(470);
    auto* cardCol = new QVBoxLayout(this);
    cardCol->setContentsMargins(36, 36, 36, 24);
    // The gaps between the rows as the card is drawn (logo at 36, title at 96,
    // list at 202, fields at 288, button at 348), not the layout's even spacing.
    cardCol->setSpacing(0);
    ImageLoginLogo = new QLabel(this);
    ImageLoginLogo->setFixedSize(44, 44);
    cardCol->addWidget(ImageLoginLogo);
    cardCol->addSpacing(16);
    cardCol->addWidget(NewTitle(QStringLiteral("Mit VEXO/Objects verbinden"), this, 19));
    cardCol->addSpacing(6);
    auto* sub = NewLabel(QStringLiteral("Gespeicherte Verbindung wählen und anmelden. Danach begrüßt dich der Quarvel."), this, 13, "#4A5270");
    sub->setWordWrap(true);
    sub->setMinimumHeight(40);
    sub->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cardCol->addWidget(sub);
    cardCol->addSpacing(12);
    cardCol->addWidget(NewTitle(QStringLiteral("Datenbank"), this, 13));
    cardCol->addSpacing(4);
    ComboBoxService = NewDropDown(this);
    cardCol->addWidget(ComboBoxService);
    cardCol->addSpacing(2);
    LabelLoginDbCount = NewLabel(QString(), this, 12, "#4A5270");
    LabelLoginDbCount->setWordWrap(true);
    cardCol->addWidget(LabelLoginDbCount);
    cardCol->addSpacing(12);
    auto* labels = new QHBoxLayout();
    labels->setSpacing(18);
    labels->addWidget(NewTitle(QStringLiteral("Benutzer"), this, 13), 1);
    labels->addWidget(NewTitle(QStringLiteral("Passwort"), this, 13), 1);
    cardCol->addLayout(labels);
    cardCol->addSpacing(4);
    auto* creds = new QHBoxLayout();
    creds->setSpacing(18);
    EditBenutzer = NewFramedEdit(QStringLiteral("LoginName"), this, creds);
    // Login names stand in capitals, as the host product shows them: typed,
    // pasted, or put there from the settings or a saved connection.
    connect(EditBenutzer, &QLineEdit::textChanged, EditBenutzer, [this](const QString& text) {
        // toUpper can change the length, so the new text is compared as a whole string.
        const QString upper = text.toUpper();
        // setText below fires textChanged again; that second call ends here, because the text is
        // then already in capitals.
        if (upper == text) return;
        // setText moves the cursor to the end, so its old place is kept and then clamped to the
        // new length, in case the capitals are shorter.
        const int cursor = EditBenutzer->cursorPosition();
        EditBenutzer->setText(upper);
        EditBenutzer->setCursorPosition(std::min(cursor, static_cast<int>(upper.size())));
    });
    EditPasswort = NewMaskedEdit(QStringLiteral("Passwort"), QStringLiteral("Passwort anzeigen"), this, creds,
                                 ButtonShowPassword);
    cardCol->addLayout(creds);
    cardCol->addSpacing(20);
    ButtonConnect = NewButton(QStringLiteral("Verbinden"), 0xE8D7, TKyButtonKind::kbPrimary, this);
    ButtonConnect->SetAutoWidth(false);
    // 398 is the card's inner width: 470 minus the two margins of 36.
    ButtonConnect->setMinimumWidth(398);
    ButtonConnect->setFixedHeight(44);
    ButtonConnect->SetDefault(true);
    cardCol->addWidget(ButtonConnect);
    cardCol->addSpacing(12);
    CardLoginError = new TKyCard(this);
    CardLoginError->SetColor(QColor(0xFC, 0xE9, 0xE8));
    CardLoginError->SetBorderWidth(0);
    CardLoginError->SetRadius(8);
    auto* errRow = new QHBoxLayout(CardLoginError);
    errRow->setContentsMargins(12, 6, 12, 6);
    errRow->setSpacing(8);
    LabelLoginErrorGlyph = new TKyIcon(CardLoginError);
    LabelLoginErrorGlyph->SetGlyph(0xE7BA);
    LabelLoginErrorGlyph->SetIconColor(kClDanger);
    LabelLoginErrorGlyph->setFixedSize(18, 18);
    errRow->addWidget(LabelLoginErrorGlyph, 0, Qt::AlignTop);
    LabelLoginError = NewLabel(QString(), CardLoginError, 13, "#C8322B");
    LabelLoginError->setWordWrap(true);
    LabelLoginError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    errRow->addWidget(LabelLoginError, 1);
    // Stays hidden until ShowError sets its text and height.
    CardLoginError->hide();
    cardCol->addWidget(CardLoginError);
}

void TLoginCard::SetDbCount(const QString& text) {
    LabelLoginDbCount->setText(text);
    // Measured at the card's inner width, as the error box is: the centred card
    // only knows its preferred size, which knows nothing of word wrapping.
    const int width = this->width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    const QRect measured =
        LabelLoginDbCount->fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    LabelLoginDbCount->setFixedHeight(measured.height() + 2);
}

void TLoginCard::ShowError(const std::string& text) {
    LabelLoginError->setText(Q(text));
    // The card is centred at its preferred size, which knows nothing of word
    // wrapping: the box is measured at its real width and grows with its text.
    const QMargins margins = CardLoginError->layout()->contentsMargins();
    const int boxWidth = width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // Text width: 398 minus the box's margins of 12 and 12, the 18-pixel glyph and the 8-pixel
    // spacing, which leaves 348.
    const int textWidth = boxWidth - margins.left() - margins.right() - LabelLoginErrorGlyph->width() -
                          CardLoginError->layout()->spacing();
    const QRect measured = LabelLoginError->fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000),
                                                                       Qt::TextWordWrap, LabelLoginError->text());
    LabelLoginError->setFixedHeight(measured.height() + 2);
    // The box is at least 48 pixels tall, so a short one-line message still gets a full-height
    // box, and a longer one grows with its text.
    CardLoginError->setFixedHeight(std::max(48, measured.height() + 2 + margins.top() + margins.bottom()));
    CardLoginError->show();
}

void TLoginCard::HideError() { CardLoginError->hide(); }

void TLoginCard::SetConnecting(bool connecting) {
    ComboBoxService->setEnabled(!connecting);
    EditBenutzer->setEnabled(!connecting);
    EditPasswort->setEnabled(!connecting);
    ButtonConnect->SetBusy(connecting);
    // The button shows the busy caption while a connection is made and the normal caption
    // otherwise.
    ButtonConnect->SetCaption(connecting ? QStringLiteral("Verbinde …") : QStringLiteral("Verbinden"));
    // Asks the layout to query the button's size hint again, now that its caption has changed.
    ButtonConnect->updateGeometry();
}

}  // namespace quarvel
