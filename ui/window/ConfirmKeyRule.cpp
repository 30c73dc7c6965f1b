/*
 * Escape always answers no; only a plain, non-repeated Enter typed inside the panel, and not on
 * one of its other buttons, answers yes; any other key passes.
 */
#include "ui/window/ConfirmKeyRule.h"

namespace quarvel {

TConfirmKeyAction DecideConfirmKey(const TConfirmKeyInput& in) {
    if (in.IsEscape) return TConfirmKeyAction::ckAnswerNo;
    if (!in.IsEnter || in.AutoRepeat || in.Modifiers) return TConfirmKeyAction::ckPass;
    if (!in.FocusInPanel || in.FocusOnOtherButton) return TConfirmKeyAction::ckPass;
    return TConfirmKeyAction::ckAnswerYes;
}

}  // namespace quarvel
