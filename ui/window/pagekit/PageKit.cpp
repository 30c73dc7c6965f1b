#include "ui/window/pagekit/PageKit.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quarvel {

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

// The frame of a framed edit shows where the typing goes.
class TFrameFocus : public QObject {
public:
    TFrameFocus(QLineEdit* edit, TKyCard* frame) : QObject(edit), FFrame(frame) { edit->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) FFrame->SetBorderColor(kClAccent);
        else if (event->type() == QEvent::FocusOut) FFrame->SetBorderColor(kClBorderLight);
        return QObject::eventFilter(watched, event);
    }

private:
    TKyCard* FFrame;
};

class TListBox : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void paintEvent(QPaintEvent* event) override {
        QListWidget::paintEvent(event);
        // The rows draw the focus on the current row; an empty list, or one
        // without a current row, shows it around the whole list.
        if (!hasFocus() || currentItem()) return;
        QPainter p(viewport());
        DrawRoundRect(p, viewport()->rect().adjusted(1, 1, -1, -1), 6, kClNone, kClFocus, 1.0);
    }
    void focusInEvent(QFocusEvent* event) override {
        QListWidget::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QListWidget::focusOutEvent(event);
        viewport()->update();
    }
};

class TDropDown : public QComboBox {
public:
    explicit TDropDown(QWidget* parent) : QComboBox(parent) {
        InitOpaqueControl(this);
        setFont(UIFontPx(15, false));
        setFixedHeight(38);
        // The open list marks its rows as the navigation does.
        QPalette pal = palette();
        pal.setColor(QPalette::Base, kClWhite);
        pal.setColor(QPalette::Text, kClInk);
        pal.setColor(QPalette::Highlight, kClAccentSoft);
        pal.setColor(QPalette::HighlightedText, kClInk);
        setPalette(pal);
        // The wheel does not pick the list up on its way (see wheelEvent).
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PaintGround(p, this);
        const bool enabled = isEnabled();
        const QColor border = !enabled ? kClBorderLight : hasFocus() ? kClAccent : kClBorder;
        DrawRoundRect(p, rect(), 8, enabled ? kClWhite : kClSurface, border, 1.0);
        const int chevron = 30;
        p.setFont(font());
        p.setPen(enabled ? kClInk : kClDisabled);
        const QString text = EllipsizeText(p.fontMetrics(), currentText(), width() - 12 - chevron);
        p.drawText(QRect(12, 0, width() - 12 - chevron, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        DrawGlyphPt(p, QRect(width() - chevron, 0, chevron - 8, height()), 0xE70D, enabled ? kClMuted : kClDisabled, 9);
    }
    void focusInEvent(QFocusEvent* event) override {
        QComboBox::focusInEvent(event);
        update();
    }
    // Turning the wheel over a scrolling page scrolls the page: a list the
    // pointer merely passes keeps its choice; only a list chosen first takes the wheel.
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QComboBox::focusOutEvent(event);
        update();
    }
};

}  // namespace

QComboBox* NewDropDown(QWidget* parent, int width) {
    auto* list = new TDropDown(parent);
    if (width > 0) list->setFixedWidth(width);
    return list;
}

QListWidget* NewListBox(QWidget* parent) {
    auto* list = new TListBox(parent);
    list->setFrameShape(QFrame::NoFrame);
    return list;
}

TKyButton* NewButton(const QString& caption, TGlyph glyph, TKyButtonKind kind, QWidget* parent) {
    TKyButton* b = new TLaidOutButton(parent);
    b->SetCaption(caption);
    b->SetGlyph(glyph);
    b->SetKind(kind);
    b->SetAutoWidth(true);
    // Rows and bars are higher than a button: it keeps its height, centred.
    b->setSizePolicy(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    return b;
}

QLineEdit* NewFramedEdit(const QString& placeholder, QWidget* parent, QLayout* into) {
    auto* frame = new TKyCard(parent);
    frame->SetRadius(8);
    frame->SetBorderColor(kClBorder);
    frame->setFixedHeight(40);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 4, 10, 4);
    auto* edit = new QLineEdit(frame);
    edit->setFrame(false);
    edit->setPlaceholderText(placeholder);
    row->addWidget(edit);
    new TFrameFocus(edit, frame);
    into->addWidget(frame);
    return edit;
}

QLineEdit* NewMaskedEdit(const QString& placeholder, const QString& revealHint, QWidget* parent, QLayout* into,
                         TKyButton*& reveal) {
    QLineEdit* edit = NewFramedEdit(placeholder, parent, into);
    edit->setEchoMode(QLineEdit::Password);
    // The reveal toggle: an open eye while the text is masked, a crossed-out
    // one while it shows; each click changes over.
    reveal = new TKyButton(edit->parentWidget());
    reveal->SetKind(TKyButtonKind::kbText);
    reveal->SetGlyph(kGlyphReveal);
    reveal->setFixedSize(30, 30);
    reveal->setFocusPolicy(Qt::NoFocus);
    reveal->setToolTip(revealHint);
    TKyButton* button = reveal;
    QObject::connect(reveal, &TKyButton::OnClick, edit, [edit, button] {
        const bool masked = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
        button->SetGlyph(masked ? kGlyphConceal : kGlyphReveal);
    });
    edit->parentWidget()->layout()->addWidget(reveal);
    return edit;
}

QLabel* NewTitle(const QString& text, QWidget* parent, int px) {
    auto* label = new QLabel(text, parent);
    label->setFont(UIFontPx(px, true));
    return label;
}

QLabel* NewLabel(const QString& text, QWidget* parent, int px, const char* colour) {
    auto* label = new QLabel(text, parent);
    // The colour by palette: a style sheet per label costs Qt's style-sheet
    // style for each of them.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(QLatin1String(colour)));
    label->setPalette(palette);
    label->setFont(UIFontPx(px, false));
    return label;
}

void SetGround(QWidget* panel, const QColor& colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

QVBoxLayout* TightColumn(QWidget* owner) {
    auto* col = new QVBoxLayout(owner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return col;
}

QHBoxLayout* NewBarRow(QWidget* parent, QVBoxLayout* into, int height, const char* name, int left, int right) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(height - 1);
    SetGround(bar, kClWhite);
    into->addWidget(bar);
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    SetGround(line, kClBorderLight);
    into->addWidget(line);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(left, 0, right, 0);
    return row;
}

}  // namespace quarvel
