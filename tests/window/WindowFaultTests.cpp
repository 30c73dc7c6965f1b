// What a new user met first in the real window, each held by a test that the
// earlier window failed.
#include <QApplication>
#include <QFontMetricsF>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/KyIcon.h"
#include "ui/KyRichView.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// One saved connection to the fake worker, with the user name of the last login.
void SaveConnection(TWindowRig& rig, const std::string& lastUser) {
    std::filesystem::create_directories(rig.SettingsDir());
    WriteTextFileAtomic(rig.SettingsDir() / "services.ini",
                        "[Service1]\r\nName=Schulung\r\nURL=" + rig.Worker.BaseUrl() + "\r\nApiKey=\r\nLastUser=" +
                            lastUser + "\r\n",
                        false);
}

// The colour a kit control paints around its rounded shape.
QColor CornerOf(QWidget* control) { return control->grab().toImage().pixelColor(0, 0); }

}  // namespace

TEST(WindowFaults, TheLoginErrorBoxGrowsWithItsText) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Window->ShowPage(TPage::pgChat);
    rig.Login("falsch", false);
    TLoginCard& card = rig.Window->LoginCard();
    ASSERT_TRUE(card.CardLoginError->isVisible());
    QApplication::processEvents();
    QLabel* label = card.LabelLoginError;
    // Three lines at least: the fixed first line, the worker's reason, wrapped.
    const int needed = label->heightForWidth(label->width());
    EXPECT_GE(needed, 3 * label->fontMetrics().lineSpacing());
    EXPECT_GE(label->height(), needed);
    EXPECT_TRUE(card.CardLoginError->rect().contains(label->geometry())) << label->geometry().bottom();
    EXPECT_TRUE(card.rect().contains(card.CardLoginError->geometry()));
    EXPECT_TRUE(card.LabelLoginErrorGlyph->isVisible());
    EXPECT_EQ(card.LabelLoginErrorGlyph->Glyph(), 0xE7BA);
}

TEST(WindowFaults, AfterAFailedLoginThePasswordFieldHasTheFocus) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Window->ShowPage(TPage::pgChat);
    rig.Login("falsch", false);
    ASSERT_FALSE(rig.Window->Host().Connected());
    EXPECT_EQ(QApplication::focusWidget(), rig.Window->LoginCard().EditPasswort);
    // Typing the right one and Enter signs in.
    QLineEdit* password = rig.Window->LoginCard().EditPasswort;
    password->selectAll();
    rig.Model.QueueJson(TextAnswer("Guten Tag!"));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(fakes::TFakeWorker::kPassword));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    rig.WaitIdle();
    EXPECT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
}

TEST(WindowFaults, AtStartTheFocusIsWhereTheFirstTypingBelongs) {
    {
        // A saved connection and a known user: the password, and Enter signs in.
        TWindowRig rig;
        SaveConnection(rig, "ANNA");
        WriteTextFileAtomic(rig.SettingsDir() / "settings.ini",
                            "[Worker]\r\nURL=" + rig.Worker.BaseUrl() + "\r\nBenutzer=ANNA\r\n", false);
        rig.OpenActive();
        rig.Model.QueueJson(TextAnswer("Guten Tag!"));
        EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
        ASSERT_EQ(QApplication::focusWidget(), rig.Window->LoginCard().EditPasswort);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(fakes::TFakeWorker::kPassword));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        rig.WaitIdle();
        EXPECT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    }
    {
        // A saved connection without a user name: the user name.
        TWindowRig rig;
        SaveConnection(rig, "");
        rig.OpenActive();
        EXPECT_EQ(QApplication::focusWidget(), rig.Window->LoginCard().EditBenutzer);
    }
    {
        // The first start shows the settings page: the worker address.
        TWindowRig rig;
        rig.OpenActive();
        EXPECT_EQ(rig.Window->ActivePage(), TPage::pgEinstellungen);
        EXPECT_EQ(QApplication::focusWidget(), rig.Window->SettingsPage().EditURL);
    }
}

