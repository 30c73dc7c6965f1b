#pragma once
#include "documents/reading/ClipboardSource.h"

class QMimeData;

namespace quarvel {

// The desktop clipboard over Qt: the file list of "text/uri-list" (local files
// only), whether text is there, and a picture as PNG. Linux clipboards carry no
// virtual files, so that part is always empty here.
class TQtClipboardSource : public IClipboardSource {
public:
    std::vector<std::string> FileList() override;
    bool HasText() override;
    bool HasVirtualFiles() override { return false; }
    std::vector<TClipboardVirtualFile> VirtualFiles(int& folderCount) override {
        folderCount = 0;
        return {};
    }
    bool ReadVirtualFile(const TClipboardVirtualFile&, const TClipboardChunkSink&) override { return false; }
    bool HasPicture() override;
    TClipboardPicture Picture() override;

    // The local files a drag or a paste carries, in their order.
    static std::vector<std::string> LocalFiles(const QMimeData* data);
};

}  // namespace quarvel
