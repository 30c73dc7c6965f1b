#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "documents/reading/ClipboardSource.h"

namespace quarvel {

// Virtual files above this size are not taken; one of unknown size is copied
// up to it and dropped when it turns out larger.
constexpr std::int64_t kMaxClipboardFileBytes = 104857600;  // 100 MiB

// What a paste into the composer attaches: the clipboard's file list as it is;
// else virtual files saved into the staging folder; else, when no text is on
// the clipboard, its picture saved there as PNG. `message` gets German lines
// about what could not be taken (empty when everything was). An empty result
// with an empty message means: nothing to attach, paste the text as usual.
// Never raises for the clipboard's content.
std::vector<std::string> PasteFilesFromClipboard(IClipboardSource& clipboard, std::string& message,
                                                 IClock& clock = SystemClock());

// The picture saved as "Zwischenablage yyyy-mm-dd hh-nn-ss.png" (" (2)" and
// on when taken) in the staging folder, which is cleaned first; empty with a
// message when it cannot be read or saved.
std::string SaveClipboardImage(IClipboardSource& clipboard, std::string& message, IClock& clock = SystemClock());

// The virtual files saved into a new sub-folder of the staging folder named by
// the time with milliseconds. With text on the clipboard and no entry of a
// supported kind nothing is taken (the text paste goes ahead).
std::vector<std::string> SaveClipboardVirtualFiles(IClipboardSource& clipboard, bool hasText, std::string& message,
                                                   IClock& clock = SystemClock());

}  // namespace quarvel