TEST(WindowFaults, KitControlsOnAPageTakeThePagesGroundNotTheWindowsGrey) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgLog);
    EXPECT_EQ(CornerOf(w.LogPage().LogChips[1]), kClWhite);
    EXPECT_EQ(CornerOf(w.LogPage().ButtonLogOrdner), kClWhite);
    EXPECT_EQ(CornerOf(w.LogPage().ButtonLogCopy), kClSurface);  // on the info bar
    w.ShowPage(TPage::pgChat);
    EXPECT_EQ(CornerOf(w.ChatPage().ButtonNewChat), kClWhite);
    EXPECT_EQ(CornerOf(&w.LoginCard()), kClSurface);  // the login card lies on the grey host
    w.ShowPage(TPage::pgEinstellungen);
    w.SettingsPage().ShowSetupSection(1);
    EXPECT_EQ(CornerOf(w.SettingsPage().NavSetup), kClWhite);
    // And in the window's own picture, beside the chip.
    w.ShowPage(TPage::pgLog);
    QWidget* chip = w.LogPage().LogChips[2];
    const QImage picture = w.grab().toImage();
    const QPoint corner = chip->mapTo(&w, QPoint(0, 0));
    EXPECT_EQ(picture.pixelColor(corner), kClWhite);
}

TEST(WindowFaults, PagesHaveTheirHeadersLinesBarsAndGlyphs) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    // Every page's header is 64 px high, its last row the 1 px line.
    const std::pair<TPage, const char*> headers[] = {{TPage::pgChat, "PanelChatHeader"},
                                                     {TPage::pgLog, "PanelLogHeader"},
                                                     {TPage::pgEinstellungen, "PanelSetupHeader"},
                                                     {TPage::pgArchiv, "PanelArchivHeader"}};
    for (const auto& [page, name] : headers) {
        SCOPED_TRACE(name);
        w.ShowPage(page);
        auto* header = w.findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->height(), 63);
        const QImage picture = w.grab().toImage();
        const QPoint below = header->mapTo(&w, QPoint(header->width() / 2, 63));
        EXPECT_EQ(picture.pixelColor(below), kClBorderLight);
    }
    // The log page's info bar is grey.
    w.ShowPage(TPage::pgLog);
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("PanelLogInfo"))->palette().color(QPalette::Window), kClSurface);
    // A framed edit shows its focus.
    w.ShowPage(TPage::pgEinstellungen);
    w.SettingsPage().EditDbName->setFocus();
    auto* frame = qobject_cast<TKyCard*>(w.SettingsPage().EditDbName->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->BorderColor(), kClAccent);
    w.SettingsPage().EditURL->setFocus();
    EXPECT_EQ(frame->BorderColor(), kClBorderLight);
    // The consent panel names its kind with a glyph and a bold label.
    rig.Login();
    TAssistantConfirmInfo info;
    info.Kind = "delete";
    info.Title = "Objekt löschen";
    info.Headline = "Kurs 1";
    w.TurnView().ShowConfirmPanel(info, false);
    EXPECT_EQ(w.ConfirmPanel().LabelConfirmGlyph->Glyph(), 0xE74D);
    EXPECT_TRUE(w.ConfirmPanel().LabelConfirmKind->font().bold());
    w.TurnView().HideConfirmPanel();
}

TEST(WindowFaults, CtrlSSavesTheWissenFileFromAnywhereOnThePage) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgWissen);
    rig.Ui.InputAnswers = {"persoenlich/notiz.md"};
    w.Wissen().ButtonGelerntesNeuClick();
    ASSERT_EQ(w.Wissen().MemoryFile(), "/memories/persoenlich/notiz.md");
    QTest::keyClicks(w.Wissen().MemoGelerntes, QStringLiteral("Excel"));
    ASSERT_TRUE(w.Wissen().MemoryDirty());
    w.NavMain->setFocus();  // the focus is in the sidebar now
    QTest::keyClick(w.NavMain, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w.Wissen().MemoryDirty());
    EXPECT_EQ(w.ActivePage(), TPage::pgWissen);
}

TEST(WindowFaults, ALoginRemembersItsUserInTheSavedConnection) {
    TWindowRig rig;
    SaveConnection(rig, "");
    rig.Open();
    TLoginCard& card = rig.Window->LoginCard();
    card.ComboBoxService->setCurrentIndex(1);
    emit card.ComboBoxService->activated(1);
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    const TIniFile ini = TIniFile::Parse(ReadTextFile(rig.SettingsDir() / "services.ini"));
    // The name as the login card holds it: in capitals.
    EXPECT_EQ(ini.ReadString("Service1", "LastUser", ""), "ANNA");
    EXPECT_EQ(ini.ReadString("Service1", "Name", ""), "Schulung");
}

