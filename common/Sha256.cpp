/*
 * Hashes bytes with SHA-256 through the crypto library's SHA256 entry point, returning either 64
 * lower-case hex characters or the 32 raw digest bytes.
 */
#include "common/Sha256.h"

#include "common/CryptoLibrary.h"


namespace quarvel {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    CryptoLibrary().SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char b : digest) {
        // High nibble first, so a digest byte 0xA7 becomes "a7".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

std::string Sha256Bytes(std::string_view bytes) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    CryptoLibrary().SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

}  // namespace quarvel
