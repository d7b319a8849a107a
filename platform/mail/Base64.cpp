/*
 * Encodes bytes as MIME base64 in one pass: full 57-byte lines first, then one shorter line that
 * carries any padding. Whole triples go through a pair table built at compile time. The encoder
 * checks no bounds, so the size function must count exactly what it writes.
 */
#include "platform/mail/Base64.h"

#include <cstring>

namespace mail {

namespace {

constexpr std::size_t kLineInput = 57; // 76 output columns
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the lookups of a six-bit table.
struct PairTable {
    char pairs[4096][2];
    constexpr PairTable()
        : pairs()
    {
        for (int i = 0; i < 4096; ++i) {
            pairs[i][0] = kAlphabet[i >> 6];
            pairs[i][1] = kAlphabet[i & 63];
        }
    }
};

constexpr PairTable kPairs;

inline char* encodeTriple(std::uint8_t const* in, char* out)
{
    std::uint32_t const bits = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    std::memcpy(out, kPairs.pairs[bits >> 12], 2);
    std::memcpy(out + 2, kPairs.pairs[bits & 0xfff], 2);
    return out + 4;
}

} // namespace

std::size_t base64MimeEncodedSize(std::size_t size)
{
    // Rounds up, so a short last line also gets its CRLF: 58 bytes make 2 lines and 4 * 20 + 2 * 2
    // = 84 characters.
    std::size_t const lines = (size + kLineInput - 1) / kLineInput;
    return 4 * ((size + 2) / 3) + 2 * lines;
}

std::size_t base64MimeEncode(std::uint8_t const* in, std::size_t size, char* out)
{
    char* const start = out;
    while (size >= kLineInput) {
        for (std::size_t k = 0; k < kLineInput; k += 3)
            out = encodeTriple(in + k, out);
        *out++ = '\r';
        *out++ = '\n';
        in += kLineInput;
        size -= kLineInput;
    }
    // Without this return, an empty input or an exact multiple of 57 would end with a blank line.
    if (size == 0)
        return std::size_t(out - start);
    while (size >= 3) {
        out = encodeTriple(in, out);
        in += 3;
        size -= 3;
    }
    if (size > 0) {
        std::uint32_t bits = std::uint32_t(in[0]) << 16;
        if (size == 2)
            bits |= std::uint32_t(in[1]) << 8;
        *out++ = kAlphabet[bits >> 18];
        *out++ = kAlphabet[(bits >> 12) & 63];
        *out++ = size == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out++ = '\r';
    *out++ = '\n';
    return std::size_t(out - start);
}

} // namespace mail
