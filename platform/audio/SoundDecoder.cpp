// Chunk walkers for AIFF and WAVE. Every read is bounds-checked: a truncated or lying header
// fails with a message, it never reads past the bytes.
#include "platform/audio/SoundDecoder.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/Files.h"

namespace audio {

using foundation::Error;
using foundation::Result;

namespace {

Error bad(std::string const& name, std::string const& why)
{
    return Error::make("audio", 1, "cannot decode sound \"" + name + "\": " + why);
}

// The top byte is widened to unsigned first, since a byte promotes to int and shifting 0x80 or
// more by 24 would reach the sign bit.
std::uint32_t be32(std::uint8_t const* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint16_t be16(std::uint8_t const* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t le32(std::uint8_t const* p) { return (std::uint32_t(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0]; }
std::uint16_t le16(std::uint8_t const* p) { return std::uint16_t((p[1] << 8) | p[0]); }

// The 80-bit extended sample rate of an AIFF COMM chunk.
double extended80(std::uint8_t const* p)
{
    // The mask leaves out the sign bit, so a negative rate would be read as positive.
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if (exponent == 0 && mantissa == 0)
        return 0;
    // The mantissa is a 64-bit integer whose top bit stands for the units, hence the 63 on top of
    // the bias 16383. For 44100 the exponent field is 16398 and the mantissa 44100 * 2^48; 16398 -
    // 16383 - 63 = -48 scales it back to 44100.
    return std::ldexp(double(mantissa), exponent - 16383 - 63);
}

// The last step of both decoders: checks the header's values, then converts the bytes to signed
// 16-bit samples, with stereo channels still interleaved. `signed8` picks the 8-bit convention,
// signed in AIFF and unsigned around 128 in WAVE.
Result<PcmSound> finish(std::string const& name, int channels, int bits, double rate, std::uint8_t const* data, std::size_t size,
    bool bigEndian, bool signed8)
{
    if (channels != 1 && channels != 2)
        return bad(name, std::to_string(channels) + " channels");
    if (bits != 8 && bits != 16)
        return bad(name, std::to_string(bits) + "-bit samples");
    // Stated as a negated range so that NaN would fail too. An infinite rate, which extended80()
    // gives for a huge exponent, also stops here, before lround().
    if (!(rate >= 1000 && rate <= 192000))
        return bad(name, "sample rate out of range");
    if (!data)
        return bad(name, "no sample data");
    PcmSound sound;
    sound.channels = channels;
    sound.sampleRate = static_cast<int>(std::lround(rate));
    std::size_t const frameBytes = std::size_t(channels) * std::size_t(bits / 8);
    // Dividing by whole frames first drops an incomplete last one: 10 bytes of 16-bit stereo make
    // 10 / 4 = 2 frames, so 4 samples.
    std::size_t const count = size / frameBytes * channels;
    sound.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (bits == 16) {
            auto const* p = data + i * 2;
            sound.samples[i] = static_cast<std::int16_t>(bigEndian ? be16(p) : le16(p));
        } else {
            int v = signed8 ? static_cast<std::int8_t>(data[i]) : int(data[i]) - 128;
            // Scales 8 bits to the 16-bit range: -128 becomes -32768 and 127 becomes 32512.
            sound.samples[i] = static_cast<std::int16_t>(v * 256);
        }
    }
    if (sound.samples.empty())
        return bad(name, "no samples");
    return sound;
}

// Needs at least 12 bytes, which decodeSound() has checked, as the form header is read without a
// further test.
Result<PcmSound> decodeAiff(std::span<std::uint8_t const> bytes, std::string const& name)
{
    std::uint8_t const* p = bytes.data();
    bool compressed = std::memcmp(p + 8, "AIFC", 4) == 0;
    // The form's size leaves out its own first 8 bytes. A size beyond the file is cut to the bytes
    // present.
    std::size_t end = std::min<std::size_t>(bytes.size(), 8 + std::size_t(be32(p + 4)));
    int channels = 0, bits = 0;
    double rate = 0;
    bool haveCommon = false, littleEndian = false;
    std::uint8_t const* data = nullptr;
    std::size_t dataSize = 0;
    // The condition guarantees a full 8-byte chunk header, which also keeps `available` from
    // wrapping below zero.
    for (std::size_t at = 12; at + 8 <= end;) {
        std::uint32_t size = be32(p + at + 4);
        std::uint8_t const* chunk = p + at + 8;
        std::size_t available = end - (at + 8);
        if (std::memcmp(p + at, "COMM", 4) == 0) {
            if (size < 18 || available < 18)
                return bad(name, "short COMM chunk");
            // The frame count at offset 2 is passed over; the length comes from the sample chunk
            // instead.
            channels = be16(chunk);
            bits = be16(chunk + 6);
            rate = extended80(chunk + 8);
            haveCommon = true;
            if (compressed) {
                if (size < 22 || available < 22)
                    return bad(name, "short COMM chunk");
                // "sowt" marks plain samples in little-endian order and "NONE" plain big-endian
                // ones; other types are refused.
                if (std::memcmp(chunk + 18, "sowt", 4) == 0)
                    littleEndian = true;
                else if (std::memcmp(chunk + 18, "NONE", 4) != 0)
                    return bad(name, "compressed samples");
            }
        } else if (std::memcmp(p + at, "SSND", 4) == 0) {
            if (size < 8 || available < 8)
                return bad(name, "short SSND chunk");
            std::size_t offset = be32(chunk);
            std::size_t want = size - 8;
            // `available` is at least 8 here, so the subtraction cannot wrap, and `data` stays
            // within the bytes or just at their end.
            if (offset > available - 8)
                return bad(name, "sample offset past the end");
            data = chunk + 8 + offset;
            // With size 108 and offset 4, 100 - 4 = 96 bytes are samples, or fewer if the file
            // ends sooner. An offset beyond the chunk's own size gives 0.
            dataSize = std::min(want > offset ? want - offset : 0, available - 8 - offset);
        }
        // Chunks are padded to an even length that their size does not count: size 5 moves on by 8
        // + 5 + 1 = 14.
        at += 8 + std::size_t(size) + (size & 1);
    }
    // Checked after the walk, so COMM and SSND may come in either order.
    if (!haveCommon)
        return bad(name, "no COMM chunk");
    return finish(name, channels, bits, rate, data, dataSize, !littleEndian, true);
}

// The same walk as decodeAiff(), with little-endian numbers and the same need for 12 bytes.
Result<PcmSound> decodeWave(std::span<std::uint8_t const> bytes, std::string const& name)
{
    std::uint8_t const* p = bytes.data();
    std::size_t end = std::min<std::size_t>(bytes.size(), 8 + std::size_t(le32(p + 4)));
    int channels = 0, bits = 0;
    double rate = 0;
    bool haveFormat = false;
    std::uint8_t const* data = nullptr;
    std::size_t dataSize = 0;
    for (std::size_t at = 12; at + 8 <= end;) {
        std::uint32_t size = le32(p + at + 4);
        std::uint8_t const* chunk = p + at + 8;
        std::size_t available = end - (at + 8);
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            if (size < 16 || available < 16)
                return bad(name, "short fmt chunk");
            // Format tag 1 is plain PCM; other tags are refused, even where their samples might be
            // PCM.
            if (le16(chunk) != 1)
                return bad(name, "not PCM");
            channels = le16(chunk + 2);
            rate = le32(chunk + 4);
            bits = le16(chunk + 14);
            haveFormat = true;
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            data = chunk;
            // A chunk cut short by the end of the file still yields the samples that are there.
            dataSize = std::min<std::size_t>(size, available);
        }
        at += 8 + std::size_t(size) + (size & 1);
    }
    if (!haveFormat)
        return bad(name, "no fmt chunk");
    return finish(name, channels, bits, rate, data, dataSize, false, false);
}

} // namespace

Result<PcmSound> decodeSound(std::span<std::uint8_t const> bytes, std::string const& name)
{
    // Both formats open with 12 bytes: a tag, a size and a type. The comparisons below and both
    // decoders read them unchecked.
    if (bytes.size() < 12)
        return bad(name, bytes.empty() ? "empty file" : "too short");
    if (std::memcmp(bytes.data(), "FORM", 4) == 0
        && (std::memcmp(bytes.data() + 8, "AIFF", 4) == 0 || std::memcmp(bytes.data() + 8, "AIFC", 4) == 0))
        return decodeAiff(bytes, name);
    if (std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0)
        return decodeWave(bytes, name);
    return bad(name, "neither AIFF nor WAVE");
}

Result<PcmSound> decodeSoundFile(std::string const& path)
{
    auto bytes = foundation::readFile(path);
    if (!bytes.has_value())
        return Error::make("audio", 2, "cannot read sound \"" + path + "\": " + bytes.error().message);
    return decodeSound(bytes.value(), foundation::lastPathComponent(path));
}

} // namespace audio
