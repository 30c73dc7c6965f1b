#pragma once
#include <QString>

class QAbstractItemDelegate;

namespace quarvel {

class TArchivePage;

// The width of a list row's database chip (at the row's right): what its name
// needs, narrower where the date at the left would be covered, 0 for no chip
// (no name, or no room beside the date). A negative name width means no name.
int ArchiveChipWidth(int nameWidth, int innerWidth, int dateWidth);

// What draws one row of the archive page's list: date and time, the database
// chip, the question in up to two lines, the answer's first line and the
// attachment glyph. A child of the page, which it asks for the row's entry and texts.
QAbstractItemDelegate* NewArchiveRowDelegate(TArchivePage* page);

}  // namespace quarvel
