/*
 * Exercises the kit controls against real Qt widgets: each test builds a control, drives it
 * through setters and synthetic mouse, key and enter events, then checks QSignalSpy counts,
 * computed sizes, state queries or pixels read back from grab(). Most tests parent the control to
 * a TParent host so it has a ground and a size to lay out in, and show that host only when focus
 * or input delivery is needed. Table-driven tests either build a fresh control per row or reuse
 * one across rows, and where one is reused the row order carries state from one case to the next.
 */
#include "ui/KyButton.h"
#include "ui/KyCard.h"
#include "ui/KyCheckBox.h"
#include "ui/KyChip.h"
#include "ui/KyConnectionCard.h"
#include "ui/KyEmptyState.h"
#include "ui/KyIcon.h"
#include "ui/KyLineNumbers.h"
#include "ui/KyMemo.h"
#include "ui/KyNavList.h"
#include "ui/KyWorkingBadge.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace quarvel;

namespace {

// Gives a control a 600x400 parent to sit in; the host is not shown here, so tests that need
// mouse, key or focus delivery call host.show() themselves.
struct TParent {
    QWidget host;
    TParent() { host.resize(600, 400); }
};

}  // namespace

TEST(KyButton, ColoursPerKindAndState) {
    struct TCase {
        TKyButtonKind kind;
        bool enabled, hover, busy, checked;
        QColor fill, border, text;
    };
    // Each row lists kind, enabled, hover, busy and checked, then the expected fill, border and
    // text colours. The disabled but busy primary row expects the enabled accent colours, so busy
    // outranks disabled in the colour choice.
    const TCase cases[] = {
        {TKyButtonKind::kbPrimary, true, false, false, false, kClAccent, kClNone, kClWhite},
        {TKyButtonKind::kbPrimary, true, true, false, false, kClAccentHover, kClNone, kClWhite},
        {TKyButtonKind::kbPrimary, false, false, false, false, kClSurface, kClNone, kClDisabled},
        {TKyButtonKind::kbPrimary, false, false, true, false, kClAccent, kClNone, kClWhite},
        {TKyButtonKind::kbSecondary, true, false, false, false, kClWhite, kClBorder, kClInk},
        {TKyButtonKind::kbSecondary, false, false, false, false, kClSurface, kClBorderLight, kClDisabled},
        {TKyButtonKind::kbText, true, true, false, false, kClAccentSoft, kClNone, kClAccent},
        {TKyButtonKind::kbIcon, true, false, false, false, kClWhite, kClBorder, kClMuted},
        {TKyButtonKind::kbIcon, true, true, false, false, kClSurface, kClBorder, kClInk},
        {TKyButtonKind::kbChip, true, false, false, true, kClInk, kClNone, kClWhite},
        {TKyButtonKind::kbChip, true, true, false, false, kClSurface, kClNone, kClInk},
        {TKyButtonKind::kbDanger, true, false, false, false, kClWhite, kClBorder, kClDanger},
    };
    for (const TCase& c : cases) {
        TKyButton button;
        button.SetKind(c.kind);
        button.setEnabled(c.enabled);
        button.SetBusy(c.busy);
        button.SetChecked(c.checked);
        // Hover comes from sending a QEnterEvent straight to the button rather than moving the
        // mouse, so the button needs no shown window.
        if (c.hover) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&button, &enter);
        }
        const TKyButton::TColors colours = button.StateColors();
        // Streaming the kind as an int tags a failing row, since the enum has no printer of its
        // own.
        EXPECT_EQ(colours.Fill, c.fill) << int(c.kind);
        EXPECT_EQ(colours.Border, c.border) << int(c.kind);
        EXPECT_EQ(colours.Text, c.text) << int(c.kind);
    }
}

TEST(KyButton, PrimaryPaintsItsAccentFill) {
    TParent parent;
    TKyButton button(&parent.host);
    button.SetKind(TKyButtonKind::kbPrimary);
    button.SetCaption(QStringLiteral("Senden"));
    const QImage img = button.grab().toImage();
    // Pixel (6,18) lies inside the body, clear of the rounded edges, so it must be exactly the
    // accent fill.
    EXPECT_EQ(img.pixelColor(6, 18), kClAccent);
    // The rounded corner shows the ground behind the button.
    const QColor ground = EffectiveParentColor(&button);
    // Compares grey levels within 2 to allow for antialiasing at the corner, against
    // EffectiveParentColor rather than a fixed colour.
    EXPECT_LE(std::abs(qGray(img.pixel(0, 0)) - qGray(ground.rgb())), 2);
}

