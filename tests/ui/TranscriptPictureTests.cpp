// Renders a transcript with every entry kind and keeps the picture as an
// artefact for a person to look at (no pixel assertions here).
#include "ui/ChatTranscript.h"
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/MarkdownView.h"

#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace quarvel;

TEST(TranscriptPicture, EveryEntryKindIsSavedAsPng) {
    TKyRichView view;
    view.resize(860, 1700);
    SetupMarkdownView(&view);
    TChatTranscript transcript(&view);
    transcript.SetClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 41)); });
    transcript.SetAvatar(LoadPngBitmap(EmbeddedResource(QStringLiteral("KYLOGO")), 26));
    transcript.AddUser(QStringLiteral("Anna Berger"),
                       QStringLiteral("Welche Kurse beginnen im März?\nBitte mit Teilnehmerzahl."));
    transcript.AddAssistant(QStringLiteral(
        "Im März beginnen **drei Kurse**:\n\n| ID | Kurs |\n|---|---|\n| 1 | Buchhaltung Grundlagen für "
        "Einsteigerinnen und Einsteiger |\n| 2 | Excel für Fortgeschrittene |\n| 3 | Projektmanagement |\n\n"
        "> Hinweis: *Kurs 3* ist fast ausgebucht.\n\nCode: `kurs.start`\n\n```\nSELECT * FROM kurs\n```\n"));
    transcript.AddAction(TChatActionState::asDone, QStringLiteral("Kurs „Excel“ geändert"),
                         {{QStringLiteral("Beginn"), QStringLiteral("01.03.2026"), QStringLiteral("08.03.2026"), true},
                          {QStringLiteral("Plätze"), QStringLiteral("12"), QStringLiteral("14"), true}},
                         QStringLiteral("Zwei Felder wurden geändert."));
    transcript.HandleJump(QStringLiteral("action:2"));
    transcript.AddAction(TChatActionState::asDeclined, QStringLiteral("Teilnehmer löschen"),
                         {{QStringLiteral("Name"), {}, QStringLiteral("Max Muster"), false}});
    transcript.AddAction(TChatActionState::asFailed, QStringLiteral("Rechnung erstellen"), {});
    transcript.AddTable(QStringLiteral("Buchungsvorschau"), {QStringLiteral("Konto"), QStringLiteral("Betrag")},
                        {{QStringLiteral("8400"), QStringLiteral("1.200,00")},
                         {QStringLiteral("1776"), QStringLiteral("228,00")}});
    transcript.AddError(QStringLiteral("Der Worker antwortet nicht (Zeitüberschreitung)."));
    transcript.SetWorking(true, QStringLiteral("kurs_suchen"));
    view.verticalScrollBar()->setValue(0);
    const QImage picture = view.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("transcript.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    std::printf("transcript picture: %s\n", qPrintable(path));
}
