#pragma once
#include <functional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace quarvel {
class TFormAssistantMain2;
}

namespace quarvel::stage {

// The two ways the stage starts the program.
enum TScenario : unsigned {
    kDemo = 1,  // "-demo": the canned window, no worker, no model
    kLive = 2,  // against fake-worker and fake-model, signed in through the login card
    kBoth = kDemo | kLive,
};

const char* ScenarioName(TScenario scenario);
bool ScenarioFromName(const QString& name, TScenario& scenario);

class TStageContext;

// One thing the mouse or the keyboard does.
struct TInput {
    enum TKind { kClick, kWheel, kKeys, kType, kResize };
    TKind Kind = kClick;
    QPoint At;               // click, wheel: screen coordinates
    QRect Area;              // click: the target's extent, so that a second click may land beside the first
    int Amount = 1;          // click: the button; wheel: notches, positive downwards
    QString Text;            // keys: chords ("ctrl+a BackSpace"); type: the text
    QSize Size;              // resize
    unsigned long Window = 0;  // resize: the X window
};

// One thing a person does, built right before it happens (controls move as
// the window changes), and what must hold afterwards.
struct TStep {
    QString What;                    // for the progress lines and a failure
    std::vector<TInput> Input;       // sent one after the other
    std::function<void()> Direct;    // done inside the program before the input (pictures, the close request)
    std::function<bool()> Done;      // must become true afterwards; null: the row's check, if any
    QString Expect;                  // what Done waits for, in words
    bool RowCheckToo = false;        // Done only says the input arrived: the row's check must hold as well
    QString Error;                   // the step cannot be done (control missing or hidden)
    bool EndsProgram = false;        // the window closes: nothing of it may be touched afterwards
    // The part of the screen the step changes (screen coordinates; empty: none
    // to compare): what the X server shows there must differ afterwards from
    // what it showed before, so a change the widgets report is also drawn.
    QRect Changes;
    QString ChangesWhat;             // that part, in words
};

// Builds step `index` of a row; false when the row has no more steps. Most
// rows have one step; "every Details" has two per card.
using TAction = std::function<bool(TStageContext& ctx, int index, TStep& step)>;

struct TCheck {
    QString Says;
    std::function<bool(TStageContext& ctx)> Holds;
};

struct TStageRow {
    unsigned Scenarios;
    QString Title;
    TAction Do;
    TCheck Then;  // after every step that has no check of its own; may be empty
};

// The table the driver runs, top to bottom.
const std::vector<TStageRow>& StageTable();

}  // namespace quarvel::stage
