// AIFF and WAVE decoding: the bundle's sounds, exact samples of small files made here, and
// malformed headers that must fail without reading past the bytes.
#include "platform/audio/SoundDecoder.h"

#include <gtest/gtest.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"

using foundation::Bytes;

namespace {

// Bytes one at a time: g++ 12 misreads inserts of initializer lists (-Wstringop-overflow).
void bytesOf(Bytes& b, std::uint32_t v, int count, bool bigEndian)
{
    // Shifts out one byte per round, from the top for big-endian and from the bottom otherwise.
    // With 0x1234 and count 2, big-endian shifts by 8 then 0 and gives 12 34, little-endian gives
    // 34 12.
    for (int i = 0; i < count; ++i)
        b.push_back(std::uint8_t(v >> (8 * (bigEndian ? count - 1 - i : i))));
}
void be32(Bytes& b, std::uint32_t v) { bytesOf(b, v, 4, true); }
void be16(Bytes& b, std::uint16_t v) { bytesOf(b, v, 2, true); }
void le32(Bytes& b, std::uint32_t v) { bytesOf(b, v, 4, false); }
void le16(Bytes& b, std::uint16_t v) { bytesOf(b, v, 2, false); }
void tag(Bytes& b, char const* t)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(t[i]));
}

// AIFF, mono, 16 bits, 22050 Hz, with the given samples; `bits` and `ssndOffset` can lie.
Bytes aiff(std::vector<std::int16_t> const& samples, std::uint16_t bits = 16, std::uint32_t ssndOffset = 0)
{
    // The body is built first because the FORM size counts everything after the size field, the
    // AIFF tag included. Four samples give 4 + 26 + 24 = 54 bytes of body and a file of 62.
    Bytes body;
    tag(body, "AIFF");
    tag(body, "COMM");
    be32(body, 18);
    be16(body, 1);
    be32(body, std::uint32_t(samples.size()));
    be16(body, bits);
    // 22050 as an 80-bit extended number.
    for (std::uint8_t byte : { 0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 })
        body.push_back(byte);
    tag(body, "SSND");
    // The chunk size covers the offset and block-size fields, 8 bytes together, and then two bytes
    // per sample: 16 for four samples. It stays honest even when ssndOffset lies.
    be32(body, std::uint32_t(8 + samples.size() * 2));
    be32(body, ssndOffset);
    be32(body, 0);
    for (auto s : samples)
        be16(body, std::uint16_t(s));
    Bytes file;
    tag(file, "FORM");
    be32(file, std::uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The samples are interleaved and counted over all channels, so six of them in stereo are three
// frames. The byte rate and the frame size follow from channels: 176400 and 4 for stereo.
Bytes wave(std::vector<std::int16_t> const& samples, std::uint16_t channels = 2, std::uint16_t format = 1)
{
    Bytes body;
    tag(body, "WAVE");
    tag(body, "fmt ");
    le32(body, 16);
    le16(body, format);
    le16(body, channels);
    le32(body, 44100);
    le32(body, 44100 * 2 * channels);
    le16(body, std::uint16_t(2 * channels));
    le16(body, 16);
    tag(body, "data");
    le32(body, std::uint32_t(samples.size() * 2));
    for (auto s : samples)
        le16(body, std::uint16_t(s));
    Bytes file;
    tag(file, "RIFF");
    le32(file, std::uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace

TEST(SoundDecoderTest, BundledSoundsDecode)
{
    for (auto const* name :
        { "Beep", "Beep2", "Export", "Timer1", "Timer2", "Star", "Idea", "Bug", "Bravo", "Shutter", "Tick" }) {
        auto path = foundation::AppPaths::pathForResource(name, "aif");
        ASSERT_FALSE(path.empty()) << name;
        auto sound = audio::decodeSoundFile(path);
        ASSERT_TRUE(sound.has_value()) << sound.error().message;
        EXPECT_EQ(sound->channels, 1) << name;
        EXPECT_EQ(sound->sampleRate, 22050) << name;
        EXPECT_GT(sound->duration(), 0.01) << name;
        EXPECT_LT(sound->duration(), 1.5) << name;
    }
}

TEST(SoundDecoderTest, SamplesComeOutExactly)
{
    // Both ends of the 16-bit range and small negatives are here because a swapped byte order or a
    // lost sign would change them: -1 is FF FF either way round, but 1 would turn into 256.
    std::vector<std::int16_t> const samples = { 0, 1, -1, 32767, -32768, 1234, -4321 };
    auto fromAiff = audio::decodeSound(aiff(samples), "big.aif");
    ASSERT_TRUE(fromAiff.has_value()) << fromAiff.error().message;
    EXPECT_EQ(fromAiff->samples, samples);
    EXPECT_EQ(fromAiff->sampleRate, 22050);

    std::vector<std::int16_t> const stereo = { 10, -10, 20, -20, 30, -30 };
    auto fromWave = audio::decodeSound(wave(stereo), "little.wav");
    ASSERT_TRUE(fromWave.has_value()) << fromWave.error().message;
    EXPECT_EQ(fromWave->samples, stereo);
    EXPECT_EQ(fromWave->channels, 2);
    EXPECT_EQ(fromWave->sampleRate, 44100);
    // Duration counts frames, not samples: six samples over two channels are three frames.
    EXPECT_DOUBLE_EQ(fromWave->duration(), 3.0 / 44100);
}

TEST(SoundDecoderTest, MalformedFilesFail)
{
    auto good = aiff({ 1, 2, 3, 4 });
    Bytes noCommon = good;
    // Index 12 is the C of COMM, after FORM, the size and AIFF at four bytes each.
    noCommon[12] = 'X'; // COMM renamed
    Bytes cut = wave({ 1, 2, 3, 4 }, 1);
    // Four mono samples are 8 bytes of data; cutting 3 leaves 5, which is two whole samples and
    // half of the third, while the header still says 8.
    cut.resize(cut.size() - 3); // the data chunk claims more than is there
    const struct {
        char const* name;
        Bytes bytes;
        bool decodes;
    } kCases[] = {
        { "empty", {}, false }, { "short", Bytes(good.begin(), good.begin() + 8), false },
        { "not a sound", Bytes(20, 'x'), false }, { "no COMM", noCommon, false }, { "24-bit", aiff({ 1, 2 }, 24), false },
        { "offset past the end", aiff({ 1, 2 }, 16, 1000), false }, { "float WAVE", wave({ 1, 2 }, 2, 3), false },
        { "five channels", wave({ 1, 2, 3, 4, 5 }, 5), false },
        { "header only", Bytes(good.begin(), good.begin() + 38), false }, // no sample data
        { "cut data", cut, true },                                        // what is there decodes, nothing past it
    };
    // The case name is also passed as the sound's name, and a failure has to repeat it in its
    // message. The header-only case stops at byte 38, which is 12 bytes of form header and the 26
    // of the COMM chunk, so SSND is absent altogether.
    for (auto const& c : kCases) {
        auto sound = audio::decodeSound(c.bytes, c.name);
        EXPECT_EQ(sound.has_value(), c.decodes) << c.name;
        if (!sound.has_value()) {
            EXPECT_NE(sound.error().message.find(c.name), std::string::npos) << sound.error().message;
        }
    }
    // Of the 5 bytes left only the whole samples 1 and 2 come out; the odd byte is dropped and not
    // padded into a third.
    EXPECT_EQ(audio::decodeSound(cut, "cut")->samples, (std::vector<std::int16_t> { 1, 2 }));
}
