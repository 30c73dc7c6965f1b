// The pages at the window's usual size and at its minimum: nothing a user
// needs is cut, covered or out of reach, and selecting does not move the layout.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QWheelEvent>

#include <functional>

#include "archive/ChatArchive.h"
#include "host/AssistantConfirm.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyButton.h"
#include "ui/KyCheckBox.h"
#include "ui/KyEmptyState.h"
#include "ui/KyNavList.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/archive/ArchiveRowDelegate.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

const QSize kSizes[] = {{1240, 840}, {960, 640}};

std::string SizeName(const QSize& size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

QRect RectIn(QWidget* w, QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

// The window at the given size with the page shown and laid out.
void ShowAt(TFormAssistantMain2& w, const QSize& size, TPage page) {
    w.resize(size);
    w.ShowPage(page);
    QApplication::processEvents();
}

void SaveArtefact(QWidget& w, const std::string& name) {
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    w.grab().save(QString::fromStdString(std::string(QUARVEL_ARTEFACT_DIR) + "/" + name + ".png"));
}

// Three archived turns of a database with a long name, so the chips have something to cover.
void SeedArchive(TWindowRig& rig) {
    std::filesystem::create_directories(rig.SettingsDir());
    TChatArchive archive(rig.SettingsDir() / "archiv.db");
    archive.Open();
    for (int i = 0; i < 3; ++i) {
        TArchiveEntry e;
        e.Zeit = ParseArchiveTime("2026-12-0" + std::to_string(i + 1) + " 09:15:00");
        e.GespraechID = "0123456789ABCDEF0123456789ABCDEF";
        e.Frage = "Welche Kurse beginnen im Mai?";
        e.Antwort = "Drei Kurse.";
        e.Datenbank = "Bildungszentrum Lahnau Weiterbildung";
        e.Benutzer = "ANNA";
        archive.Add(e);
    }
}

}  // namespace

TEST(PageLayout, EverySettingsControlCanBeReachedAtEverySize) {
    for (const QSize& size : kSizes) {
        SCOPED_TRACE(SizeName(size));
        TWindowRig rig;
        rig.OpenActive();
        TFormAssistantMain2& w = *rig.Window;
        TSettingsPage& s = w.SettingsPage();
        auto* scroll = s.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const std::vector<std::vector<QWidget*>> sections = {
            {s.EditURL, s.EditServiceApiKey, s.ButtonShowServiceApiKey, s.EditDbName, s.ButtonSaveDbConnection,
             s.ButtonDeleteDbConnection},
            {s.ComboBoxAnbieter, s.EditApiKey, s.ButtonShowApiKey, s.CheckBoxSaveKey, s.ComboBoxModel,
             s.ComboBoxEffort, s.CheckBoxAutoConfirm, s.CheckBoxFallbacks, s.CheckBoxMemory, s.LabelSetupFooter},
            {s.ButtonDictateSetup, s.LabelMicStatus},
        };
        for (int section = 0; section < 3; ++section) {
            ShowAt(w, size, TPage::pgEinstellungen);
            s.ShowSetupSection(section);
            QApplication::processEvents();
            for (QWidget* control : sections[section]) {
                // Scrolled to, the whole control stands inside the visible part of the page.
                scroll->ensureWidgetVisible(control, 0, 0);
                QApplication::processEvents();
                const QRect r = RectIn(control, scroll->viewport());
                EXPECT_TRUE(scroll->viewport()->rect().contains(r))
                    << control->metaObject()->className() << " " << control->objectName().toStdString() << " at "
                    << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                    << scroll->viewport()->width() << "x" << scroll->viewport()->height();
            }
            if (section != 1) continue;
            SaveArtefact(w, "einstellungen-ki-" + SizeName(size));
            // A switch's description is never cut: it takes the lines it needs at the switch's width.
            for (TKyCheckBox* check : {s.CheckBoxAutoConfirm, s.CheckBoxMemory}) {
                QFont small = check->font();
                small.setPixelSize(PointsToPixels(std::max(7.0, FontPoints(check->font()) - 1)));
                const QRect text = QFontMetrics(small).boundingRect(QRect(0, 0, check->width() - 30, 1 << 20),
                                                                    Qt::TextWordWrap, check->Description());
                EXPECT_LE(25 + text.height(), check->height()) << check->Caption().toStdString();
            }
        }
        // Nothing scrolls sideways or is cut at the right: every control was reached by scrolling down alone.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    }
}

TEST(PageLayout, SelectingAnArchiveRowKeepsTheListWidthAndTheToolbarWhole) {
    for (const QSize& size : kSizes) {
        SCOPED_TRACE(SizeName(size));
        TWindowRig rig;
        SeedArchive(rig);
        rig.OpenActive();
        TFormAssistantMain2& w = *rig.Window;
        TArchivePage& page = w.ArchivePage();
        ShowAt(w, size, TPage::pgArchiv);
        ASSERT_TRUE(WaitArchiveListed(page, 20000));
        QApplication::processEvents();
        const int before = page.PanelArchivList->width();
        if (size.width() >= 1240) {
            EXPECT_EQ(before, 380);
        }
        EXPECT_GE(before, 240);
        page.ListBoxArchiv->setCurrentRow(0);
        QApplication::processEvents();
        ASSERT_TRUE(page.PanelArchivToolbar->isVisible());
        EXPECT_EQ(page.PanelArchivList->width(), before);
        // Every button at the width its caption needs, inside the toolbar, none over another or the time.
        std::vector<QRect> placed{RectIn(page.LabelArchivZeit, page.PanelArchivToolbar)};
        EXPECT_GE(page.LabelArchivZeit->width(),
                  page.LabelArchivZeit->fontMetrics().horizontalAdvance(page.LabelArchivZeit->text()));
        for (TKyButton* b : {page.ButtonArchivLoeschen, page.ButtonArchivUebernehmen, page.ButtonArchivWiederholen}) {
            const QRect r = RectIn(b, page.PanelArchivToolbar);
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->Caption().toStdString();
            EXPECT_TRUE(page.PanelArchivToolbar->rect().contains(r)) << b->Caption().toStdString();
            for (const QRect& other : placed) EXPECT_FALSE(r.intersects(other)) << b->Caption().toStdString();
            placed.push_back(r);
        }
        // In the usual window the time and the buttons share the 60 px bar.
        if (size.width() >= 1240) {
            EXPECT_EQ(page.PanelArchivToolbar->height(), 60);
        }
        SaveArtefact(w, "archiv-" + SizeName(size));
    }
}

TEST(PageLayout, AnArchiveRowsDatabaseChipNeverCoversTheDate) {
    TWindowRig rig;
    SeedArchive(rig);
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    TArchivePage& page = w.ArchivePage();
    ShowAt(w, QSize(960, 640), TPage::pgArchiv);
    ASSERT_TRUE(WaitArchiveListed(page, 20000));
    page.SetListWidth(240);
    QApplication::processEvents();
    // The chip's ground (#F3F5FA) never reaches into the date at the row's top left.
    const QImage rows = page.ListBoxArchiv->viewport()->grab().toImage();
    const QRect row = page.ListBoxArchiv->visualItemRect(page.ListBoxArchiv->item(1));
    const QFont small = UIFont(9, false);
    const int dateWidth = QFontMetrics(small).horizontalAdvance(QStringLiteral("02.12.2026 · 09:15"));
    const QRect date(row.left() + 20, row.top() + 12 - 3, dateWidth, 23);
    int chipPixels = 0;
    for (int y = date.top(); y <= date.bottom(); ++y)
        for (int x = date.left(); x <= date.right() && x < rows.width(); ++x)
            if (rows.pixelColor(x, y) == kClSurface) ++chipPixels;
    EXPECT_EQ(chipPixels, 0);
    // The chip is still there, its name shortened.
    int chipAfterDate = 0;
    for (int x = date.right() + 1; x < row.right(); ++x)
        if (rows.pixelColor(x, row.top() + 14) == kClSurface) ++chipAfterDate;
    EXPECT_GT(chipAfterDate, 40);
}

TEST(PageLayout, ArchiveChipWidths) {
    const struct {
        int name, inner, date, width;
    } cases[] = {
        {100, 340, 100, 134},  // room enough: the name's width and the chip's padding
        {200, 340, 100, 232},  // narrower than the name: up to 8 px from the date
        {200, 160, 100, 0},    // not even a few letters beside the date: no chip
        {-1, 340, 100, 0},     // no database: no chip
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveChipWidth(c.name, c.inner, c.date), c.width) << c.name << " " << c.inner;
}

TEST(PageLayout, TheLoginCardsCountLineStaysOneLine) {
    for (const QSize& size : kSizes) {
        SCOPED_TRACE(SizeName(size));
        TWindowRig rig;
        rig.OpenActive();
        TFormAssistantMain2& w = *rig.Window;
        ShowAt(w, size, TPage::pgChat);
        QLabel* count = w.LoginCard().LabelLoginDbCount;
        ASSERT_EQ(count->text(), QStringLiteral("Keine gespeicherte Verbindung - siehe Einstellungen > Datenbank"));
        EXPECT_EQ(count->font().family(), QStringLiteral("Albert Sans"));
        EXPECT_EQ(count->font().pixelSize(), 12);
        EXPECT_EQ(count->width(), 398);
        EXPECT_LE(count->fontMetrics().horizontalAdvance(count->text()), count->width());
        EXPECT_LT(count->height(), 2 * count->fontMetrics().lineSpacing());
        SaveArtefact(w, "anmeldung-" + SizeName(size));
    }
}

TEST(PageLayout, BeforeTheLoginTheWissenPaneInvitesNothingItCannotDo) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    ShowAt(w, QSize(1240, 840), TPage::pgWissen);
    TWissenPage& page = w.Wissen();
    EXPECT_EQ(page.LabelSubtitleWissen->text(), QStringLiteral("Erst nach der Anmeldung an einer Datenbank verfügbar"));
    EXPECT_FALSE(page.ButtonGelerntesNeu->isEnabled());
    ASSERT_TRUE(page.EmptyWissen->isVisible());
    for (const QString& text : {page.EmptyWissen->Title(), page.EmptyWissen->Subtitle()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("wählen"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("anlegen"))) << text.toStdString();
    }
    EXPECT_EQ(page.EmptyWissen->Title(), QStringLiteral("Nicht angemeldet"));
    // Signed in, the pane invites the choice again.
    rig.Login();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    EXPECT_EQ(page.EmptyWissen->Title(), QStringLiteral("Datei links wählen"));
    EXPECT_EQ(page.EmptyWissen->Subtitle(), QStringLiteral("oder eine neue Datei anlegen"));
}

TEST(PageLayout, TheWheelScrollsTheSettingsPageWithoutChangingTheListsItPasses) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    TSettingsPage& s = w.SettingsPage();
    ShowAt(w, QSize(960, 640), TPage::pgEinstellungen);
    s.ShowSetupSection(1);
    QApplication::processEvents();
    auto* scroll = s.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    ASSERT_TRUE(scroll->viewport()->rect().contains(RectIn(s.ComboBoxEffort, scroll->viewport())));
    w.NavMain->setFocus();
    const QPoint at = s.ComboBoxEffort->rect().center();
    QWheelEvent wheel(at, s.ComboBoxEffort->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.ComboBoxEffort, &wheel);
    EXPECT_EQ(s.Effort(), "medium");
    EXPECT_FALSE(s.ComboBoxEffort->hasFocus());
    // Left to the page, which scrolls (a turn of the user's wheel goes on to the parents).
    EXPECT_FALSE(wheel.isAccepted());
    // Chosen first, the list takes the wheel as lists do.
    s.ComboBoxEffort->setFocus();
    QWheelEvent chosen(at, s.ComboBoxEffort->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.ComboBoxEffort, &chosen);
    EXPECT_EQ(s.Effort(), "high");
}

