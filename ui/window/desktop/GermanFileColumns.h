#pragma once
#include <QIdentityProxyModel>

namespace quarvel {

// Qt's own file dialog writes its size and date columns in the system's
// locale, which the program's German default does not reach: under LANG=C a
// file is "43 bytes" from "13 Dec 2026". Put between the dialog and its file
// list, this writes both in German like every other text of the program:
// "43 Bytes", "13.12.2026 09:05". Sorting stays with the file list.
class TGermanFileColumns : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

}  // namespace quarvel
