/*
 * Converts between bytes and standard Base64 text. Encoding packs each three bytes into a 24-bit
 * number and emits four six-bit characters, padding a last partial group with "="; the
 * line-breaking variant encodes first and then cuts the flat text. Decoding looks each character
 * up in a table built at compile time from the same alphabet, so both directions agree, and
 * collects groups of four before emitting bytes.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdint>

namespace quarvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    // Every byte outside the alphabet stays -1, which the decoder treats as invalid.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // rest is 1 or 2; for 5 bytes one full group is written, rest is 2, giving three characters
    // and one "=", 8 in all.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = p[i] << 16;
        if (rest == 2) n |= p[i + 1] << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64EncodeLines(std::string_view bytes, std::size_t lineLength, std::string_view lineBreak) {
    const std::string flat = Base64Encode(bytes);
    // No break when no length is given or the text fits on one line; 10 characters with length 4
    // become 4, break, 4, break, 2.
    if (lineLength == 0 || flat.size() <= lineLength) return flat;
    std::string out;
    out.reserve(flat.size() + (flat.size() / lineLength + 1) * lineBreak.size());
    for (std::size_t pos = 0; pos < flat.size(); pos += lineLength) {
        if (pos > 0) out += lineBreak;
        out.append(flat, pos, lineLength);
    }
    return out;
}

bool Base64DecodeStrict(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    std::uint32_t quad = 0;
    int filled = 0;    // characters of the current group of four
    int padding = 0;   // "=" seen; only allowed at the very end
    bool bad = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            // Padding needs at least two real characters in its group and at most two "=": two
            // characters and "==" give one byte, three characters and "=" give two.
            if (filled < 2 || ++padding > 2) {
                bad = true;
                break;
            }
            ++filled;
            quad <<= 6;
            if (filled == 4) {
                out += static_cast<char>((quad >> 16) & 0xFF);
                if (padding == 1) out += static_cast<char>((quad >> 8) & 0xFF);
                filled = 0;
            }
            continue;
        }
        const std::int8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0 || padding > 0) {
            bad = true;
            break;
        }
        quad = (quad << 6) | static_cast<std::uint32_t>(v);
        if (++filled == 4) {
            out += static_cast<char>((quad >> 16) & 0xFF);
            out += static_cast<char>((quad >> 8) & 0xFF);
            out += static_cast<char>(quad & 0xFF);
            filled = 0;
            quad = 0;
        }
    }
    if (bad || filled != 0) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace quarvel