// The demonstration's question in a window brought down to the minimum: the
// answers go on a line of their own and keep their height there.
TEST(PageLayout, AtTheMinimumSizeTheConsentAnswersKeepTheirHeight) {
    fakes::TScopedEnv demo("QUARVEL_DEMO", "1");
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    QApplication::processEvents();
    for (const QSize& size : {QSize(960, 640), QSize(1240, 840), QSize(960, 640)}) {
        SCOPED_TRACE(SizeName(size));
        w.resize(size);
        QApplication::processEvents();
        QApplication::processEvents();
        TConfirmPanel& panel = w.ConfirmPanel();
        ASSERT_TRUE(panel.isVisible());
        for (TKyButton* b : {panel.ButtonConfirmAbort, panel.ButtonConfirmNo, panel.ButtonConfirmAll, panel.ButtonConfirmYes}) {
            EXPECT_EQ(b->height(), b->sizeHint().height()) << b->Caption().toStdString();
            EXPECT_TRUE(panel.rect().contains(RectIn(b, &panel))) << b->Caption().toStdString();
        }
        // What stands above the answers ends above them (scrolled there where it is longer).
        EXPECT_LE(RectIn(panel.ContentScroll(), &panel).bottom(), RectIn(panel.ButtonConfirmAbort, &panel).top());
        if (size.width() == 960) SaveArtefact(w, "rueckfrage-960x640");
    }
}

