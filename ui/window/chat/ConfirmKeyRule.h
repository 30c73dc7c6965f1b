#pragma once

namespace quarvel {

enum class TConfirmKeyAction { ckPass, ckSwallow, ckAnswerYes, ckAnswerNo };

// What a key press does while a consent question waits. Enter answers "Ja"
// only as a fresh press (no auto-repeat, so a press that began before the panel
// appeared never counts), without Shift, Ctrl or Alt, and only while the focus
// is inside the panel and not on one of its other buttons (those take Enter as
// their own click). Any other Enter inside the panel is swallowed, so that no
// panel button reacts to it either. Escape answers "Nein" with any modifiers.
struct TConfirmKeyInput {
    bool IsEnter = false;
    bool IsEscape = false;
    bool AutoRepeat = false;
    bool Modifiers = false;          // Shift, Ctrl or Alt held
    bool FocusInPanel = false;
    bool FocusOnOtherButton = false;  // "Nein", "Ja, in diesem Vorgang …", "Vorgang abbrechen"
};

TConfirmKeyAction DecideConfirmKey(const TConfirmKeyInput& in);

}  // namespace quarvel
