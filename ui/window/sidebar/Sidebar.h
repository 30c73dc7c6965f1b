#pragma once
#include <functional>

#include <QWidget>

class QLabel;

namespace quarvel {

class TKyConnectionCard;
class TKyNavList;
struct TClaudeUsage;

// The window's sidebar: the brand, the navigation to the five pages (three at
// the top, the log and the settings at the bottom), the connection card and
// the session's token line. Pages are counted in the navigation's order: 0
// Dialog, 1 Archiv, 2 Wissen, 3 Protokoll, 4 Einstellungen.
class TSidebar : public QWidget {
public:
    TSidebar(std::function<void(int page)> showPage, std::function<void()> disconnect, QWidget* parent);

    // The navigation marks the page shown.
    void MarkPage(int page);
    // The session's tokens, in and out, with the cache's share in the tooltip.
    void ShowUsage(const TClaudeUsage& usage);

    // Controls (named as on the layout).
    QLabel* ImageLogo = nullptr;
    TKyNavList* NavMain = nullptr;
    TKyNavList* NavBottom = nullptr;
    TKyConnectionCard* ConnectionCard = nullptr;
    QLabel* LabelSession = nullptr;
};

}  // namespace quarvel
