// The real window as a person uses it: quarvel3's own entry on the xcb
// platform under Xvfb, every row of the stage's table pressed with the mouse
// and keyboard through the X server. The program must run the table to its
// end, close normally and leave no sanitizer report; the pictures of every
// page stay in the artefact folder.
#include <gtest/gtest.h>

#include "tests/realwindow/StageRun.h"

using namespace quarvel::stage;

TEST(RealWindow, DemoMode) {
    const TStageOutcome outcome = TStageRun(kDemo).Run();
    EXPECT_TRUE(outcome.Passed) << outcome.Account.toStdString();
}

TEST(RealWindow, AgainstFakeWorkerAndModel) {
    const TStageOutcome outcome = TStageRun(kLive).Run();
    EXPECT_TRUE(outcome.Passed) << outcome.Account.toStdString();
}

// What a failed run tells a person, from the program's output alone.
TEST(RealWindowReport, NamesRowEndAndSanitizerReport) {
    const QString rows = QStringLiteral("Hauptfenster nach 300 ms auf dem Bildschirm\n"
                                        "Zeile 1 „Bild“, Schritt 1: Bild a.png [1.0 s]\n"
                                        "Zeile 2 „Details“, Schritt 1: klickt „Details“ der Karte 2 (action:2) [1.3 s]\n");
    const QString leak = QStringLiteral("=================================================================\n"
                                        "==42==ERROR: LeakSanitizer: detected memory leaks\n"
                                        "Direct leak of 16 byte(s) in 1 object(s) allocated from:\n");
    struct Case {
        const char* name;
        QString output;
        TProgramEnd end;
        std::vector<const char*> says;  // empty: the run passed
    };
    const Case cases[] = {
        {"ended well", rows + QStringLiteral("TABELLE DURCHLAUFEN: 2 Schritte in 1.5 s\n"), {}, {}},
        {"crashed", rows, {false, true, 11}, {"Zuletzt begonnen: Zeile 2 „Details“", "Signal 11 (SIGSEGV", "Letzte Ausgaben:"}},
        {"check failed", rows + QStringLiteral("FEHLER in Zeile 2 „Details“, Schritt 1: erwartet: die Karte ist aufgeklappt\n"),
         {false, false, 2}, {"FEHLER in Zeile 2", "Exit-Code 2"}},
        {"leak after a good end", rows + leak, {false, false, 0}, {"Exit-Code 0", "Bericht des Sanitizers:\n=====", "LeakSanitizer"}},
        {"hung", rows, {true, false, 0}, {"lief nach 240 s noch"}},
    };
    for (const Case& c : cases) {
        const QString account = DescribeFailure(c.output, c.end, QStringLiteral("zuletzt.png"), QStringLiteral("ausgabe.log"));
        EXPECT_EQ(account.isEmpty(), c.says.empty()) << c.name << ": " << account.toStdString();
        for (const char* part : c.says) EXPECT_TRUE(account.contains(QString::fromUtf8(part))) << c.name << ": " << account.toStdString();
        if (!c.says.empty()) {
            EXPECT_TRUE(account.endsWith(QStringLiteral("Letztes Bild: zuletzt.png\nGanze Ausgabe: ausgabe.log"))) << c.name;
        }
    }
}

// A program that floods its output still gets a short account.
TEST(RealWindowReport, StaysShortForAMegabyteOfOutput) {
    QString output;
    for (int i = 0; output.size() < 1024 * 1024; ++i)
        output += QStringLiteral("Zeile %1 „Zeile“, Schritt 1: klickt [%1.0 s] %2\n").arg(i).arg(QString(40, QChar(u'x')));
    const QString account = DescribeFailure(output, {false, true, 6}, QStringLiteral("z.png"), QStringLiteral("a.log"));
    EXPECT_LT(account.size(), 8000);
    EXPECT_TRUE(account.contains(QStringLiteral("Signal 6 (SIGABRT"))) << account.toStdString();
}
