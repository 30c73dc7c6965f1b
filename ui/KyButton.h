/*
 * Declares the button kinds and the owner-drawn TKyButton. Kind, checked, hover, pressed, busy and
 * enabled state pick the colours, and caption, glyph and busy set the content width. The cpp
 * applies these through setters and event handlers.
 */
#pragma once
#include "ui/DrawingKit.h"

#include <QWidget>

class QTimer;

namespace quarvel {

enum class TKyButtonKind { kbPrimary, kbSecondary, kbText, kbIcon, kbChip, kbDanger };

// Owner-drawn push button: six kinds, optional glyph, busy spinner, chip state.
class TKyButton : public QWidget {
    Q_OBJECT
public:
    // An invalid colour in any part means that part is not painted.
    struct TColors {
        QColor Fill, Border, Text;
    };

    explicit TKyButton(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TKyButtonKind Kind() const { return FKind; }
    void SetKind(TKyButtonKind kind);
    TGlyph Glyph() const { return FGlyph; }
    void SetGlyph(TGlyph glyph);
    bool Checked() const { return FChecked; }
    void SetChecked(bool checked);
    bool Busy() const { return FBusy; }
    void SetBusy(bool busy);
    bool Default() const { return FDefault; }
    // Only stores the flag and does not repaint.
    void SetDefault(bool value) { FDefault = value; }
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool value);

    bool Hovered() const { return FHover; }
    bool Pressed() const { return FPressed; }

    // The width rule; only with AutoWidth.
    void AdjustWidth();
    // Caption plus spinner or glyph, including gaps but not padding.
    int ContentWidth() const;
    // Padding per side, so the total width adds twice this value.
    static int KindPadding(TKyButtonKind kind);
    // Fill, border and text colour for the current state.
    TColors StateColors() const;
    // Programmatic click: a chip button turns on, then OnClick.
    void Click();

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static bool IsClickKey(int key);

    QString FCaption;
    // New buttons are secondary, with a white fill and a grey border.
    TKyButtonKind FKind = TKyButtonKind::kbSecondary;
    TGlyph FGlyph = 0;
    bool FChecked = false;
    bool FBusy = false;
    bool FHover = false;
    bool FPressed = false;
    bool FDefault = false;
    bool FAutoWidth = false;
    // Null until the first SetBusy(true).
    QTimer* FTimer = nullptr;
};

}  // namespace quarvel
