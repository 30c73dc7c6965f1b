#pragma once
#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QListWidget;
class QSplitter;
class QVBoxLayout;

namespace quarvel {

class IUiServices;
class TClaudeMemoryTool;
class TKyButton;
class TKyEmptyState;
class TKyLineNumbers;
class TKyMemo;

// What the Wissen page needs of the window.
struct TWissenContext {
    std::function<TClaudeMemoryTool&()> Memory;
    IUiServices* Ui = nullptr;  // not owned; may be null (questions then decline)
    std::function<std::string()> DatabaseName;
    std::function<void(const std::string& line)> Log;
    std::function<void()> UpdateUI;  // the window's central refresh, which calls UpdateState
    std::function<void(QWidget* control)> FocusIfPossible;
};

// The Wissen page: the memory files the model keeps, listed, opened in an
// editor with line numbers, saved, created and deleted by the user. The store
// itself belongs to the memory tool and is chosen by the window at a login.
class TWissenPage : public QWidget {
    Q_OBJECT
public:
    TWissenPage(TWissenContext context, QWidget* parent = nullptr);

    // After a login has chosen the store: its list, no file open. While the
    // store waits for another program's lock the page says the memory is not
    // available.
    void StoreChosen();

    void RefreshMemoryFiles();
    void OpenMemoryFile(const std::string& path);
    bool SaveMemoryFile();
    // True when the caller may go on (nothing unsaved, saved, or discarded).
    bool ConfirmDiscardMemoryChanges();
    // Ctrl+S: saves the open file when it may be saved; true when the key was the shortcut.
    bool SaveShortcut(QKeyEvent* key);
    // After a memory tool call that may have changed files.
    void MemoryFilesChanged();
    // The window's refresh: enabled and visible states.
    void UpdateState(bool busy);
    // The demonstration offers "Speichern" whatever the editor holds.
    void SetDemonstration(bool on) { FDemonstration = on; }

    void ButtonGelerntesNeuClick();
    void ButtonGelerntesSpeichernClick();
    void ButtonGelerntesLoeschenClick();
    void ButtonGelerntesAktualisierenClick();
    void ButtonGelerntesOrdnerClick();
    void ButtonWissenCopyClick();
    void ListBoxGelerntesClick();

    const std::string& MemoryFile() const { return FMemoryFile; }
    bool MemoryDirty() const { return FMemoryDirty; }
    QString EditorText() const;
    int FilesWidth() const { return FFilesWidth; }
    void SetFilesWidth(int width);

    // Controls (named as on the layout).
    QLabel* LabelSubtitleWissen = nullptr;
    TKyButton* ButtonGelerntesOrdner = nullptr;
    TKyButton* ButtonGelerntesAktualisieren = nullptr;
    QWidget* PanelWissenInfo = nullptr;
    QLabel* LabelWissenInfoGlyph = nullptr;
    QLabel* LabelWissenInfo = nullptr;
    TKyButton* ButtonWissenCopy = nullptr;
    QWidget* PanelWissenFiles = nullptr;
    TKyButton* ButtonGelerntesNeu = nullptr;
    QListWidget* ListBoxGelerntes = nullptr;
    QSplitter* SplitterWissen = nullptr;
    QWidget* PanelWissenEditor = nullptr;
    QLabel* LabelWissenDatei = nullptr;
    QLabel* LabelWissenDirty = nullptr;
    TKyButton* ButtonGelerntesLoeschen = nullptr;
    TKyButton* ButtonGelerntesSpeichern = nullptr;
    QWidget* PanelWissenEditorBody = nullptr;
    TKyLineNumbers* LineNumbers = nullptr;
    TKyMemo* MemoGelerntes = nullptr;
    TKyEmptyState* EmptyWissen = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildHeader(QVBoxLayout* into);
    QWidget* BuildInfoStrip();
    QWidget* BuildFiles();
    QWidget* BuildEditor();
    TClaudeMemoryTool& Memory() const { return FContext.Memory(); }
    void ResetEditor();
    void SetEditorText(const QString& text);
    void SelectRowOf(const std::string& path);
    void MemoGelerntesChange();
    // Whether the store still holds the text the editor was loaded from.
    bool StoreUnchangedSinceLoad();
    void Log(const std::string& line) const;
    void UpdateUI() const;

    TWissenContext FContext;
    std::string FMemoryFile;
    bool FMemoryDirty = false;
    bool FUpdatingMemory = false;
    bool FBusy = false;
    bool FDemonstration = false;
    // The file's text as the store gave it when the editor was loaded or saved.
    std::string FLoadedText;
    bool FLoadedExists = false;
    int FFilesWidth = 300;
};

}  // namespace quarvel
