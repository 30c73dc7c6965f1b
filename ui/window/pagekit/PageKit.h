#pragma once
#include <QString>

#include "ui/UiKit.h"

class QColor;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QWidget;

namespace quarvel {

// Building blocks the window's pages share, so every page draws its titles,
// labels, buttons and framed edits the same way.

// A kit button at the width its caption needs; layouts keep that width.
TKyButton* NewButton(const QString& caption, TGlyph glyph, TKyButtonKind kind, QWidget* parent);

// An edit inside a framed card, as the login card and the settings page show them.
QLineEdit* NewFramedEdit(const QString& placeholder, QWidget* parent, QLayout* into);

// The reveal toggle's glyphs: shown while the text is masked, and while it shows.
constexpr TGlyph kGlyphReveal = 0xE7B3;
constexpr TGlyph kGlyphConceal = 0xED1A;

// A framed edit that masks its text, with the reveal toggle (hint `revealHint`,
// no tab stop) at its right.
QLineEdit* NewMaskedEdit(const QString& placeholder, const QString& revealHint, QWidget* parent, QLayout* into,
                         TKyButton*& reveal);

// A semibold title in the UI font.
QLabel* NewTitle(const QString& text, QWidget* parent, int px);

// A plain label in the given size and colour.
QLabel* NewLabel(const QString& text, QWidget* parent, int px = 13, const char* colour = "#0B1233");

// The ground a panel paints, which the kit's controls on it take over (they
// read the palette, not the style sheet).
void SetGround(QWidget* panel, const QColor& colour);

// A drop-down list (no free text) drawn like the kit's framed fields: white,
// rounded, a chevron, the accent border while it has the focus.
QComboBox* NewDropDown(QWidget* parent, int width = 0);

// A borderless list whose focus shows also while it has no current row to mark.
QListWidget* NewListBox(QWidget* parent);

// A column without margins or gaps.
QVBoxLayout* TightColumn(QWidget* owner);

// A white bar of fixed height whose last pixel row is a line, added to `into`;
// its row, with the given left and right margins. Page headers are such bars.
QHBoxLayout* NewBarRow(QWidget* parent, QVBoxLayout* into, int height, const char* name, int left, int right);

}  // namespace quarvel
