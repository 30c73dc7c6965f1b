/*
 * Encrypts stored secrets with AES-256-GCM under a per-user 32-byte key kept in a file, and
 * decrypts them again. Protect loads the key through LoadKey, which creates it on first use, draws
 * a fresh 12-byte nonce and stores the prefix followed by base64 of nonce, cipher text and 16-byte
 * tag. Unprotect takes that layout apart and relies on GCM's tag check to reject altered text or a
 * different key. ReadKeyFile is the only reader of the key: it opens without following links or
 * blocking and accepts only a plain file of this user with no group or other rights. Every failure
 * is raised as ESecretProtector with a German message, most of them naming the remedy.
 */
#include "platform/SecretProtector.h"

#include "common/CryptoLibrary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/AppFolders.h"
#include "common/TextFile.h"
#include "platform/Base64.h"

namespace quarvel {

namespace {

// Lengths in bytes: a 256-bit AES key, the 96-bit nonce GCM takes directly, and the full 128-bit
// tag.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// Passed to GCM as additional authenticated data: it is not stored, but it enters the tag, so a
// value sealed with other additional data fails the check in Unprotect.
constexpr std::string_view kAad = "Quarvel3 secret v1";

// Lets unique_ptr free the cipher context on every exit, including when Fail throws partway
// through the call chain.
struct TCipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { CryptoLibrary().EVP_CIPHER_CTX_free(c); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxDeleter>;

[[noreturn]] void Fail(const std::string& what) { throw ESecretProtector(what); }

// A libcrypto that cannot be loaded fails here like any other step.
const TCryptoLibrary& Crypto() {
    // Turns the loader's runtime_error into ESecretProtector, so callers catch a single exception
    // type.
    try {
        return CryptoLibrary();
    } catch (const std::runtime_error& e) {
        Fail(e.what());
    }
}

std::string RandomBytes(std::size_t n) {
    std::string out(n, '\0');
    // RAND_bytes returns 1 on success; on any other result this throws, so a zero-filled key or
    // nonce is never returned.
    if (Crypto().RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        Fail("Zufallsquelle des Systems nicht verfügbar.");
    return out;
}

// Views text bytes as unsigned char for libcrypto; the string overload gives the writable pointer
// that output buffers need.
const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The name of this user for a chown line; the number when it has none.
std::string ThisUserName() {
    const uid_t uid = ::geteuid();
    // getpwuid yields null for a uid with no passwd entry; chown also accepts the plain number.
    if (const passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
    return std::to_string(uid);
}

// Why a key file is refused, with what mends it: the program reads only a
// plain file of this user that nobody else can read.
[[noreturn]] void FailRefused(const std::filesystem::path& path, const struct stat& st) {
    const std::string file = path.string();
    // Checked in the same order as the refusal test in ReadKeyFile: not a plain file first, then a
    // foreign owner, and only otherwise the rights, printed as octal, so mode 0644 shows "Rechte
    // 644".
    if (!S_ISREG(st.st_mode))
        Fail(fmt::format("Schlüsseldatei {} ist keine gewöhnliche Datei und wird nicht verwendet. Abhilfe: das, was dort "
                         "liegt, entfernen; die gespeicherten Schlüssel sind dann neu einzugeben.", file));
    if (st.st_uid != ::geteuid())
        Fail(fmt::format("Schlüsseldatei {} gehört nicht diesem Benutzer und wird nicht verwendet. Abhilfe: "
                         "„chown {} {}“ und „chmod 600 {}“ ausführen und Quarvel3 neu starten.",
                         file, ThisUserName(), file, file));
    Fail(fmt::format("Schlüsseldatei {} ist für andere Benutzer zugänglich (Rechte {:03o}) und wird nicht verwendet. "
                     "Abhilfe: „chmod 600 {}“ ausführen und Quarvel3 neu starten.",
                     file, st.st_mode & 0777, file));
}

// Reads the key file, refusing files that other users could read or that are
// not plain files of ours.
std::string ReadKeyFile(const std::filesystem::path& path) {
    // Never blocking: a named pipe in its place is refused below, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A missing file gives an empty key, which LoadKey reads as "none yet" and Unprotect reads
        // as "key file missing".
        if (err == ENOENT) return {};
        // O_NOFOLLOW makes open fail with ELOOP when the final path component is a symbolic link.
        if (err == ELOOP)
            Fail("Schlüsseldatei " + path.string() + " ist ein symbolischer Verweis und wird nicht verwendet. Abhilfe: "
                 "den Verweis durch die Datei selbst ersetzen (Rechte 600) und Quarvel3 neu starten.");
        if (err == EACCES)
            Fail("Schlüsseldatei " + path.string() + " darf nicht gelesen werden. Abhilfe: „chmod 600 " + path.string() +
                 "“ ausführen und Quarvel3 neu starten.");
        Fail("Schlüsseldatei " + path.string() + " nicht lesbar: " + std::strerror(err));
    }
    struct stat st{};
    // fstat on the open descriptor checks the same file that is then read, not whatever the path
    // may name later.
    if (::fstat(fd, &st) != 0) {
        // Nothing is known about the file then, so nothing about it may be blamed:
        // it stays, and with it every key it protects.
        const int err = errno;
        ::close(fd);
        Fail(fmt::format("Schlüsseldatei {} konnte nicht geprüft werden: {}. Die gespeicherten Schlüssel bleiben "
                         "erhalten; Quarvel3 bitte später neu starten.",
                         path.string(), std::strerror(err)));
    }
    // The mask catches any group or other bit: 0600 passes, while 0640 and 0604 are refused.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        FailRefused(path, st);
    }
    // Asking for one byte more than a key lets the length test catch an overlong file: exactly 32
    // bytes pass, while 33 or more and any shorter file fail.
    std::string key(kKeyBytes + 1, '\0');
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(kKeyBytes)) Fail("Schlüsseldatei " + path.string() + " ist beschädigt.");
    // Drops the probe byte again.
    key.resize(kKeyBytes);
    return key;
}

}  // namespace

TSecretProtector::TSecretProtector(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

TSecretProtector TSecretProtector::ForUser() { return InFolder(SettingsFolder()); }

TSecretProtector TSecretProtector::InFolder(const std::filesystem::path& folder) {
    return TSecretProtector(folder / std::string(kKeyFileName));
}

bool TSecretProtector::IsProtected(std::string_view stored) noexcept { return stored.starts_with(kPrefix); }

namespace {
constexpr std::string_view kTempKeyInfix = ".neu";  // followed by the writer's process number
}

// Accepts only kKeyFileName, then ".neu", then one or more digits, which is the temporary name
// LoadKey uses; "schluessel.bin.neu" alone and "schluessel.bin.neu12x" are rejected.
bool TSecretProtector::IsTempKeyName(std::string_view name) noexcept {
    if (!name.starts_with(kKeyFileName)) return false;
    name.remove_prefix(kKeyFileName.size());
    // The size test rejects the infix with nothing after it; find_first_not_of on an empty view
    // returns npos and would otherwise accept it.
    if (!name.starts_with(kTempKeyInfix) || name.size() == kTempKeyInfix.size()) return false;
    return name.substr(kTempKeyInfix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

std::string TSecretProtector::LoadKey(bool create) const {
    std::string key = ReadKeyFile(keyFile_);
    // An existing key is returned as it is; with create false an empty result reports a missing
    // file to Unprotect.
    if (!key.empty() || !create) return key;
    // A new key goes to a temporary file first and is then linked into place, which
    // fails when another process got there first; then that process's key wins, so
    // two programs starting together never protect values with different keys.
    EnsurePrivateFolder(keyFile_.parent_path());
    const std::string fresh = RandomBytes(kKeyBytes);
    // The process number in the name keeps two starting processes from writing the same temporary
    // file.
    const std::filesystem::path temp = keyFile_.string() + std::string(kTempKeyInfix) + std::to_string(::getpid());
    WriteFileAtomic(temp, fresh, TFileAccess::Private);
    // Unlike rename, link never replaces an existing file, so only the first process's key becomes
    // the key file.
    const int rc = ::link(temp.c_str(), keyFile_.c_str());
    // errno is saved at once because remove may overwrite it.
    const int err = errno;
    std::error_code ec;
    // The temporary goes in every case; after a successful link the key file keeps the data under
    // its own name.
    std::filesystem::remove(temp, ec);
    if (rc != 0 && err != EEXIST)
        Fail("Schlüsseldatei " + keyFile_.string() + " konnte nicht angelegt werden: " + std::strerror(err));
    // Reading back, instead of returning fresh, applies the file checks and yields the other
    // process's key when EEXIST showed it linked first.
    return ReadKeyFile(keyFile_);
}

std::string TSecretProtector::Protect(std::string_view clear) const {
    // Returns before loading the key, so storing only empty values never creates a key file.
    if (clear.empty()) return {};
    const std::string key = LoadKey(true);
    const std::string nonce = RandomBytes(kNonceBytes);
    // GCM adds no padding, so the cipher text is exactly as long as the clear text.
    std::string cipher(clear.size(), '\0');
    std::string tag(kTagBytes, '\0');
    const TCryptoLibrary& crypto = Crypto();
    TCipherCtx ctx(crypto.EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || crypto.EVP_EncryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        crypto.EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, U(key), U(nonce)) != 1 ||
        crypto.EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(kAad), static_cast<int>(kAad.size())) != 1 ||
        crypto.EVP_EncryptUpdate(ctx.get(), U(cipher), &len, U(clear), static_cast<int>(clear.size())) != 1 ||
        crypto.EVP_EncryptFinal_ex(ctx.get(), U(cipher) + len, &len) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, U(tag)) != 1)
        Fail("Geheimnis konnte nicht verschlüsselt werden.");
    // After the prefix come 12 nonce bytes, the cipher text and 16 tag bytes: a 5-byte secret
    // gives 33 raw bytes and 44 base64 characters.
    return std::string(kPrefix) + Base64Encode(nonce + cipher + tag);
}

std::string TSecretProtector::Unprotect(std::string_view stored) const {
    // Text without the prefix passes through, so clear entries keep working.
    if (!IsProtected(stored)) return std::string(stored);
    std::string raw;
    // Checked before the key is loaded, so a damaged value is reported as damage and not as a
    // missing key; 28 bytes, nonce and tag with no cipher text, is the shortest accepted.
    if (!Base64DecodeStrict(stored.substr(kPrefix.size()), raw) || raw.size() < kNonceBytes + kTagBytes)
        Fail("Gespeichertes Geheimnis ist beschädigt.");
    // Never creates a key: a new key could not open anything stored before.
    const std::string key = LoadKey(false);
    if (key.empty()) Fail("Schlüsseldatei " + keyFile_.string() + " fehlt; gespeichertes Geheimnis nicht lesbar.");
    const std::string_view nonce(raw.data(), kNonceBytes);
    const std::string_view cipher(raw.data() + kNonceBytes, raw.size() - kNonceBytes - kTagBytes);
    // Copied into a string because the tag-setting control call takes a non-const pointer, which
    // only U's string overload gives.
    std::string tag = raw.substr(raw.size() - kTagBytes);
    std::string clear(cipher.size(), '\0');
    const TCryptoLibrary& crypto = Crypto();
    TCipherCtx ctx(crypto.EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || crypto.EVP_DecryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        crypto.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, U(key), U(nonce)) != 1 ||
        crypto.EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(kAad), static_cast<int>(kAad.size())) != 1 ||
        crypto.EVP_DecryptUpdate(ctx.get(), U(clear), &len, U(cipher), static_cast<int>(cipher.size())) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, U(tag)) != 1 ||
        crypto.EVP_DecryptFinal_ex(ctx.get(), U(clear) + len, &len) != 1)
        Fail("Gespeichertes Geheimnis ist beschädigt oder gehört zu einem anderen Schlüssel.");
    return clear;
}

}  // namespace quarvel
