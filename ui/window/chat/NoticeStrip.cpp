/*
 * Builds a hidden strip of a glyph, a bold title over wrapped text, and a close button. ShowNotice
 * fills both labels and shows the strip; the close button only hides it. Title and Text read back
 * what the labels hold, even while the strip is hidden. The strip and each child are set to take
 * no focus.
 */
#include "ui/window/chat/NoticeStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/UiKit.h"
#include "ui/window/pagekit/PageKit.h"

namespace quarvel {

namespace {
const QColor kClNoticeFill{0xFF, 0xF6, 0xE5};
}  // namespace

TNoticeStrip::TNoticeStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelHinweis"));
    SetGround(this, kClNoticeFill);
    // Nothing in it takes the keyboard, by click or by tab.
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 8, 20, 8);
    row->setSpacing(10);
    LabelHinweisGlyph = new QLabel(this);
    LabelHinweisGlyph->setPixmap(QPixmap::fromImage(GetGlyphBitmap(0xE7BA, kClMuted, 16)));
    // Top-aligned so the glyph and the close button stay level with the title when the text wraps
    // onto several lines.
    row->addWidget(LabelHinweisGlyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    LabelHinweisTitel = NewLabel(QString(), this, 13);
    QFont bold = LabelHinweisTitel->font();
    bold.setBold(true);
    LabelHinweisTitel->setFont(bold);
    texts->addWidget(LabelHinweisTitel);
    LabelHinweis = NewLabel(QString(), this, 12, "#4A5270");
    // Wrapping lets a long text add lines instead of widening the strip.
    LabelHinweis->setWordWrap(true);
    texts->addWidget(LabelHinweis);
    row->addLayout(texts, 1);
    ButtonHinweisSchliessen = NewButton(QString(), 0xE711, TKyButtonKind::kbIcon, this);
    ButtonHinweisSchliessen->setToolTip(QStringLiteral("Hinweis schließen"));
    ButtonHinweisSchliessen->setFocusPolicy(Qt::NoFocus);
    row->addWidget(ButtonHinweisSchliessen, 0, Qt::AlignTop);
    for (QLabel* label : {LabelHinweisGlyph, LabelHinweisTitel, LabelHinweis}) label->setFocusPolicy(Qt::NoFocus);
    connect(ButtonHinweisSchliessen, &TKyButton::OnClick, this, [this] { hide(); });
    hide();
}

// A second call overwrites the first notice's labels; nothing is queued.
void TNoticeStrip::ShowNotice(const QString& title, const QString& text) {
    LabelHinweisTitel->setText(title);
    LabelHinweis->setText(text);
    show();
}

QString TNoticeStrip::Title() const { return LabelHinweisTitel->text(); }

QString TNoticeStrip::Text() const { return LabelHinweis->text(); }

}  // namespace quarvel
