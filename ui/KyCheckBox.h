#pragma once
#include <QWidget>

namespace quarvel {

// A rounded check box with caption and an optional description line.
class TKyCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit TKyCheckBox(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    bool Checked() const { return FChecked; }
    // Raises no OnClick.
    void SetChecked(bool checked);
    QString Description() const { return FDescription; }
    void SetDescription(const QString& description);

    // A description wider than the box goes on in further lines, so a layout
    // asks for the height its width needs.
    bool hasHeightForWidth() const override { return !FDescription.isEmpty(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void OnClick();
    // The checked state changed, by the user or by SetChecked.
    void Toggled(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Toggle();
    QFont DescriptionFont() const;
    QRect DescriptionRect(int width) const;  // where the description stands at this width

    QString FCaption;
    bool FChecked = false;
    QString FDescription;
};

}  // namespace quarvel
