/*
 * Decides what a paste into the composer attaches and writes clipboard content into the staging
 * folder. PasteFilesFromClipboard tries the file list, then the virtual files, then the picture,
 * and stops at the first step that yields paths or a message; text on the clipboard blocks the
 * picture. Both savers take the time from IClock, clean the staging folder before writing, and
 * report failures in `message` instead of raising. Virtual files are copied chunk by chunk through
 * a sink that enforces the size cap.
 */
#include "documents/reading/ClipboardPaste.h"

#include <ctime>
#include <exception>
#include <fmt/format.h>

#include "common/Text.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/ClipboardFolder.h"

namespace quarvel {

namespace {

constexpr const char* kCrLf = "\r\n";

std::tm LocalTime(TDateTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// "yyyy-mm-dd hh-nn-ss", with "-zzz" (milliseconds) when asked for.
std::string FileStamp(TDateTime when, bool withMilliseconds) {
    const std::tm tm = LocalTime(when);
    std::string stamp = fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (withMilliseconds) {
        // Before the epoch the remainder is negative, so 1000 is added. For example, -1 ms gives
        // -1, which becomes 999.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
        stamp += fmt::format("-{:03}", ms < 0 ? ms + 1000 : ms);
    }
    return stamp;
}

std::filesystem::path PreparedClipboardFolder(TDateTime now) {
    std::filesystem::path folder = ClipboardFolder();
    // Cleaning before every save removes content older than seven days each time something is
    // pasted.
    CleanClipboardFolder(folder, now);
    return folder;
}

enum class TVirtualSave { vsSaved, vsFailed, vsTooLarge };

// Copies one virtual file into its staged file. The size a source states is
// not trusted: every copy stops at the cap, so an entry of unknown size can
// never fill the disk.
TVirtualSave SaveVirtualFile(IClipboardSource& clipboard, const TClipboardVirtualFile& entry, TStagedFile& target) {
    std::int64_t written = 0;
    bool tooLarge = false;
    const bool delivered = clipboard.ReadVirtualFile(entry, [&](std::string_view bytes) {
        // The check comes before the write, so a chunk that would cross the cap is never written.
        // For example, with 10 bytes left under the cap, a 20-byte chunk stops the copy.
        if (written + static_cast<std::int64_t>(bytes.size()) > kMaxClipboardFileBytes) {
            tooLarge = true;
            return false;
        }
        target.Write(bytes);
        written += static_cast<std::int64_t>(bytes.size());
        return true;
    });
    // The cap is tested first, so a copy it stopped counts as too large whatever `delivered` says.
    // Without Keep, the destructor of `target` deletes the partial file.
    if (tooLarge) return TVirtualSave::vsTooLarge;
    if (!delivered) return TVirtualSave::vsFailed;
    target.Keep();
    return TVirtualSave::vsSaved;
}

}  // namespace

std::vector<std::string> PasteFilesFromClipboard(IClipboardSource& clipboard, std::string& message, IClock& clock) {
    message.clear();
    try {
        std::vector<std::string> paths = clipboard.FileList();
        if (!paths.empty()) return paths;
        const bool hasText = clipboard.HasText();
        paths = SaveClipboardVirtualFiles(clipboard, hasText, message, clock);
        // Text on the clipboard keeps a picture from being taken: the text paste goes ahead.
        if (!paths.empty() || !message.empty() || hasText) return paths;
        if (!clipboard.HasPicture()) return {};
        std::string path = SaveClipboardImage(clipboard, message, clock);
        if (path.empty()) return {};
        return {path};
    } catch (const std::exception& e) {
        // A clipboard that fails to answer is reported, never raised into the paste.
        message = e.what();
        return {};
    }
}

std::string SaveClipboardImage(IClipboardSource& clipboard, std::string& message, IClock& clock) {
    try {
        const TClipboardPicture picture = clipboard.Picture();
        // An unusable picture is rejected before any folder is created or cleaned.
        if (picture.Width <= 0 || picture.Height <= 0 || picture.Png.empty()) {
            message = "Die Zwischenablage enthält kein verwertbares Bild";
            return {};
        }
        const TDateTime now = clock.Now();
        const std::filesystem::path folder = PreparedClipboardFolder(now);
        // The stamp has second precision; two pastes within the same second get " (2)" from
        // CreateUniqueFile.
        TStagedFile file = CreateUniqueFile(folder, "Zwischenablage " + FileStamp(now, false) + ".png");
        file.Write(picture.Png);
        file.Keep();
        return file.Path().string();
    } catch (const std::exception& e) {
        message = e.what();
        return {};
    }
}

std::vector<std::string> SaveClipboardVirtualFiles(IClipboardSource& clipboard, bool hasText, std::string& message,
                                                   IClock& clock) {
    if (!clipboard.HasVirtualFiles()) return {};
    int folders = 0;
    const std::vector<TClipboardVirtualFile> entries = clipboard.VirtualFiles(folders);
    // With text present, virtual files are taken only when at least one entry is of a supported
    // kind.
    if (hasText) {
        bool supported = false;
        for (const auto& entry : entries)
            if (AttachmentKindOf(entry.Name) != TAttachmentKind::akUnsupported) supported = true;
        if (!supported) return {};
    }

    std::vector<std::string> paths;
    std::string tooLarge, unreadable;
    if (!entries.empty()) {
        const TDateTime now = clock.Now();
        // The sub-folder is created only when entries exist, so a clipboard holding only folders
        // gets just the message. A clash of milliseconds gets " (2)" from CreateUniqueFolder.
        const std::filesystem::path folder = CreateUniqueFolder(PreparedClipboardFolder(now), FileStamp(now, true));
        for (const auto& entry : entries) {
            // A stated size above the cap is skipped before any file is created. The unknown size
            // -1 passes here and is checked during the copy.
            if (entry.Size > kMaxClipboardFileBytes) {
                tooLarge += kCrLf + entry.Name;
                continue;
            }
            try {
                TStagedFile target = CreateUniqueFile(folder, SafeAttachmentName(entry.Name));
                switch (SaveVirtualFile(clipboard, entry, target)) {
                    case TVirtualSave::vsSaved: paths.push_back(target.Path().string()); break;
                    case TVirtualSave::vsTooLarge: tooLarge += kCrLf + entry.Name; break;
                    case TVirtualSave::vsFailed: unreadable += kCrLf + entry.Name; break;
                }
            } catch (const std::exception& e) {
                // The staged file goes with `target`; the other entries are still taken.
                unreadable += kCrLf + entry.Name + " (" + e.what() + ")";
            }
        }
    }

    std::string text;
    // Each part of the message begins with CRLF; Trimmed drops the leading one.
    if (folders > 0) text += std::string(kCrLf) + "Ordner können nicht angehängt werden. Kopiere bitte die Dateien selbst.";
    if (!tooLarge.empty()) text += std::string(kCrLf) + "Größer als 100 MB:" + tooLarge;
    if (!unreadable.empty()) text += std::string(kCrLf) + "Nicht aus der Zwischenablage lesbar:" + unreadable;
    message = Trimmed(text);
    return paths;
}

}  // namespace quarvel
