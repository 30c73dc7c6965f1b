// Renders a transcript with every entry kind and keeps the picture as an
// artefact for a person to look at (no pixel assertions here).
#include "ui/ChatTranscript.h"
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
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
#include "ui/MarkdownView.h"

#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace quarvel;

TEST(TranscriptPicture, EveryEntryKindIsSavedAsPng) {
    TKyRichView view;
    // A tall view, so most entries fit into one grab; the markdown setup is applied before the
    // transcript writes into the view.
    view.resize(860, 1700);
    SetupMarkdownView(&view);
    TChatTranscript transcript(&view);
    // A fixed clock gives every timestamp in the picture the same value on every run.
    transcript.SetClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 41)); });
    // The 26 px logo is decoded at its own size for the answers' avatar.
    transcript.SetAvatar(LoadPngBitmap(EmbeddedResource(QStringLiteral("KYLOGO_26")), 26));
    transcript.AddUser(QStringLiteral("Anna Berger"),
                       QStringLiteral("Welche Kurse beginnen im März?\nBitte mit Teilnehmerzahl."));
    // A single answer carries a bold phrase, a table, a quote, inline code and a fenced block, so
    // every markdown style appears in one picture.
    transcript.AddAssistant(QStringLiteral(
        "Im März beginnen **drei Kurse**:\n\n| ID | Kurs |\n|---|---|\n| 1 | Buchhaltung Grundlagen für "
        "Einsteigerinnen und Einsteiger |\n| 2 | Excel für Fortgeschrittene |\n| 3 | Projektmanagement |\n\n"
        "> Hinweis: *Kurs 3* ist fast ausgebucht.\n\nCode: `kurs.start`\n\n```\nSELECT * FROM kurs\n```\n"));
    // Each change row gives a field, its old and new value, and a flag that is set on both rows
    // here.
    transcript.AddAction(TChatActionState::asDone, QStringLiteral("Kurs „Excel“ geändert"),
                         {{QStringLiteral("Beginn"), QStringLiteral("01.03.2026"), QStringLiteral("08.03.2026"), true},
                          {QStringLiteral("Plätze"), QStringLiteral("12"), QStringLiteral("14"), true}},
                         QStringLiteral("Zwei Felder wurden geändert."));
    transcript.HandleJump(QStringLiteral("action:2"));
    // A change with an empty old value; the failed action below has no changes at all.
    transcript.AddAction(TChatActionState::asDeclined, QStringLiteral("Teilnehmer löschen"),
                         {{QStringLiteral("Name"), {}, QStringLiteral("Max Muster"), false}});
    transcript.AddAction(TChatActionState::asFailed, QStringLiteral("Rechnung erstellen"), {});
    transcript.AddTable(QStringLiteral("Buchungsvorschau"), {QStringLiteral("Konto"), QStringLiteral("Betrag")},
                        {{QStringLiteral("8400"), QStringLiteral("1.200,00")},
                         {QStringLiteral("1776"), QStringLiteral("228,00")}});
    transcript.AddError(QStringLiteral("Der Worker antwortet nicht (Zeitüberschreitung)."));
    // The busy state with a detail text is switched on last, so it is part of the picture.
    transcript.SetWorking(true, QStringLiteral("kurs_suchen"));
    // Scrolled to the top so the grab starts with the first entry.
    view.verticalScrollBar()->setValue(0);
    const QImage picture = view.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // Saved into the current directory with its path printed, so the artefact can be found after
    // the run.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("transcript.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    std::printf("transcript picture: %s\n", qPrintable(path));
}

