/*
 * Holds one P-256 key pair from OpenSSL, made at construction. Its public half is exported as PEM,
 * and data is signed with ECDSA over SHA-256. FakeInstaller makes repeatable filler bytes.
 */
#include "tests/fakes/SigningKey.h"

#include <stdexcept>

#include <openssl/pem.h>

namespace quarvel::fakes {

TSigningKey::TSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
    if (!key_) throw std::runtime_error("test key pair not made");
}

std::string TSigningKey::PublicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string TSigningKey::Sign(const std::string& bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    std::string sig;
    // A first call with a null buffer asks for the largest signature length, and the second call
    // signs. The DER length varies, so the string is cut to the length returned; if setup fails,
    // the result is empty.
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1) {
        sig.resize(len);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    return sig;
}

std::string FakeInstaller(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte i is (i*131+7) mod 256, so byte 2 is 13; the first two bytes are then overwritten with
    // "MZ".
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

}  // namespace quarvel::fakes
