#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// One file that exists only inside another program (a mail attachment copied
// out of a mail client): its position in the source's list, its name as the
// source gives it, its size or -1 when the source names none.
struct TClipboardVirtualFile {
    std::int32_t Index = 0;
    std::string Name;
    std::int64_t Size = -1;
};

// A picture on the clipboard, already encoded as PNG with 24-bit pixels.
struct TClipboardPicture {
    int Width = 0;
    int Height = 0;
    std::string Png;
};

// Receives a virtual file's content piece by piece; false stops the copy.
using TClipboardChunkSink = std::function<bool(std::string_view bytes)>;

// What the desktop's clipboard offers. The window implements it over its
// toolkit; the decisions about what a paste attaches stay Qt-free, so tests
// drive them with a fake. All calls come on the UI thread.
class IClipboardSource {
public:
    virtual ~IClipboardSource() = default;

    // Local files of a file-manager copy, in the order given; no other addresses.
    virtual std::vector<std::string> FileList() = 0;
    virtual bool HasText() = 0;

    // Files that exist only inside another program. A desktop without them
    // answers false and an empty list.
    virtual bool HasVirtualFiles() = 0;
    // The top-level entries; folders are only counted (their content is not taken).
    virtual std::vector<TClipboardVirtualFile> VirtualFiles(int& folderCount) = 0;
    // Hands the entry's content to the sink; false when the source cannot deliver
    // it. May raise with a German message.
    virtual bool ReadVirtualFile(const TClipboardVirtualFile& entry, const TClipboardChunkSink& sink) = 0;

    virtual bool HasPicture() = 0;
    // Raises with a German message when the picture cannot be read or encoded.
    virtual TClipboardPicture Picture() = 0;
};

}  // namespace quarvel
