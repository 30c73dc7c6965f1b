/*
 * Maps a key press to a consent-panel action; the checks run in order, so Escape beats all and a
 * repeated or modified Enter is swallowed.
 */
#include "ui/window/chat/ConfirmKeyRule.h"

namespace quarvel {

TConfirmKeyAction DecideConfirmKey(const TConfirmKeyInput& in) {
    if (in.IsEscape) return TConfirmKeyAction::ckAnswerNo;
    if (!in.IsEnter || !in.FocusInPanel) return TConfirmKeyAction::ckPass;
    if (in.AutoRepeat || in.Modifiers) return TConfirmKeyAction::ckSwallow;
    if (in.FocusOnOtherButton) return TConfirmKeyAction::ckPass;
    return TConfirmKeyAction::ckAnswerYes;
}

}  // namespace quarvel
