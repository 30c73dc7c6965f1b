/*
 * Factory functions that build the window's controls with shared sizing, colours and fonts.
 * Buttons are made as TLaidOutButton, which reports the size it chose itself as its size hint so
 * layouts keep it. A framed edit sits in a rounded card whose border TFrameFocus colours while the
 * edit has focus. NewBarRow stacks a white bar and a one-pixel line and returns a row layout
 * inside the bar.
 */
#include "ui/window/PageKit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quarvel {

namespace {

// The kit's controls size themselves the way a form designer places them; in
// the window's layouts the size they chose is their size hint.
class TLaidOutButton : public TKyButton {
public:
    using TKyButton::TKyButton;
    QSize sizeHint() const override {
        // A button without auto width keeps its current width. An auto-width icon button is a
        // 36-pixel square, and any other button is its content width plus the padding of its kind
        // on both sides. The height is always 36.
        if (!AutoWidth()) return QSize(width(), 36);
        return QSize(Kind() == TKyButtonKind::kbIcon ? 36 : ContentWidth() + 2 * KindPadding(Kind()), 36);
    }
    // Equal to sizeHint, so layouts never squeeze the button below the size it chose.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The frame of a framed edit shows where the typing goes.
class TFrameFocus : public QObject {
public:
    // The filter object is a child of the edit, so it is deleted with the edit.
    TFrameFocus(QLineEdit* edit, TKyCard* frame) : QObject(edit), FFrame(frame) { edit->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) FFrame->SetBorderColor(kClAccent);
        else if (event->type() == QEvent::FocusOut) FFrame->SetBorderColor(kClBorderLight);
        // The event is passed on, not consumed, so the edit still receives its focus changes.
        return QObject::eventFilter(watched, event);
    }

private:
    TKyCard* FFrame;
};

}  // namespace

TKyButton* NewButton(const QString& caption, TGlyph glyph, TKyButtonKind kind, QWidget* parent) {
    TKyButton* b = new TLaidOutButton(parent);
    b->SetCaption(caption);
    b->SetGlyph(glyph);
    b->SetKind(kind);
    // Every button from this function starts with auto width. Callers such as the login card turn
    // it off.
    b->SetAutoWidth(true);
    return b;
}

// Returns only the edit. The 40-pixel frame around it has already been added to the given layout.
QLineEdit* NewFramedEdit(const QString& placeholder, QWidget* parent, QLayout* into, bool masked) {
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
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        // The reveal toggle: shows the text while it is pressed on, masks it again.
        auto* reveal = new TKyButton(frame);
        reveal->SetKind(TKyButtonKind::kbText);
        reveal->SetGlyph(0xE7B3);
        reveal->setFixedSize(30, 30);
        // Without focus, clicking the toggle leaves the focus in the edit, so the frame keeps its
        // focus border.
        reveal->setFocusPolicy(Qt::NoFocus);
        reveal->setToolTip(placeholder == QStringLiteral("Passwort") ? QStringLiteral("Passwort anzeigen")
                                                                     : QStringLiteral("ApiKey anzeigen"));
        QObject::connect(reveal, &TKyButton::OnClick, edit, [edit, reveal] {
            // The current echo mode is read on every click, so each click flips between masked and
            // shown and swaps the glyph to match.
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

QLabel* NewLabel(const QString& text, QWidget* parent, int px, const char* colour) {
    auto* label = new QLabel(text, parent);
    // The colour string is inserted into the style sheet as given, next to the pixel size.
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;").arg(QLatin1String(colour)).arg(px));
    return label;
}

void SetGround(QWidget* panel, const QColor& colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    // Without auto fill, the palette's window colour would not be painted behind the panel.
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
    // The bar is one pixel shorter than the height asked for, so bar plus line equal it. For
    // example, a height of 56 gives a 55-pixel bar and a 1-pixel line.
    bar->setFixedHeight(height - 1);
    SetGround(bar, kClWhite);
    into->addWidget(bar);
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    SetGround(line, kClBorderLight);
    into->addWidget(line);
    auto* row = new QHBoxLayout(bar);
    // Only the left and right margins are set; the row has no top or bottom margin.
    row->setContentsMargins(left, 0, right, 0);
    return row;
}

}  // namespace quarvel
