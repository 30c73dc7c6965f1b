#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/reading/ClipboardSource.h"

namespace quarvel::fakes {

// A clipboard as a test sets it up; records which virtual files were read.
class TFakeClipboard : public IClipboardSource {
public:
    std::vector<std::string> Files;
    bool Text = false;
    std::vector<TClipboardVirtualFile> Virtual;
    int Folders = 0;
    std::map<int, std::string> Content;  // by index; missing: the source cannot deliver it
    std::map<int, std::string> Raises;   // by index: the source raises this message
    std::int64_t UnknownSizeBytes = -1;  // by index -1 sized entries: deliver this many bytes in pieces
    bool Picture_ = false;
    TClipboardPicture Pic{2, 1, "\x89PNG-bytes"};
    std::vector<int> Read;

    std::vector<std::string> FileList() override { return Files; }
    bool HasText() override { return Text; }
    bool HasVirtualFiles() override { return !Virtual.empty() || Folders > 0; }
    std::vector<TClipboardVirtualFile> VirtualFiles(int& folderCount) override {
        folderCount = Folders;
        return Virtual;
    }
    bool ReadVirtualFile(const TClipboardVirtualFile& entry, const TClipboardChunkSink& sink) override {
        Read.push_back(entry.Index);
        if (Raises.count(entry.Index)) throw std::runtime_error(Raises[entry.Index]);
        if (entry.Size < 0 && UnknownSizeBytes >= 0) {
            const std::string block(1 << 20, 'x');
            for (std::int64_t left = UnknownSizeBytes; left > 0; left -= static_cast<std::int64_t>(block.size()))
                if (!sink(std::string_view(block).substr(0, static_cast<std::size_t>(std::min<std::int64_t>(left, block.size())))))
                    return true;
            return true;
        }
        const auto it = Content.find(entry.Index);
        if (it == Content.end()) return false;
        return sink(it->second);
    }
    bool HasPicture() override { return Picture_; }
    TClipboardPicture Picture() override { return Pic; }
};

}  // namespace quarvel::fakes
