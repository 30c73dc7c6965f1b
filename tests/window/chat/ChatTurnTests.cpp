/*
 * Runs chat turns of TChatTurnDriver against a scripted model endpoint through a TTurnRig, which
 * records what the view shows, what the archive stores, which writes happen and what is logged.
 * Each test queues replies first, then starts a turn with rig.Run or Driver->Start, and checks the
 * records once the turn is idle. Confirmation answers queued in rig.Answers are used in order as
 * panels ask. The hooks OnRead, OnPanel and the client's OnToolCall let a test cancel or shut down
 * at a chosen moment of the turn.
 */
#include <QCoreApplication>
#include <QElapsedTimer>

#include "tests/window/TurnTestRig.h"

using namespace quarvel;
using namespace quarvel::testing;

TEST(ChatTurn, TextAnswerIsShownAndArchived) {
    TTurnRig rig;
    // The reply's text has blanks around it, and its usage reports 10 input, 5 output and 2
    // cache-read tokens.
    rig.Model.Endpoint.QueueJson(Json{{"content", Json::array({Json{{"type", "text"}, {"text", " Hallo Anna "}}})},
                                      {"stop_reason", "end_turn"},
                                      {"usage", Json{{"input_tokens", 10}, {"output_tokens", 5}, {"cache_read_input_tokens", 2}}}});
    // The blanks around the question are trimmed in the echo and the archive, as are those around
    // the answer.
    rig.Run("  Wer bin ich?  ");
    EXPECT_EQ(rig.View.Events, (std::vector<std::string>{"user Anna: Wer bin ich?", "assistant(0): Hallo Anna"}));
    EXPECT_EQ(rig.View.ComposerCleared, 1);
    ASSERT_EQ(rig.Archive.size(), 1u);
    EXPECT_EQ(rig.Archive[0].Frage, "Wer bin ich?");
    EXPECT_EQ(rig.Archive[0].Antwort, "Hallo Anna");
    EXPECT_EQ(rig.Archive[0].GespraechID, "ABCDEF");
    // TokenIn is 12: the 10 input tokens plus the 2 read from the cache.
    EXPECT_EQ(rig.Archive[0].TokenIn, 12);
    EXPECT_EQ(rig.Archive[0].TokenOut, 5);
    EXPECT_TRUE(rig.Archive[0].Fehler.empty());
    EXPECT_FALSE(rig.Driver->Busy());
}

TEST(ChatTurn, RefusesBlankTextAndASecondTurn) {
    TTurnRig rig;
    // A question of blanks only is refused before anything is sent.
    EXPECT_FALSE(rig.Driver->Start(" \t ", Json(), {}, false));
    rig.Model.Endpoint.Queue(fakes::TScriptedReply{200, TextAnswer("spät").dump(), "application/json", 300});
    ASSERT_TRUE(rig.Driver->Start("eins", Json(), {}, false));
    // While the first turn runs, a second Start is refused, and only one request ever reaches the
    // endpoint.
    EXPECT_FALSE(rig.Driver->Start("zwei", Json(), {}, false));
    ASSERT_TRUE(rig.Driver->WaitIdle(20000));
    EXPECT_EQ(rig.Model.Endpoint.RequestCount(), 1u);
}

TEST(ChatTurn, HiddenGreetingShowsNoBubbleAndIsNotArchived) {
    TTurnRig rig;
    rig.Model.Endpoint.QueueJson(TextAnswer("Guten Tag, Anna!"));
    // The greeting with the hidden flag shows only the answer, and its event carries 150 where
    // other answers carry 0.
    rig.Run(TChatTurnDriver::kGreeting, true);
    EXPECT_EQ(rig.View.Events, (std::vector<std::string>{"assistant(150): Guten Tag, Anna!"}));
    EXPECT_EQ(rig.View.ComposerCleared, 0);
    EXPECT_TRUE(rig.Archive.empty());
}