TEST(KyButton, WidthRuleWithEmbeddedFont) {
    TParent parent;
    TKyButton icon(&parent.host);
    icon.SetKind(TKyButtonKind::kbIcon);
    icon.SetCaption(QStringLiteral("lang und breit"));
    icon.SetAutoWidth(true);
    // An icon button ignores its long caption for auto width and stays square.
    EXPECT_EQ(icon.width(), icon.height());

    TKyButton button(&parent.host);
    button.SetCaption(QStringLiteral("Speichern"));
    button.SetGlyph(0xE74E);
    button.SetAutoWidth(true);
    const int caption = button.fontMetrics().horizontalAdvance(QStringLiteral("Speichern"));
    // The caption advance is read from the button's own font metrics, so the sums hold for
    // whichever embedded font is loaded. For an advance of 60 the expected widths are 120 with a
    // glyph, 120 again while busy (16 + 8 equals 24), and 96 as a text button.
    EXPECT_EQ(button.width(), caption + 16 + 8 + 36);
    button.SetBusy(true);
    EXPECT_EQ(button.width(), caption + 24 + 36);
    button.SetKind(TKyButtonKind::kbText);
    EXPECT_EQ(button.width(), caption + 24 + 12);
}

TEST(KyButton, ClickSemantics) {
    TParent parent;
    // Showing the host lets the key events further down reach the focused button.
    parent.host.show();
    TKyButton button(&parent.host);
    button.resize(120, 36);
    QSignalSpy clicks(&button, &TKyButton::OnClick);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    // Released outside: no click.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 10));
    EXPECT_EQ(clicks.count(), 1);
    // Right button: no click.
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    // Busy and disabled buttons ignore clicks.
    button.SetBusy(true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    button.SetBusy(false);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    button.setEnabled(true);
    EXPECT_EQ(clicks.count(), 1);
    // Space pressed, then the button becomes busy before the release: no click.
    button.setFocus();
    QTest::keyPress(&button, Qt::Key_Space);
    button.SetBusy(true);
    QTest::keyRelease(&button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
    button.SetBusy(false);
    // Return clicks as well as Space; this is the second counted click in the test.
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(KyButton, ChipStaysOnAndClicksEachTime) {
    TParent parent;
    parent.host.show();
    TKyButton chip(&parent.host);
    chip.SetKind(TKyButtonKind::kbChip);
    QSignalSpy clicks(&chip, &TKyButton::OnClick);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(10, 10));
    // A chip clicked twice stays checked instead of toggling off, yet emits OnClick on each click.
    EXPECT_TRUE(chip.Checked());
    EXPECT_EQ(clicks.count(), 2);
}

TEST(KyNavList, KeysSelectAndCodeStaysSilent) {
    TParent parent;
    parent.host.show();
    TKyNavList nav(&parent.host);
    // Items take the form caption|hex glyph; the third has no separator and so no glyph.
    nav.SetItems({QStringLiteral("Dialog|E8BD"), QStringLiteral("Archiv|E81C"), QStringLiteral("Ohne Glyphe")});
    QSignalSpy changes(&nav, &TKyNavList::OnChange);
    nav.setFocus();
    // With no selection yet, Down selects the first item; this is the only user action so far that
    // emits OnChange.
    QTest::keyClick(&nav, Qt::Key_Down);
    EXPECT_EQ(nav.ItemIndex(), 0);
    EXPECT_EQ(changes.count(), 1);
    // Selecting from code, here re-selecting the current item, emits nothing.
    nav.Select(0);
    EXPECT_EQ(changes.count(), 1);
    // Up from item 0 emits nothing.
    QTest::keyClick(&nav, Qt::Key_Up);
    EXPECT_EQ(changes.count(), 1);
    // SetItemIndex clamps: 10 with three items becomes 2, and any negative value becomes -1,
    // meaning no selection, neither emitting OnChange.
    nav.SetItemIndex(10);
    EXPECT_EQ(nav.ItemIndex(), 2);
    nav.SetItemIndex(-7);
    EXPECT_EQ(nav.ItemIndex(), -1);
    EXPECT_EQ(changes.count(), 1);
    // Rows are 44 pixels high, so y = 54 hits the second row (index 1); a selection by mouse does
    // emit OnChange.
    QTest::mouseClick(&nav, Qt::LeftButton, {}, QPoint(20, 44 + 10));
    EXPECT_EQ(nav.ItemIndex(), 1);
    EXPECT_EQ(changes.count(), 2);
    // y = 133 lies past the end of the third row at 132, so it maps to no item.
    EXPECT_EQ(nav.ItemAt(44 * 3 + 1), -1);

    // ParseItem splits at the bar: a missing or unparsable hex part gives glyph 0, while spaces
    // around the hex digits are trimmed and lower-case digits are accepted.
    const struct {
        const char* item;
        const char* caption;
        char16_t glyph;
    } cases[] = {{"Dialog|E8BD", "Dialog", 0xE8BD}, {"Nur Text", "Nur Text", 0}, {"Kaputt|XYZ", "Kaputt", 0},
                 {"Leer| e713 ", "Leer", 0xE713}};
    for (const auto& c : cases) {
        QString caption;
        // The glyph starts at 1, so each row proves that ParseItem writes 0 itself rather than
        // leaving the value untouched.
        TGlyph glyph = 1;
        TKyNavList::ParseItem(QString::fromUtf8(c.item), caption, glyph);
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(glyph, c.glyph);
    }
}

TEST(KyCheckBox, ToggleOnClickAndSpace) {
    TParent parent;
    parent.host.show();
    TKyCheckBox box(&parent.host);
    box.SetCaption(QStringLiteral("Ohne Rückfrage ausführen"));
    QSignalSpy clicks(&box, &TKyCheckBox::OnClick);
    // Setting the state from code emits no OnClick.
    box.SetChecked(true);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(box.Checked());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_TRUE(box.Checked());
    // Both the mouse click and the Space key toggled the box and emitted once each.
    EXPECT_EQ(clicks.count(), 2);
    box.setEnabled(false);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    // A disabled box ignores the click and keeps its tick.
    EXPECT_TRUE(box.Checked());
    const QImage img = box.grab().toImage();
    EXPECT_EQ(img.pixelColor(10, 6), kClFocus);  // ticked and disabled
}

TEST(KyChip, WidthRuleAndCloseCross) {
    TParent parent;
    parent.host.show();
    TKyChip chip(&parent.host);
    chip.SetCaption(QStringLiteral("bericht.xlsx"));
    const int caption = chip.fontMetrics().horizontalAdvance(QStringLiteral("bericht.xlsx"));
    // A plain caption gives advance + 20, a glyph changes that to + 12 + 26, and the close cross
    // adds 20 more; a caption of 70 gives 90, 108 and then 128.
    EXPECT_EQ(chip.width(), caption + 20);
    chip.SetGlyph(0xE8A5);
    EXPECT_EQ(chip.width(), caption + 12 + 26);
    chip.SetClosable(true);
    EXPECT_EQ(chip.width(), caption + 12 + 26 + 20);
    QSignalSpy clicks(&chip, &TKyChip::OnClick);
    QSignalSpy closes(&chip, &TKyChip::OnClose);
    // A click 12 pixels from the right edge lands on the cross and emits both OnClick and OnClose.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 12, 13));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(closes.count(), 1);
    // A click near the left edge emits only OnClick.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(5, 13));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(closes.count(), 1);
}

TEST(KyWorkingBadge, FitsCaptionAndDetail) {
    TParent parent;
    TKyWorkingBadge badge(&parent.host);
    // Fit sizes the badge to its default caption, measured in a demi-bold copy of its font, plus
    // 62, at a fixed height of 36.
    badge.Fit();
    QFont semibold = badge.font();
    semibold.setWeight(QFont::DemiBold);
    const int caption = QFontMetrics(semibold).horizontalAdvance(QStringLiteral("Arbeitet …"));
    EXPECT_EQ(badge.width(), caption + 62);
    EXPECT_EQ(badge.height(), 36);
    // A detail adds its own advance, measured in the plain font, and another 10 pixels, turning
    // the 62 into 72.
    badge.SetDetail(QStringLiteral("kurs_suchen"));
    const int detail = badge.fontMetrics().horizontalAdvance(QStringLiteral("kurs_suchen"));
    EXPECT_EQ(badge.width(), caption + detail + 72);
    badge.resize(10, 36);
    badge.SetDetail(QStringLiteral("kurs_suchen"));
    EXPECT_EQ(badge.width(), 10);  // the same detail does not refit
}

// The spinner's timer runs only while the badge is on screen.
TEST(KyWorkingBadge, SpinsOnlyWhileShown) {
    TParent parent;
    TKyWorkingBadge badge(&parent.host);
    EXPECT_FALSE(badge.Spinning());
    // Showing the parent also makes the badge visible, which starts the spinner.
    parent.host.show();
    EXPECT_TRUE(badge.Spinning());
    badge.hide();
    EXPECT_FALSE(badge.Spinning());
    badge.show();
    EXPECT_TRUE(badge.Spinning());
    // Hiding the parent stops the spinner although the badge itself was never hidden.
    parent.host.hide();
    EXPECT_FALSE(badge.Spinning());
}

TEST(KyConnectionCard, States) {
    TParent parent;
    TKyConnectionCard card(&parent.host);
    struct TCase {
        TKyConnectionState state;
        int height;
        bool buttonVisible, buttonEnabled, animating;
        const char* status;
        QColor colour;
    };
    // The rows run in order on one card, so each SetState starts from the previous state. Only
    // connecting animates and only connected enables the button; error shares the "Nicht
    // verbunden" text with none, but in kClDanger and on a taller card (88 against 70).
    const TCase cases[] = {
        {TKyConnectionState::kcsNone, 70, false, false, false, "Nicht verbunden", kClMuted},
        {TKyConnectionState::kcsConnecting, 132, true, false, true, "Verbinde …", kClMuted},
        {TKyConnectionState::kcsConnected, 132, true, true, false, "Verbunden", kClMuted},
        {TKyConnectionState::kcsError, 88, false, false, false, "Nicht verbunden", kClDanger},
    };
    for (const TCase& c : cases) {
        card.SetState(c.state);
        EXPECT_EQ(card.PreferredHeight(), c.height);
        // isHidden reads the widget's own flag, so this check works even though the host is never
        // shown.
        EXPECT_EQ(!card.Button()->isHidden(), c.buttonVisible);
        EXPECT_EQ(card.Button()->isEnabled(), c.buttonEnabled);
        EXPECT_EQ(card.Animating(), c.animating);
        EXPECT_EQ(card.StatusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(card.StatusColor(), c.colour);
    }
    EXPECT_EQ(card.Button()->objectName(), QStringLiteral("ButtonDisconnect"));
    EXPECT_EQ(card.Button()->Caption(), QStringLiteral("Trennen"));
    card.SetState(TKyConnectionState::kcsConnected);
    QSignalSpy disconnects(&card, &TKyConnectionCard::OnDisconnect);
    // Clicking the card's button while connected emits OnDisconnect once.
    card.Button()->Click();
    EXPECT_EQ(disconnects.count(), 1);
}

TEST(KyEmptyState, LinkRectAndPicture) {
    TParent parent;
    parent.host.show();
    TKyEmptyState empty(&parent.host);
    QSignalSpy links(&empty, &TKyEmptyState::OnLinkClick);
    // The test grabs before each LinkRect check so the control has painted with its current texts;
    // with no link caption the rect stays empty and clicks emit nothing.
    empty.grab();
    EXPECT_TRUE(empty.LinkRect().isEmpty());
    QTest::mouseClick(&empty, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_EQ(links.count(), 0);
    empty.SetGlyph(0xE82D);
    empty.SetTitle(QStringLiteral("Noch keine Einträge"));
    empty.SetLinkCaption(QStringLiteral("Jetzt verbinden"));
    empty.grab();
    ASSERT_FALSE(empty.LinkRect().isEmpty());
    // Clicking the centre of the painted link rect emits OnLinkClick.
    QTest::mouseClick(&empty, Qt::LeftButton, {}, empty.LinkRect().center());
    EXPECT_EQ(links.count(), 1);
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    empty.SetPicture(picture);
    EXPECT_TRUE(empty.HasPicture());
    // A null QImage clears the picture.
    empty.SetPicture(QImage());
    EXPECT_FALSE(empty.HasPicture());
}

TEST(KyLineNumbers, StartsAndWrappedLines) {
    // BuildStarts lists the offset of each line's first character: a\nbb\nc starts lines at 0, 2
    // and 5, and a trailing newline adds an empty last line starting at 7.
    EXPECT_EQ(TKyLineNumbers::BuildStarts(QStringLiteral("a\nbb\nc")), (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(TKyLineNumbers::BuildStarts(QStringLiteral("a\nbb\nc\n")), (std::vector<int>{0, 2, 5, 7}));
    const std::vector<int> starts{0, 2, 5};
    // LineOfStart returns the line index only for an exact start offset; offset 3 is mid-line, so
    // the result is -1.
    EXPECT_EQ(TKyLineNumbers::LineOfStart(starts, 2), 1);
    EXPECT_EQ(TKyLineNumbers::LineOfStart(starts, 3), -1);

    QWidget host;
    host.resize(400, 300);
    TKyMemo memo(&host);
    memo.setGeometry(48, 0, 200, 300);
    TKyLineNumbers gutter(&host);
    gutter.setGeometry(0, 0, 48, 300);
    // The gutter follows the memo; in the 200-pixel memo the second line of thirty "lang " words
    // wraps.
    gutter.SetMemo(&memo);
    host.show();
    memo.setPlainText(QStringLiteral("eins\n") + QString(QStringLiteral("lang ")).repeated(30) + QStringLiteral("\ndrei\n"));
    // TextChanged is called directly after setPlainText so the gutter has rebuilt its line starts
    // before it paints.
    gutter.TextChanged();
    gutter.grab();
    std::vector<int> numbers;
    for (const auto& n : gutter.Painted()) numbers.push_back(n.Number);
    // Four numbers: "eins", the long line, "drei", and the empty line after the final newline.
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(gutter.Painted().size(), 4u);
    // The wrapped second line takes several display lines: a gap before "3".
    const int step = gutter.Painted()[1].Top - gutter.Painted()[0].Top;
    EXPECT_GT(gutter.Painted()[2].Top - gutter.Painted()[1].Top, step);
}

TEST(KyMemo, PlaceholderOnlyWhileEmpty) {
    TKyMemo memo;
    memo.resize(200, 80);
    memo.SetPlaceholder(QStringLiteral("Frage eingeben …"));
    const QImage empty = memo.grab().toImage();
    // A single space counts as text, so the placeholder must vanish and the picture must change
    // even though the space draws nothing.
    memo.setPlainText(QStringLiteral(" "));
    const QImage blank = memo.grab().toImage();
    EXPECT_NE(empty, blank);
}

TEST(KyIconAndCard, PaintTheirShapes) {
    TParent parent;
    TKyCard card(&parent.host);
    card.SetColor(kClSurface);
    const QImage cardImg = card.grab().toImage();
    // Reads a pixel inside the card's body, which must be exactly the card colour.
    EXPECT_EQ(cardImg.pixelColor(150, 60), kClSurface);
    TKyIcon icon(&card);
    icon.resize(32, 32);
    icon.SetBackColor(kClAccentSoft);
    icon.SetGlyph(0xE713);
    const QImage iconImg = icon.grab().toImage();
    // The top-centre pixel of the 32x32 icon must show the back colour.
    EXPECT_EQ(iconImg.pixelColor(16, 2), kClAccentSoft);
}

// Kit controls paint their own ground in the colour of the card they sit on, so a
// card that changes its colour must have them paint again (the composer turning
// grey while a turn runs left its "Anhängen" button on white).
TEST(KyCard, ANewColourRepaintsTheControlsOnIt) {
    TKyCard card;
    card.resize(300, 120);
    // The button is a grandchild of the card, not a direct child.
    auto* inner = new QWidget(&card);
    inner->setGeometry(10, 10, 280, 100);
    auto* button = new TKyButton(inner);
    button->SetCaption(QStringLiteral("Anhängen"));
    button->SetKind(TKyButtonKind::kbText);
    button->setGeometry(10, 10, 120, 36);
    card.show();
    // Waits for exposure so the counter sees only the paints that the colour change causes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    struct TPaintCounter : QObject {
        int Paints = 0;
        // Counts paint events reaching the button without consuming them.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++Paints;
            return false;
        }
    } counter;
    button->installEventFilter(&counter);
    card.SetColor(QColor(0xF3, 0xF5, 0xFA));
    // Repaints are queued, so the event loop must run before the count is read.
    QTest::qWait(50);
    EXPECT_GT(counter.Paints, 0);
    // Pixel (1,1) of a text button shows its ground, which must now be the card's new colour.
    EXPECT_EQ(button->grab().toImage().pixelColor(1, 1), QColor(0xF3, 0xF5, 0xFA));
}