TEST(WindowFaults, ThePasswordIsEmptiedOnceTheLoginSucceeded) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    EXPECT_EQ(rig.Window->LoginCard().EditPasswort->text(), QString());
    rig.Window->ConnectionCardDisconnect();
    EXPECT_FALSE(rig.Window->Host().Connected());
    EXPECT_EQ(rig.Window->LoginCard().EditPasswort->text(), QString());
}

TEST(WindowFaults, TabInTheComposerMovesOnInsteadOfTyping) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TComposer& composer = rig.Window->Composer();
    composer.MemoCommand->setFocus();
    QTest::keyClicks(composer.MemoCommand, QStringLiteral("Hallo"));
    QTest::keyClick(composer.MemoCommand, Qt::Key_Tab);
    EXPECT_EQ(composer.MemoCommand->toPlainText(), QStringLiteral("Hallo"));
    EXPECT_NE(QApplication::focusWidget(), composer.MemoCommand);
}

TEST(WindowFaults, QtsOwnDialogsSpeakGerman) {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    // The file dialog's date column names its months in German too.
    EXPECT_EQ(QLocale().monthName(3), QStringLiteral("März"));
}

// The first change of the step (the demonstration's "ZeitBis 17:15 → 17:45")
// shows whole under the table's header, with one row and with many.
TEST(WindowFaults, AtTheMinimumSizeTheConsentTableStartsAtItsHeaderAndTheChatKeepsRoom) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    w.resize(960, 640);
    QApplication::processEvents();
    for (int rows : {1, 14}) {
        SCOPED_TRACE(rows);
        TAssistantConfirmInfo info;
        info.Kind = "update";
        info.Title = "Objekt ändern";
        info.Headline = "Termin „Elternabend BvB“ ändern";
        info.Subline = "18.9.26 – 18.9.26 · Mo Di Mi Do Fr Sa So · 17:00–17:15";
        info.Rows.push_back(TAssistantConfirmRow{"ZeitBis", "17:15", "17:45", true});
        for (int i = 1; i < rows; ++i)
            info.Rows.push_back(TAssistantConfirmRow{"Feld " + std::to_string(i), "alt", "neu", true});
        w.TurnView().ShowConfirmPanel(info, true);
        QApplication::processEvents();
        TConfirmPanel& panel = w.ConfirmPanel();
        QTextDocument* document = panel.RichViewConfirm->document();
        QTextTable* table = nullptr;
        for (QTextFrame* frame : document->rootFrame()->childFrames())
            if (!table) table = qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        const QTextBlock newValue = table->cellAt(1, 2).firstCursorPosition().block();
        ASSERT_EQ(newValue.text(), QStringLiteral("17:45"));
        const QRectF cell = document->documentLayout()->blockBoundingRect(newValue);
        EXPECT_EQ(panel.RichViewConfirm->verticalScrollBar()->value(), 0);
        EXPECT_LE(cell.bottom(), panel.RichViewConfirm->viewport()->height());
        EXPECT_GE(panel.RichViewConfirm->height(), 64);
        // The header and the first change take their room first; the chat
        // above still shows its last message with its name line (at this
        // width the answers take a line of their own below the table).
        EXPECT_GE(w.ChatPage().TranscriptView()->height(), 64);
        // The answers below the table are not pushed out of the panel.
        EXPECT_TRUE(panel.rect().contains(QRect(panel.ButtonConfirmYes->mapTo(&panel, QPoint(0, 0)),
                                                panel.ButtonConfirmYes->size())));
        w.TurnView().HideConfirmPanel();
    }
}

namespace {

// A question about one changed field of an appointment.
TAssistantConfirmInfo OneChangeQuestion() {
    TAssistantConfirmInfo info;
    info.Kind = "update";
    info.Title = "Objekt ändern";
    info.Headline = "Termin";
    info.Rows.push_back(TAssistantConfirmRow{"ZeitBis", "17:15", "17:45", true});
    return info;
}

}  // namespace