// At the smallest window a question leaves the transcript above it a few lines,
// also one with a long headline and many rows: then the question scrolls
// above its answers, which stay in reach.
TEST(PageLayout, AtTheMinimumSizeTheTranscriptKeepsAFewLinesAboveTheConsent) {
    fakes::TScopedEnv demo("QUARVEL_DEMO", "1");
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.resize(960, 640);
    QApplication::processEvents();
    TAssistantConfirmInfo many;
    many.Kind = "update";
    many.Title = "Objekt ändern";
    many.Headline = "Teilnehmer „Maximilian Mustermann-Oberfeldhausen“ im Kurs „Fachwirt für Gesundheits- und "
                    "Sozialwesen (IHK) berufsbegleitend, Frühjahr“ ändern";
    many.Subline = "Kurs 2026-FW-017 · Anmeldung vom 03.11.2026 · Zahlungsweise monatlich";
    for (int i = 1; i <= 24; ++i)
        many.Rows.push_back({"Feld " + std::to_string(i), "bisher " + std::to_string(i), "neu " + std::to_string(i), true});
    many.Scope = "Objekt ändern|Teilnehmer";
    struct TCase {
        const char* Name;
        std::function<void()> Ask;
    } cases[] = {
        {"demo", [] {}},
        {"viele-zeilen", [&] { w.Driver().PresentConfirm(many, true); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Ask();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        TConfirmPanel& panel = w.ConfirmPanel();
        ASSERT_TRUE(panel.isVisible());
        const QWidget* transcript = w.ChatPage().TranscriptView()->viewport();
        const int line = w.ChatPage().TranscriptView()->fontMetrics().lineSpacing();
        EXPECT_GE(transcript->height(), 6 * line) << "nur " << transcript->height() << " Pixel Verlauf";
        for (TKyButton* b : {panel.ButtonConfirmAbort, panel.ButtonConfirmNo, panel.ButtonConfirmAll, panel.ButtonConfirmYes}) {
            EXPECT_TRUE(b->isVisible()) << b->Caption().toStdString();
            EXPECT_TRUE(panel.rect().contains(RectIn(b, &panel))) << b->Caption().toStdString();
        }
        // The rows' end is reached by scrolling the question.
        QScrollBar* bar = panel.ContentScroll()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        const QRect shown = RectIn(panel.ContentScroll()->viewport(), &panel);
        QScrollBar* rows = panel.RichViewConfirm->verticalScrollBar();
        rows->setValue(rows->maximum());
        EXPECT_LE(RectIn(panel.RichViewConfirm, &panel).bottom(), shown.bottom() + 1);
        SaveArtefact(w, std::string("rueckfrage-960x640-") + c.Name);
    }
}

// The label shows all of its text: on one line, or wrapped where it wraps.
bool ShownWhole(const QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    if (!label->wordWrap()) return metrics.horizontalAdvance(label->text()) <= label->width();
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
    return needed.width() <= label->width() && needed.height() <= label->height();
}

TEST(PageLayout, TheWissenSubtitleIsNeverCut) {
    fakes::TScopedEnv demo("QUARVEL_DEMO", "1");
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    for (const QSize& size : kSizes) {
        SCOPED_TRACE(SizeName(size));
        ShowAt(w, size, TPage::pgWissen);
        QLabel* subtitle = w.Wissen().LabelSubtitleWissen;
        ASSERT_TRUE(subtitle->text().endsWith(QStringLiteral("· 3 Dateien")));
        EXPECT_TRUE(ShownWhole(subtitle));
        QWidget* bar = w.Wissen().findChild<QWidget*>(QStringLiteral("PanelWissenHeader"));
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->rect().contains(RectIn(subtitle, bar)));
        // A database with a long name: the line goes on below, inside the window.
        subtitle->setText(QStringLiteral("Was sich der Quarvel für „Berufsbildungszentrum Nordhessen Weiterbildung“ "
                                         "gemerkt hat · 3 Dateien"));
        QApplication::processEvents();
        EXPECT_TRUE(ShownWhole(subtitle));
        EXPECT_LE(RectIn(subtitle, &w).right(), w.width() - 1);
        EXPECT_LE(RectIn(w.Wissen().ButtonGelerntesAktualisieren, &w).right(), w.width() - 1);
        w.Wissen().RefreshMemoryFiles();
    }
}

// A settings section scrolls only when it does not fit, and only as far as its
// last control: at 1240×840 every section fits, at 960×640 the longest stops
// with its last control above the bottom margin.
TEST(PageLayout, SettingsSectionsScrollOnlyWhenLongerThanTheViewAndStopAtTheirEnd) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    TSettingsPage& s = w.SettingsPage();
    for (const QSize& size : {QSize(1240, 840), QSize(960, 640), QSize(1100, 760), QSize(1240, 840)}) {
        for (int section = 0; section < 3; ++section) {
            SCOPED_TRACE(SizeName(size) + " Abschnitt " + std::to_string(section));
            ShowAt(w, size, TPage::pgEinstellungen);
            s.ShowSetupSection(section);
            QApplication::processEvents();
            auto* scroll = s.findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            QWidget* detail = scroll->widget();
            scroll->verticalScrollBar()->setValue(0);
            QApplication::processEvents();
            // How far the section reaches: its lowest visible control and the column's bottom margin of 28 px.
            int reach = 0;
            for (QWidget* child : detail->findChildren<QWidget*>())
                if (child->isVisible()) reach = std::max(reach, RectIn(child, detail).bottom() + 1);
            reach += 28;
            const int view = scroll->viewport()->height();
            QScrollBar* bar = scroll->verticalScrollBar();
            if (reach <= view) {
                EXPECT_EQ(bar->maximum(), 0) << reach << " in " << view;
                EXPECT_FALSE(bar->isVisible());
            } else {
                EXPECT_NEAR(bar->maximum(), reach - view, 1) << reach << " in " << view;
            }
            if (size == QSize(1240, 840)) {
                EXPECT_EQ(bar->maximum(), 0) << reach << " in " << view;
            }
            // The wheel stops at the end too.
            for (int turn = 0; turn < 10; ++turn) {
                const QPoint at = scroll->viewport()->rect().center();
                QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(scroll->viewport(), &wheel);
            }
            QApplication::processEvents();
            EXPECT_NEAR(RectIn(detail, scroll->viewport()).top(), std::min(0, view - reach), 1)
                << detail->height() << " " << detail->sizeHint().height() << " " << detail->minimumSizeHint().height()
                << " hfw " << detail->heightForWidth(scroll->viewport()->width()) << " " << reach << " in " << view;
        }
    }
}
