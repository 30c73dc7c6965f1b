#pragma once
#include <string>

#include "ui/KyCard.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace quarvel {

class TKyButton;
class TKyIcon;

// The login card on the chat page: saved connection, user name, password and
// "Verbinden", with the red box for a failed login. What a login does is the
// window's work; the card only shows and takes the input.
class TLoginCard : public TKyCard {
    Q_OBJECT
public:
    explicit TLoginCard(QWidget* parent = nullptr);

    // The count line under the list; a text wider than the card wraps and the card grows.
    void SetDbCount(const QString& text);
    void ShowError(const std::string& text);
    void HideError();
    // While a login runs the inputs are locked and the button spins.
    void SetConnecting(bool connecting);

    // Controls (named as on the layout).
    QLabel* ImageLoginLogo = nullptr;
    QComboBox* ComboBoxService = nullptr;
    QLabel* LabelLoginDbCount = nullptr;
    QLineEdit* EditBenutzer = nullptr;
    QLineEdit* EditPasswort = nullptr;
    TKyButton* ButtonShowPassword = nullptr;
    TKyButton* ButtonConnect = nullptr;
    TKyCard* CardLoginError = nullptr;
    TKyIcon* LabelLoginErrorGlyph = nullptr;
    QLabel* LabelLoginError = nullptr;
};

}  // namespace quarvel