TEST(WindowFaults, TheConsentButtonsKeepTheirCaptionsAndTheKeyHintGivesWay) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    const TAssistantConfirmInfo info = OneChangeQuestion();
    w.TurnView().ShowConfirmPanel(info, true);
    TConfirmPanel& panel = w.ConfirmPanel();
    for (int width : {960, 1240, 1700}) {
        SCOPED_TRACE(width);
        w.resize(width, 800);
        QApplication::processEvents();
        for (TKyButton* b : {panel.ButtonConfirmAbort, panel.ButtonConfirmNo, panel.ButtonConfirmAll, panel.ButtonConfirmYes})
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->Caption().toStdString();
        std::vector<QRect> shown;
        for (QWidget* c : std::initializer_list<QWidget*>{panel.LabelConfirmQuestion, panel.ButtonConfirmAbort,
                                                         panel.LabelConfirmKeys, panel.ButtonConfirmNo,
                                                         panel.ButtonConfirmAll, panel.ButtonConfirmYes}) {
            if (!c->isVisible()) continue;
            const QRect r(c->mapTo(&panel, QPoint(0, 0)), c->size());
            EXPECT_TRUE(panel.rect().contains(r)) << c->metaObject()->className();
            for (const QRect& other : shown) EXPECT_FALSE(r.intersects(other)) << c->metaObject()->className();
            shown.push_back(r);
        }
    }
    EXPECT_TRUE(panel.LabelConfirmKeys->isVisible()) << "a wide window has room for the key hint";
    w.TurnView().HideConfirmPanel();
}

// A batch's question at every width from the smallest window up: whatever
// line the answers take, the hint "Enter = Ja · Esc = Nein" stays in sight,
// whole, and clear of every button.
TEST(WindowFaults, ABatchConsentKeepsItsKeyHintReadableAtEveryWidth) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    const TAssistantConfirmInfo info = OneChangeQuestion();
    w.resize(960, 640);
    QApplication::processEvents();
    w.TurnView().ShowConfirmPanel(info, true);
    TConfirmPanel& panel = w.ConfirmPanel();
    for (QSize size : {QSize(960, 640), QSize(1040, 700), QSize(1120, 760), QSize(1240, 840), QSize(1400, 840),
                       QSize(1700, 900), QSize(960, 640)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        w.resize(size);
        QApplication::processEvents();
        QApplication::processEvents();
        QLabel* hint = panel.LabelConfirmKeys;
        ASSERT_EQ(hint->text(), QStringLiteral("Enter = Ja · Esc = Nein"));
        EXPECT_TRUE(hint->isVisible());
        const QRect r(hint->mapTo(&panel, QPoint(0, 0)), hint->size());
        EXPECT_TRUE(panel.rect().contains(r));
        EXPECT_GE(hint->width(), hint->sizeHint().width());
        for (QWidget* c : std::initializer_list<QWidget*>{panel.LabelConfirmQuestion, panel.ButtonConfirmAbort,
                                                         panel.ButtonConfirmNo, panel.ButtonConfirmAll,
                                                         panel.ButtonConfirmYes}) {
            ASSERT_TRUE(c->isVisible());
            EXPECT_FALSE(r.intersects(QRect(c->mapTo(&panel, QPoint(0, 0)), c->size()))) << c->metaObject()->className();
        }
        if (size == QSize(960, 640)) {
            QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
            w.grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/rueckfrage-stapel-960x640.png"));
        }
    }
    w.TurnView().HideConfirmPanel();
}

TEST(WindowFaults, TheChatHeaderCentresItsTitleAndKeepsTheButtonAtItsHeight) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgChat);
    QApplication::processEvents();
    TChatPage& page = w.ChatPage();
    QWidget* bar = w.findChild<QWidget*>(QStringLiteral("PanelChatHeader"));
    ASSERT_NE(bar, nullptr);
    auto middleOf = [bar](QWidget* child) { return child->mapTo(bar, child->rect().center()).y(); };
    EXPECT_EQ(page.ButtonNewChat->height(), 36);
    EXPECT_NEAR(middleOf(page.ButtonNewChat), bar->height() / 2, 1);
    // Alone without a connection, the title stands in the middle, not at the top.
    EXPECT_FALSE(page.LabelSubtitleChat->isVisible());
    EXPECT_NEAR(middleOf(page.LabelTitleChat), bar->height() / 2, 2);
    rig.Login();
    QApplication::processEvents();
    ASSERT_TRUE(page.LabelSubtitleChat->isVisible());
    const QRect title(page.LabelTitleChat->mapTo(bar, QPoint(0, 0)), page.LabelTitleChat->size());
    const QRect subtitle(page.LabelSubtitleChat->mapTo(bar, QPoint(0, 0)), page.LabelSubtitleChat->size());
    EXPECT_GE(title.top(), 4);
    EXPECT_LE(subtitle.bottom(), bar->height() - 4);
    EXPECT_GE(title.height(), page.LabelTitleChat->sizeHint().height());
    EXPECT_EQ(page.ButtonNewChat->height(), 36);
}

