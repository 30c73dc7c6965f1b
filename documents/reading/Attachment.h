#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Json.h"

namespace quarvel {

enum class TAttachmentKind { akImage, akPdf, akText, akUnsupported };

// The kind of a file by its extension (letter case ignored).
TAttachmentKind AttachmentKindOf(std::string_view fileName);
// The attach dialog's filter: description and patterns, separated by "|".
const std::string& AttachmentFileFilter();

// Pictures and PDF documents travel whole, Base64-encoded, in every request of
// a turn; texts are cut to this many UTF-16 units.
constexpr std::int64_t kAttachmentMaxBytes = 31457280;  // 30 MiB
// The widest and highest picture the model providers take: a larger BMP is
// refused before it is decoded.
constexpr std::int64_t kAttachmentMaxPictureSide = 8000;
constexpr std::size_t kAttachmentMaxTextUnits = 300000;
constexpr int kAttachmentMaxSheetRows = 5000;

// One attached file: read once by Load, then turned into a content block of the
// Messages interface for each request that carries it. Loading never raises:
// every problem ends up in Error(), and an attachment with an error is not sent.
class TAttachment {
public:
    explicit TAttachment(std::string fileName);

    void Load();
    // A new content block, or null when there is an error or the kind is
    // unsupported. The picture or PDF bytes are encoded straight into the block.
    Json ContentBlock() const;

    std::string KindText() const;
    std::string SizeText() const;
    std::string Summary() const;

    const std::string& FileName() const { return FFileName; }
    const std::string& Name() const { return FName; }
    TAttachmentKind Kind() const { return FKind; }
    const std::string& MediaType() const { return FMediaType; }
    std::int64_t Size() const { return FSize; }
    const std::string& Text() const { return FText; }
    const std::string& Error() const { return FError; }
    bool Truncated() const { return FTruncated; }

    // The size texts of the chips: "1023 B", "1 KB", "1,5 MB".
    static std::string SizeTextOf(std::int64_t size);

private:
    void LoadContent(const std::string& ext);
    void LoadText(const std::string& ext);

    std::string FFileName;
    std::string FName;
    TAttachmentKind FKind;
    std::string FMediaType;
    std::int64_t FSize = 0;
    std::string FText;
    std::string FBinary;
    std::string FError;
    bool FTruncated = false;
};

}  // namespace quarvel