TEST(ControlsPicture, EveryControlIsSavedAsPng) {
    // A white window with a sidebar in the surface colour over its left 232 px.
    QWidget window;
    window.resize(980, 560);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, kClWhite);
    window.setPalette(pal);

    QWidget sidebar(&window);
    sidebar.setGeometry(0, 0, 232, 560);
    sidebar.setAutoFillBackground(true);
    QPalette side = sidebar.palette();
    side.setColor(QPalette::Window, kClSurface);
    sidebar.setPalette(side);
    TKyNavList nav(&sidebar);
    nav.move(12, 70);
    // Each item string holds a caption and a glyph code, separated by a bar.
    nav.SetItems({QStringLiteral("Dialog|E8BD"), QStringLiteral("Archiv|E81C"), QStringLiteral("Wissen|E82D")});
    nav.SetItemIndex(0);
    TKyConnectionCard card(&sidebar);
    card.setGeometry(12, 260, 208, 132);
    // Two connection cards: the connected state with database and detail, and the error state with
    // only a detail.
    card.SetState(TKyConnectionState::kcsConnected);
    card.SetDatabase(QStringLiteral("Schulung_Produktiv"));
    card.SetDetail(QStringLiteral("anna.berger @ 127.0.0.1:9002"));
    TKyConnectionCard error(&sidebar);
    error.setGeometry(12, 410, 208, 88);
    error.SetState(TKyConnectionState::kcsError);
    error.SetDetail(QStringLiteral("Anmeldung fehlgeschlagen"));

    int x = 256;
    const struct {
        TKyButtonKind kind;
        const char* caption;
        char16_t glyph;
    } kinds[] = {{TKyButtonKind::kbPrimary, "Senden", 0xE724}, {TKyButtonKind::kbSecondary, "Speichern", 0xE74E},
                 {TKyButtonKind::kbText, "Details", 0},         {TKyButtonKind::kbIcon, "", 0xE713},
                 {TKyButtonKind::kbChip, "Alle", 0},            {TKyButtonKind::kbDanger, "Löschen", 0xE74D}};
    // Declared after the window, the vector is destroyed first, so each button is deleted and
    // leaves the window's children before the window itself goes.
    std::vector<std::unique_ptr<TKyButton>> buttons;
    // Row 0 shows the normal look with the chip checked, row 1 everything disabled, and row 2
    // every kind except the icon button busy.
    for (int row = 0; row < 3; ++row) {
        x = 256;
        for (const auto& k : kinds) {
            auto b = std::make_unique<TKyButton>(&window);
            b->move(x, 20 + row * 48);
            b->SetKind(k.kind);
            b->SetCaption(QString::fromUtf8(k.caption));
            b->SetGlyph(k.glyph);
            b->SetAutoWidth(true);
            if (row == 1) b->setEnabled(false);
            if (row == 2 && k.kind != TKyButtonKind::kbIcon) b->SetBusy(true);
            if (k.kind == TKyButtonKind::kbChip && row == 0) b->SetChecked(true);
            // The width is read after SetAutoWidth, so the next button starts 10 px past this
            // button's own width.
            x += b->width() + 10;
            buttons.push_back(std::move(b));
        }
    }
    TKyChip chip(&window);
    chip.move(256, 170);
    chip.SetCaption(QStringLiteral("bericht.xlsx"));
    chip.SetGlyph(0xE8A5);
    chip.SetClosable(true);
    TKyCheckBox on(&window);
    on.move(256, 210);
    on.SetCaption(QStringLiteral("Änderungen ohne Rückfrage ausführen"));
    on.SetChecked(true);
    TKyCheckBox off(&window);
    off.setGeometry(256, 244, 300, 44);
    off.SetCaption(QStringLiteral("Gedächtnis verwenden"));
    off.SetDescription(QStringLiteral("Quarvel3 merkt sich Hinweise zwischen Gesprächen."));
    TKyIcon icon(&window);
    icon.setGeometry(560, 170, 32, 32);
    icon.SetBackColor(kClAccentSoft);
    icon.SetIconColor(kClAccent);
    icon.SetGlyph(0xE9D9);
    TKyWorkingBadge badge(&window);
    badge.move(610, 168);
    badge.SetDetail(QStringLiteral("kurs_suchen"));
    TKyCard panel(&window);
    panel.setGeometry(256, 300, 330, 240);
    panel.SetCaption(QStringLiteral("Leere Seite"));
    panel.SetCaptionVisible(true);
    TKyEmptyState empty(&panel);
    empty.setGeometry(10, 36, 310, 196);
    empty.SetGlyph(0xE81C);
    empty.SetTitle(QStringLiteral("Noch keine Gespräche"));
    empty.SetSubtitle(QStringLiteral("Jede Antwort wird hier archiviert."));
    empty.SetLinkCaption(QStringLiteral("Neues Gespräch"));
    TKyMemo memo(&window);
    memo.setGeometry(652, 300, 300, 110);
    memo.setFont(MonoFont(10));
    memo.setPlainText(QStringLiteral("# Notizen\nKurse im März prüfen\n\nEine sehr lange Zeile, die umbricht, "
                                     "weil sie nicht in die Breite passt."));
    TKyLineNumbers gutter(&window);
    gutter.setGeometry(604, 300, 48, 110);
    // The gutter sits directly left of the memo it numbers: 604 + 48 = 652.
    gutter.SetMemo(&memo);
    TKyMemo placeholder(&window);
    placeholder.setGeometry(604, 430, 348, 60);
    placeholder.SetPlaceholder(QStringLiteral("Frage an Quarvel3 …"));
    window.show();
    // Called after show, so the line numbers are worked out for the memo at its shown size before
    // the grab.
    gutter.TextChanged();
    const QImage picture = window.grab().toImage();
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("controls.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    std::printf("controls picture: %s\n", qPrintable(path));
}