TEST(WindowFaults, AfterTheFirstConnectionIsSavedTheLoginAsksForTheUserName) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_EQ(w.ActivePage(), TPage::pgEinstellungen);
    w.SettingsPage().EditURL->setText(QString::fromStdString(rig.Worker.BaseUrl()));
    w.SettingsPage().ButtonSaveDbConnection->Click();
    w.NavMain->setFocus();
    QTest::keyClick(w.NavMain, Qt::Key_Down);
    ASSERT_EQ(w.ActivePage(), TPage::pgChat);
    EXPECT_EQ(QApplication::focusWidget(), w.LoginCard().EditBenutzer);
    // With a user name there, the password.
    w.LoginCard().EditBenutzer->setText(QStringLiteral("ANNA"));
    w.ShowPage(TPage::pgLog);
    w.ShowPage(TPage::pgChat);
    EXPECT_EQ(QApplication::focusWidget(), w.LoginCard().EditPasswort);
}

TEST(WindowFaults, DropDownListsAreDrawnLikeTheKitsFields) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgChat);
    QComboBox* list = w.LoginCard().ComboBoxService;
    QApplication::processEvents();
    auto probe = [&](QPoint at) { return w.grab().toImage().pixelColor(list->mapTo(&w, at)); };
    const int mid = list->width() / 2;
    EXPECT_EQ(probe(QPoint(0, 0)), kClWhite);  // the card's white around the rounded corner
    EXPECT_EQ(probe(QPoint(mid, 0)), kClBorder);
    EXPECT_EQ(probe(QPoint(mid, 3)), kClWhite);
    EXPECT_EQ(probe(QPoint(mid, list->height() - 1)), kClBorder);
    list->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(probe(QPoint(mid, 0)), kClAccent);
    // The same on the settings and archive pages.
    w.ShowPage(TPage::pgEinstellungen);
    w.SettingsPage().ShowSetupSection(1);
    QApplication::processEvents();
    QComboBox* model = w.SettingsPage().ComboBoxModel;
    EXPECT_EQ(w.grab().toImage().pixelColor(model->mapTo(&w, QPoint(model->width() / 2, 0))), kClBorder);
}

TEST(WindowFaults, EveryLogLineHasItsRuleBelow) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgLog);
    w.LogPage().ButtonLogLeeren->Click();
    w.AppendLog("Verbunden mit der Datenbank");
    w.AppendLog("Anfrage an den KI-Anbieter");
    w.AppendLog("Claude: Erledigt.\n\n| Feld | Wert |");  // one entry over three lines
    QApplication::processEvents();
    TLogLinesView* view = w.LogPage().RichViewLog;
    const QImage picture = view->viewport()->grab().toImage();
    // Down the middle of the view: one light rule below each line, no other.
    std::vector<int> ruleRows;
    bool inRule = false;
    for (int y = 0; y < picture.height(); ++y) {
        const bool rule = picture.pixelColor(picture.width() / 2, y) == kClBorderLight;
        if (rule && !inRule) ruleRows.push_back(y);
        inRule = rule;
    }
    ASSERT_EQ(ruleRows.size(), 3u);
    // Where text is drawn: the rows and the leftmost column of ink, rules left aside.
    auto ink = [&](QColor c) { return c != kClBorderLight && c.lightness() < 200; };
    auto leftmostInk = [&](int y) {
        for (int x = 0; x < picture.width(); ++x)
            if (ink(picture.pixelColor(x, y))) return x;
        return -1;
    };
    // The rule stands 4 px or more below its line's text, clear of the next line's text.
    for (std::size_t i = 0; i < ruleRows.size(); ++i) {
        int lastInk = -1, nextInk = -1;
        for (int y = ruleRows[i] - 1; y >= 0 && lastInk < 0; --y)
            if (leftmostInk(y) >= 0) lastInk = y;
        for (int y = ruleRows[i] + 1; y < picture.height() && nextInk < 0; ++y)
            if (leftmostInk(y) >= 0) nextInk = y;
        EXPECT_GE(ruleRows[i] - lastInk, 4) << i;
        if (nextInk >= 0) {
            EXPECT_GE(nextInk - ruleRows[i], 4) << i;
        }
    }
    // The entry with line breaks is one box over three lines (the middle one
    // empty); its further lines start where its text starts, not under the time.
    std::vector<std::pair<int, int>> rows;  // first row and leftmost ink of each run of ink rows
    for (int y = ruleRows[1] + 1; y < ruleRows[2]; ++y) {
        const int x = leftmostInk(y);
        if (x < 0) continue;
        if (rows.empty() || leftmostInk(y - 1) < 0) rows.push_back({y, x});
        else rows.back().second = std::min(rows.back().second, x);
    }
    ASSERT_EQ(rows.size(), 2u);
    const qreal lineHeight = QFontMetricsF(w.LogView().TimeStyle().font()).height();
    EXPECT_GT(rows[1].first - rows[0].first, 1.5 * lineHeight);
    const qreal textStart = QFontMetricsF(w.LogView().TimeStyle().font()).horizontalAdvance(QStringLiteral("00:00:00   "));
    EXPECT_LE(rows[0].second, 6);
    EXPECT_NEAR(rows[1].second - rows[0].second, textStart, 3.0);
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    w.grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/protokoll.png"));
}

