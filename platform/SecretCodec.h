#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace quarvel {

class TIniFile;
class TSecretProtector;

// How stored secrets are kept unreadable for others: Protect hides a clear
// value; Unprotect returns a clear value unchanged and raises on a protected
// value it cannot read.
struct TSecretCodec {
    std::function<std::string(std::string_view)> Protect;
    std::function<std::string(std::string_view)> Unprotect;

    // The codec of a per-user protector.
    static TSecretCodec Of(const TSecretProtector& protector);
};

// A secret as read from an INI file: its clear value, or, when the stored text
// cannot be read, an empty value and the German reason.
struct TSecretRead {
    std::string Value;
    std::string Problem;
};

TSecretRead ReadSecret(const TIniFile& ini, std::string_view section, std::string_view key, const TSecretCodec& codec);

// What an empty value does to the stored secret: written as empty, or removed.
enum class TEmptySecret { Write, Remove };

// Stores a secret through the codec. A stored text that could not be read stays
// while the new value is empty, that is, while the user has typed no new one: it
// is the only copy of a key that a mended key file opens again. (storedUnreadable
// says it could not be read when it was loaded; one that cannot be read now
// stays too.) A value that cannot be protected leaves the stored text as it is.
// Returns why the value was not stored, empty when it was.
std::string WriteSecret(TIniFile& ini, std::string_view section, std::string_view key, std::string_view clear,
                        bool storedUnreadable, const TSecretCodec& codec, TEmptySecret empty = TEmptySecret::Write);

}  // namespace quarvel
