/*
 * Reads and writes secrets in an INI file through a codec's Protect and Unprotect functions. A
 * missing function means values are stored and read as given. ReadSecret returns an Unprotect
 * failure as Problem instead of throwing. WriteSecret returns the Protect error text, or an empty
 * string on success.
 */
#include "platform/SecretCodec.h"

#include <exception>

#include "platform/IniFile.h"
#include "platform/SecretProtector.h"

namespace quarvel {

namespace {

// An empty value or a codec without Unprotect counts as readable.
bool Readable(const std::string& stored, const TSecretCodec& codec) {
    if (stored.empty() || !codec.Unprotect) return true;
    try {
        (void)codec.Unprotect(stored);
        return true;
    } catch (const std::exception&) {
        // Unreadable is the answer asked for; the reason was reported when it was loaded.
        return false;
    }
}

}  // namespace

TSecretCodec TSecretCodec::Of(const TSecretProtector& protector) {
    // Each lambda captures its own copy of protector, so the codec does not depend on the
    // argument's lifetime.
    return TSecretCodec{[protector](std::string_view clear) { return protector.Protect(clear); },
                        [protector](std::string_view stored) { return protector.Unprotect(stored); }};
}

TSecretRead ReadSecret(const TIniFile& ini, std::string_view section, std::string_view key, const TSecretCodec& codec) {
    TSecretRead read;
    std::string stored = ini.ReadString(section, key, "");
    if (stored.empty() || !codec.Unprotect) {
        read.Value = std::move(stored);
        return read;
    }
    try {
        read.Value = codec.Unprotect(stored);
    } catch (const std::exception& e) {
        read.Problem = e.what();
    }
    return read;
}

std::string WriteSecret(TIniFile& ini, std::string_view section, std::string_view key, std::string_view clear,
                        bool storedUnreadable, const TSecretCodec& codec, TEmptySecret empty) {
    if (clear.empty()) {
        // An empty input never replaces a stored value that cannot be unprotected, so that value
        // is kept.
        if (ini.ValueExists(section, key) && (storedUnreadable || !Readable(ini.ReadString(section, key, ""), codec)))
            return {};
        // Depending on empty, the key is either deleted or written as an empty value.
        if (empty == TEmptySecret::Remove) ini.DeleteKey(section, key);
        else ini.WriteString(section, key, "");
        return {};
    }
    if (!codec.Protect) {
        ini.WriteString(section, key, clear);
        return {};
    }
    try {
        // If Protect throws, nothing is written and the old value stays.
        ini.WriteString(section, key, codec.Protect(clear));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace quarvel
