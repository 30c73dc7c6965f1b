/*
 * Checks a detached SHA-256 signature over a file's bytes against a PEM public key, calling
 * OpenSSL only through the function table that CryptoLibrary() returns. The RAII helpers free the
 * BIO, key and digest context, close the descriptor, and clear the thread's error queue on every
 * return. Steps run in a fixed order: load the library, read the key, set up the verify context,
 * stream the file into it, then compare the signature.
 */
#include "platform/PackageSignature.h"

#include "common/CryptoLibrary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>


namespace quarvel {

namespace {

struct TBioFree {
    void operator()(BIO* b) const { CryptoLibrary().BIO_free(b); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* k) const { CryptoLibrary().EVP_PKEY_free(k); }
};
struct TMdCtxFree {
    void operator()(EVP_MD_CTX* c) const { CryptoLibrary().EVP_MD_CTX_free(c); }
};
// A failed check leaves entries on the thread's OpenSSL error queue, where the
// next TLS exchange on this thread would read them as its own.
struct TErrorQueueClear {
    ~TErrorQueueClear() { CryptoLibrary().ERR_clear_error(); }
};
struct TFdClose {
    int fd;
    ~TFdClose() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool VerifyFileSignature(const std::filesystem::path& file, std::string_view signature,
                         std::string_view publicKeyPem, std::string& reason) {
    const TCryptoLibrary* loaded = nullptr;
    // CryptoLibrary() throws std::runtime_error when the library cannot be loaded, and its message
    // becomes the reason.
    try {
        loaded = &CryptoLibrary();
    } catch (const std::runtime_error& e) {
        reason = e.what();
        return false;
    }
    const TCryptoLibrary& crypto = *loaded;
    // Declared only after loading succeeded, because its destructor calls CryptoLibrary(). It
    // clears the queue on success too.
    const TErrorQueueClear clearErrors;
    if (signature.empty()) {
        reason = "Die Signatur ist leer.";
        return false;
    }
    // The key text is not copied. A null BIO skips the PEM read, so both failures give the same
    // reason.
    std::unique_ptr<BIO, TBioFree> bio(crypto.BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    std::unique_ptr<EVP_PKEY, TKeyFree> key(bio ? crypto.PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        reason = "Der eingebaute Prüfschlüssel ist nicht lesbar.";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(crypto.EVP_MD_CTX_new());
    // Fixes SHA-256 as the digest; whether it is EC or RSA follows from the key.
    if (!ctx || crypto.EVP_DigestVerifyInit(ctx.get(), nullptr, crypto.EVP_sha256(), nullptr, key.get()) != 1) {
        reason = "Der eingebaute Prüfschlüssel taugt nicht für SHA-256-Signaturen.";
        return false;
    }
    TFdClose in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        reason = "Die Datei ist nicht lesbar: " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // One 64 KiB buffer is reused for every read, so memory use does not grow with the file.
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried instead of being reported as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = "Die Datei ist nicht lesbar: " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        if (crypto.EVP_DigestVerifyUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1) {
            reason = "Die Signatur konnte nicht geprüft werden.";
            return false;
        }
    }
    // Any result other than 1 fails, whether the signature does not match or cannot be parsed at
    // all.
    if (crypto.EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) != 1) {
        reason = "Die Signatur passt nicht zum Installer.";
        return false;
    }
    return true;
}

}  // namespace quarvel
