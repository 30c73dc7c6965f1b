#pragma once
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace quarvel {

class IUiServices;

// Tells the user, in a message box over the window, why stored keys cannot be
// used (a key file others can read, one of another owner, ...) and how to mend
// it: once per cause and run, however often the settings are read or written
// meanwhile. What is reported before the window shows waits until it does.
class TStoredKeyNotice {
public:
    TStoredKeyNotice(IUiServices* ui, QWidget* window);

    // A stored key could not be read; its text stays in the file.
    // True when the cause is new (the caller logs it then).
    bool ReadFailed(const std::string& cause);
    // A new key could not be protected; the stored text stays, the rest is saved.
    bool WriteFailed(const std::string& cause);
    // The window is on screen: the messages that waited follow its first paint.
    void WindowShown();

private:
    bool Report(const std::string& cause, std::string text);
    void Show(const std::string& text);

    IUiServices* FUi;
    QWidget* FWindow;
    std::set<std::string> FCauses;
    std::vector<std::string> FWaiting;
    bool FShown = false;
};

}  // namespace quarvel
