/*
 * Rewrites two display cells of a file list: sizes through a German locale's data-size format and
 * modification times as day.month.year hours:minutes. Any other role, column or source model
 * passes through unchanged.
 */
#include "ui/window/desktop/GermanFileColumns.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

namespace quarvel {

QVariant TGermanFileColumns::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const bool ours = role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kDateColumn);
    if (!files || !ours) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale german(QLocale::German, QLocale::Germany);
    if (index.column() == kSizeColumn) {
        // A folder has no size of its own; the list leaves the cell empty.
        if (files->isDir(source)) return QIdentityProxyModel::data(index, role);
        return german.formattedDataSize(files->size(source));
    }
    const QDateTime modified = files->lastModified(source);
    // An unknown time keeps the list's own text.
    if (!modified.isValid()) return QIdentityProxyModel::data(index, role);
    return german.toString(modified, QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace quarvel
