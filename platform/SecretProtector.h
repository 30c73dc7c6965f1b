#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Exception.h"

namespace quarvel {

class ESecretProtector : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "ESecretProtector"; }
};

// Keeps stored secrets (API keys, tokens) unreadable for other users and for
// copies of a settings file that travel without the key: AES-256-GCM with a
// random per-user key in a 0600 file of the settings folder. Protected values
// carry a recognisable prefix; a value without it is a clear value written by
// an older version and is returned as it stands.
class TSecretProtector {
public:
    static constexpr std::string_view kPrefix = "QV3ENC1:";
    static constexpr std::string_view kKeyFileName = "schluessel.bin";

    explicit TSecretProtector(std::filesystem::path keyFile);
    // The protector of this user: the key file in the settings folder.
    static TSecretProtector ForUser();
    // The protector whose key file lives in the given folder.
    static TSecretProtector InFolder(const std::filesystem::path& folder);

    // An empty text stays empty (nothing to hide, and it keeps "not set" visible).
    // Creates the key file on first use. Raises ESecretProtector.
    std::string Protect(std::string_view clear) const;
    // Protected values are decrypted (raises ESecretProtector when the key is
    // missing or the value was changed); other values are returned unchanged.
    std::string Unprotect(std::string_view stored) const;

    static bool IsProtected(std::string_view stored) noexcept;
    // The name a new key file has while it is being put into place.
    static bool IsTempKeyName(std::string_view name) noexcept;
    const std::filesystem::path& KeyFile() const noexcept { return keyFile_; }

private:
    std::string LoadKey(bool create) const;
    std::filesystem::path keyFile_;
};

}  // namespace quarvel