TEST(ChatTurn, ClientErrorBecomesAnErrorBubbleAndArchiveRow) {
    TTurnRig rig;
    rig.Model.Endpoint.Queue(fakes::TScriptedReply{400, ErrorBody("invalid_request_error", "kaputt")});
    rig.Run("Frage");
    ASSERT_EQ(rig.View.Events.size(), 2u);
    // The second event starts with the error prefix, which marks the error bubble.
    EXPECT_EQ(rig.View.Events[1].rfind("error: ", 0), 0u);
    ASSERT_EQ(rig.Archive.size(), 1u);
    EXPECT_FALSE(rig.Archive[0].Fehler.empty());
    EXPECT_TRUE(rig.Archive[0].Antwort.empty());
    EXPECT_EQ(rig.LogStartingWith("Fehler: ").size(), 1u);
}

TEST(ChatTurn, ConsentAnswersDecideTheWrites) {
    struct Case {
        const char* name;
        std::vector<TConfirmAnswer> answers;
        std::vector<std::string> writes;
        int panels;
        std::vector<TActionState> cards;
        int done, declined;
    };
    using A = TConfirmAnswer;
    using S = TActionState;
    // Each case gives the answers, the expected writes, the number of panels, each card's state,
    // and the done and declined counts.
    const Case cases[] = {
        {"Ja", {A::caYes, A::caYes}, {"K1", "K2"}, 2, {S::asDone, S::asDone}, 2, 0},
        {"Nein", {A::caNo, A::caNo}, {}, 2, {S::asDeclined, S::asDeclined}, 0, 2},
        {"Ja, nicht mehr fragen", {A::caYesAll}, {"K1", "K2"}, 1, {S::asDone, S::asDone}, 2, 0},
        {"Vorgang abbrechen", {A::caAbort}, {}, 1, {S::asDeclined}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTurnRig rig;
        rig.Answers.assign(c.answers.begin(), c.answers.end());
        rig.Model.Endpoint.QueueJson(TwoUpdates("K1", "K2"));
        rig.Model.Endpoint.QueueJson(TextAnswer("Erledigt."));
        rig.Run("Ändere beide Kurse");
        EXPECT_EQ(rig.Writes, c.writes);
        EXPECT_EQ(static_cast<int>(rig.View.Panels.size()), c.panels);
        ASSERT_EQ(rig.View.Cards.size(), c.cards.size());
        for (std::size_t i = 0; i < c.cards.size(); ++i) EXPECT_EQ(rig.View.Cards[i].State, c.cards[i]);
        EXPECT_EQ(rig.Driver->RunDone(), c.done);
        EXPECT_EQ(rig.Driver->RunDeclined(), c.declined);
        // The answer of the model holds two tool calls, so even the first question offers the batch buttons.
        EXPECT_TRUE(rig.View.Batches.front());
        // Werkzeuge lists a single update_object only in the Abort case, the only one with one
        // panel and no writes, where the second call is never reached.
        EXPECT_EQ(rig.Archive.at(0).Werkzeuge, c.panels == 1 && c.writes.empty() ? "update_object" : "update_object,update_object");
    }
}

TEST(ChatTurn, CardsAndLogOfDeclinedAbortedAndRememberedSteps) {
    {
        TTurnRig rig;
        rig.Answers = {TConfirmAnswer::caYesAll};
        rig.Model.Endpoint.QueueJson(TwoUpdates("K1", "K2"));
        rig.Model.Endpoint.QueueJson(TextAnswer("ok"));
        rig.Run("x");
        EXPECT_EQ(rig.View.Cards[0].Title, "Objekt geändert · K1");
        EXPECT_EQ(rig.View.Cards[0].Rows.size(), 1u);
        // YesAll logs once that it stops asking for this kind of action and object, then once for
        // the call that passed unasked.
        EXPECT_EQ(rig.LogStartingWith("In diesem Vorgang nicht mehr fragen: Objekt ändern|Kurs").size(), 1u);
        EXPECT_EQ(rig.LogStartingWith("Ohne Rückfrage bestätigt (in diesem Vorgang nicht mehr fragen): K2").size(), 1u);
    }
    {
        TTurnRig rig;
        rig.Answers = {TConfirmAnswer::caAbort};
        rig.Model.Endpoint.QueueJson(TwoUpdates("K1", "K2"));
        rig.Run("x");
        EXPECT_EQ(rig.View.Cards.at(0).Title, "Vorgang abgebrochen · K1");
        const auto aborted = rig.LogStartingWith("Vorgang in der Rückfrage abgebrochen: Objekt ändern");
        const auto declined = rig.LogStartingWith("Vom Benutzer abgelehnt: Objekt ändern");
        ASSERT_EQ(aborted.size(), 1u);
        ASSERT_EQ(declined.size(), 1u);
        EXPECT_EQ(rig.View.Events.back(), "assistant(0): " + std::string(TChatTurnDriver::kCancelAnswer));
        // The model learns that the whole process was cancelled, not that a tool failed.
        const Json results = rig.Model.Client.Messages()[2]["content"];
        EXPECT_EQ(results[0]["content"].get<std::string>().rfind("Der Anwender hat den gesamten Vorgang abgebrochen.", 0), 0u);
        // One request only: after the abort the model is not asked again.
        EXPECT_EQ(rig.Model.Endpoint.RequestCount(), 1u);
    }
    {
        TTurnRig rig;
        rig.Answers = {TConfirmAnswer::caYes};
        // An update whose input holds only a name fails; its card shows failed, and it counts as
        // neither done nor declined.
        rig.Model.Endpoint.QueueJson(Answer(Json::array({ToolUse("t1", "update_object", Json{{"name", "kaputt"}})}), "tool_use"));
        rig.Model.Endpoint.QueueJson(TextAnswer("Ging nicht."));
        rig.Run("x");
        ASSERT_EQ(rig.View.Cards.size(), 1u);
        EXPECT_EQ(rig.View.Cards[0].State, TActionState::asFailed);
        EXPECT_EQ(rig.View.Cards[0].Title, "Objekt ändern · kaputt");
        // A single tool call offers no batch buttons.
        EXPECT_FALSE(rig.View.Batches[0]);
        EXPECT_EQ(rig.Driver->RunDone() + rig.Driver->RunDeclined(), 0);
    }
}

TEST(ChatTurn, CancelDuringAToolStepEndsWithTheCountsSentence) {
    TTurnRig rig;
    rig.Answers = {TConfirmAnswer::caYes, TConfirmAnswer::caNo};
    // OnRead runs during the read step, after K1 was written and K2 declined, and cancels before
    // the third request.
    rig.OnRead = [&] {
        rig.Driver->CancelRun();
        rig.Driver->CancelRun();  // a second click changes nothing
    };
    rig.Model.Endpoint.QueueJson(TwoUpdates("K1", "K2"));
    rig.Model.Endpoint.QueueJson(Answer(Json::array({ToolUse("t3", "read")}), "tool_use"));
    rig.Model.Endpoint.QueueJson(TextAnswer("nie gesendet"));
    rig.Run("x");
    EXPECT_EQ(rig.LogStartingWith("Vorgang vom Anwender abgebrochen.").size(), 1u);
    // The counts at the cancel: K1 done and K2 declined.
    EXPECT_EQ(rig.View.Events.back(), "assistant(0): Der Vorgang wurde auf deinen Wunsch abgebrochen. "
                                      "Bis dahin ausgeführt: **1**, abgelehnt: **1**.");
    // Two requests went out; the third reply stays queued.
    EXPECT_EQ(rig.Model.Endpoint.RequestCount(), 2u);
    EXPECT_EQ(rig.Writes, (std::vector<std::string>{"K1"}));
}

TEST(ChatTurn, AbbrechenEndsATurnWhoseProviderHangs) {
    TTurnRig rig;
    rig.Model.Endpoint.Queue(fakes::TScriptedReply{200, TextAnswer("viel zu spät").dump(), "application/json", 0, true});
    ASSERT_TRUE(rig.Driver->Start("lange Frage", Json(), {}, false));
    QElapsedTimer t;
    t.start();
    while (rig.Model.Endpoint.RequestCount() == 0 && t.elapsed() < 10000) QCoreApplication::processEvents();
    rig.Driver->CancelRun();
    // If the cancel waited for the provider, the stalled reply is released so the rig can shut
    // down, and then the test fails.
    if (!rig.Driver->WaitIdle(20000)) {
        rig.Model.Endpoint.ReleaseStalled();
        rig.Driver->WaitIdle(20000);
        FAIL() << "Abbrechen waited for the provider";
    }
    const std::string cancelText = TChatTurnDriver::kCancelAnswer;
    EXPECT_EQ(rig.View.Events, (std::vector<std::string>{"user Anna: lange Frage", "assistant(0): " + cancelText}));
    ASSERT_EQ(rig.Archive.size(), 1u);
    EXPECT_EQ(rig.Archive[0].Antwort, cancelText);
    EXPECT_TRUE(rig.Archive[0].Fehler.empty());

    // The next turn goes out with a history the interface accepts.
    rig.Model.Endpoint.QueueJson(TextAnswer("Jetzt schnell."));
    rig.Run("noch einmal");
    EXPECT_EQ(rig.View.Events.back(), "assistant(0): Jetzt schnell.");
    // The history after the cancelled turn must pass ExpectAcceptableHistory.
    ExpectAcceptableHistory(rig.Model.Endpoint.Requests().back().BodyJson()["messages"]);
}

TEST(ChatTurn, ToolResultsAreLoggedCutAndMemoryIsRoutedIgnoringCase) {
    TTurnRig rig;
    // Two memory calls whose names differ in letter case; both are routed to memory, and neither
    // shows a card.
    rig.Model.Endpoint.QueueJson(Answer(Json::array({ToolUse("m1", "Memory", Json{{"command", "view"}}),
                                                     ToolUse("m2", "memory", Json{{"command", "create"}})}),
                                        "tool_use"));
    rig.Model.Endpoint.QueueJson(TextAnswer("fertig"));
    rig.Run("merk dir was");
    EXPECT_TRUE(rig.View.Cards.empty());
    // The result memory ok is 9 characters long and is logged under the tool name as the model
    // called it.
    EXPECT_EQ(rig.LogStartingWith("Ergebnis Memory (9 Zeichen): memory ok").size(), 1u);
    EXPECT_EQ(rig.View.Details.front(), "Werkzeug: Memory");
    // Memory is refreshed once for the turn, even though there were two calls.
    EXPECT_EQ(rig.MemoryRefreshes, 1);
}

TEST(ChatTurn, AttachmentNamesEndTheEchoAndTheArchivedQuestion) {
    TTurnRig rig;
    rig.Model.Endpoint.QueueJson(TextAnswer("Zwei Dateien."));
    const Json blocks = Json::array({Json{{"type", "text"}, {"text", "Angehängtes Bild: \"a.png\""}}});
    // Blocks and names are passed separately: the blocks join the sent content, while the names
    // appear only in the echo and the archive.
    ASSERT_TRUE(rig.Driver->Start("Was ist das?", blocks, {"a.png", "b.pdf"}, false));
    ASSERT_TRUE(rig.Driver->WaitIdle(20000));
    EXPECT_EQ(rig.View.Events.at(0), "user Anna: Was ist das?\r\n[Anhänge: a.png, b.pdf]");
    EXPECT_EQ(rig.Archive.at(0).Frage, "Was ist das?\r\n[Anhänge: a.png, b.pdf]");
    const Json sent = rig.Model.Endpoint.Requests().at(0).BodyJson()["messages"][0]["content"];
    // Two blocks are sent, the picture's text and the question, without the names line.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back()["text"], "Was ist das?");
}

TEST(ChatTurn, ShutdownAbortsTheRequestInFlightAndDeclinesAPendingQuestion) {
    {
        TTurnRig rig;
        rig.Model.Endpoint.Queue(fakes::TScriptedReply{200, TextAnswer("zu spät").dump(), "application/json", 3000});
        ASSERT_TRUE(rig.Driver->Start("lange Frage", Json(), {}, false));
        // Wait until the request has reached the endpoint, then close.
        QElapsedTimer t;
        t.start();
        while (rig.Model.Endpoint.RequestCount() == 0 && t.elapsed() < 10000) QCoreApplication::processEvents();
        // Shutdown while the request is out: the turn finishes once, ending with the cancel answer
        // rather than the late reply.
        rig.Driver->AbortForShutdown();
        ASSERT_TRUE(rig.Driver->WaitIdle(20000));
        EXPECT_FALSE(rig.Driver->Busy());
        EXPECT_EQ(rig.View.Finished.size(), 1u);
        // The answer never arrived: the request was aborted, not answered late.
        EXPECT_EQ(rig.View.Events.back(), "assistant(0): " + std::string(TChatTurnDriver::kCancelAnswer));
    }
    {
        TTurnRig rig;
        rig.View.OnPanel = [&](const TAssistantConfirmInfo&) {
            // The shutdown is queued from the panel callback, so it runs while the question still
            // waits; the question then counts as declined.
            QTimer::singleShot(0, [&] { rig.Driver->AbortForShutdown(); });
        };
        rig.Model.Endpoint.QueueJson(TwoUpdates("K1", "K2"));
        rig.Run("x");
        EXPECT_TRUE(rig.Writes.empty());
        EXPECT_EQ(rig.LogStartingWith("Vom Benutzer abgelehnt: ").size(), 1u);
        EXPECT_EQ(rig.View.Panels.size(), 1u);  // the client stops before the second call
    }
}

TEST(ChatTurn, AToolCallOnItsWayWhenClosingBeginsAsksNobody) {
    TTurnRig rig;
    // The worker has committed to the call; the UI thread starts closing before it handles it.
    rig.Model.Client.OnToolCall = [&](TClaudeClient*, const std::string& n, const Json* in, bool& err) {
        // RunBlocking runs the shutdown on the UI thread and waits for it, so HandleToolCall
        // starts only after closing has begun.
        rig.Ui.RunBlocking([&] { rig.Driver->AbortForShutdown(); });
        return rig.Driver->HandleToolCall(n, in, err);
    };
    // Should a panel show anyway, it is answered, so the test cannot hang.
    rig.Answers = {TConfirmAnswer::caYes};
    rig.Model.Endpoint.QueueJson(Answer(Json::array({ToolUse("t1", "update_object", Json{{"name", "K1"}})}), "tool_use"));
    rig.Model.Endpoint.QueueJson(TextAnswer("fertig"));
    rig.Run("x");
    EXPECT_TRUE(rig.View.Panels.empty());
    EXPECT_TRUE(rig.Writes.empty());
    EXPECT_EQ(rig.LogStartingWith("Vom Benutzer abgelehnt: Objekt ändern").size(), 1u);
    ASSERT_EQ(rig.View.Cards.size(), 1u);
    EXPECT_EQ(rig.View.Cards[0].State, TActionState::asDeclined);
}

TEST(ChatTurn, CreatedFilesAreArchivedOnePerLineWithCrLf) {
    TTurnRig rig;
    rig.OnRead = [&] {
        // Two files are reported during the read step; the archive keeps them in that order,
        // joined by CR LF.
        rig.Driver->ToolFileCreated("/home/anna/Dokumente/Quarvel3/Kurse.xlsx");
        rig.Driver->ToolFileCreated("/home/anna/Dokumente/Quarvel3/Kurse.docx");
    };
    rig.Model.Endpoint.QueueJson(Answer(Json::array({ToolUse("t1", "read", Json::object())}), "tool_use"));
    rig.Model.Endpoint.QueueJson(TextAnswer("Zwei Dateien."));
    rig.Run("Exportiere die Kurse");
    ASSERT_EQ(rig.Archive.size(), 1u);
    EXPECT_EQ(rig.Archive[0].Dateien,
              "/home/anna/Dokumente/Quarvel3/Kurse.xlsx\r\n/home/anna/Dokumente/Quarvel3/Kurse.docx");
    // The last detail names the created file by its file name alone.
    EXPECT_EQ(rig.View.Details.back(), "Datei: Kurse.docx");
}