TEST(WindowFaults, TheLoginCardSpacesItsRowsAsDrawn) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgChat);
    QApplication::processEvents();
    TLoginCard& card = w.LoginCard();
    auto top = [&](QWidget* c) { return c->mapTo(&card, QPoint(0, 0)).y(); };
    auto bottom = [&](QWidget* c) { return top(c) + c->height(); };
    QWidget* userFrame = card.EditBenutzer->parentWidget();
    EXPECT_EQ(top(card.ImageLoginLogo), 36);
    // Fields, button and the list stand where the card draws them, give or take a font's line.
    EXPECT_NEAR(top(card.ComboBoxService), 202, 8);
    EXPECT_EQ(top(card.ButtonConnect) - bottom(userFrame), 20);
    EXPECT_GE(top(card.LabelLoginDbCount), bottom(card.ComboBoxService));
    // Room for the field labels between the count line and the fields, no more.
    EXPECT_GE(top(userFrame) - bottom(card.LabelLoginDbCount), 30);
    EXPECT_LE(top(userFrame) - bottom(card.LabelLoginDbCount), 40);
    EXPECT_EQ(card.EditPasswort->parentWidget()->mapTo(&card, QPoint(0, 0)).x() - (userFrame->x() + userFrame->width()), 18);
    // The count line without a saved connection is whole inside the card.
    QLabel* count = card.LabelLoginDbCount;
    ASSERT_EQ(count->text(), QStringLiteral("Keine gespeicherte Verbindung - siehe Einstellungen > Datenbank"));
    EXPECT_LE(count->x() + count->width(), card.width() - 36);
    EXPECT_GE(count->height(), count->heightForWidth(count->width()));
}

TEST(WindowFaults, TheWissenHeaderStandsLikeTheOtherPagesHeaders) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgWissen);
    QApplication::processEvents();
    TWissenPage& page = w.Wissen();
    QWidget* bar = w.findChild<QWidget*>(QStringLiteral("PanelWissenHeader"));
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(page.LabelSubtitleWissen->text().isEmpty());
    QLabel* title = nullptr;
    for (QLabel* l : bar->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Wissen")) title = l;
    ASSERT_NE(title, nullptr);
    // Title at the pages' left margin, centred in the bar, the subtitle beside it, the
    // buttons at the right margin.
    EXPECT_EQ(title->x(), 28);
    EXPECT_NEAR(title->geometry().center().y(), bar->height() / 2, 2);
    EXPECT_GT(page.LabelSubtitleWissen->x(), title->x() + title->width());
    EXPECT_NEAR(page.LabelSubtitleWissen->geometry().center().y(), bar->height() / 2, 2);
    EXPECT_EQ(page.ButtonGelerntesAktualisieren->x() + page.ButtonGelerntesAktualisieren->width(), bar->width() - 28);
}
