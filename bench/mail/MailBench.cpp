// A message of ten 8 MP JPEG attachments composed into a reused memory buffer, against a plain
// base64 encode of the same bytes into a preallocated buffer (OpenSSL's EVP_EncodeBlock); the
// same message written to a file is reported beside it.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "bench/support/MedianReport.h"
#include "bench/support/SyntheticFrame.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/mail/Message.h"

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;
constexpr int kAttachments = 10;

// The JPEG is encoded once, on the first call, and each later call returns the same bytes, so the
// composing and the plain encode read identical input.
std::vector<std::uint8_t> const& frameJpeg()
{
    static std::vector<std::uint8_t> const bytes = [] {
        auto pixels = bench_support::syntheticFrameRGBX(kWidth, kHeight);
        // Rows are packed without padding: 3264 pixels of 4 bytes give a stride of 13,056 bytes.
        auto image = graphics::Image::adopt(std::move(pixels), kWidth, kHeight, std::size_t(kWidth) * 4,
            graphics::PixelLayout::RGBX, 1, graphics::orientationFromExif(1));
        return graphics::JpegCodec::encode(*image, 0.9).value();
    }();
    return bytes;
}

// Built once from frameJpeg(): the ten attachments carry the same bytes and differ only in name,
// Photo0.jpg to Photo9.jpg.
mail::Message const& message()
{
    static mail::Message const m = [] {
        mail::Message made { "camera@quillo.local", { "anne@example.org" }, "", "\n", {} };
        for (int k = 0; k < kAttachments; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "Photo%d.jpg", k);
            made.attachments.push_back(mail::Attachment::fromBytes(frameJpeg(), "image/jpeg", name));
        }
        return made;
    }();
    return m;
}

void BM_ComposeIntoBuffer(benchmark::State& state)
{
    mail::MessageBuffer buffer;
    (void)mail::composeInto(message(), "bench", buffer); // grown once, reused from here on
    for (auto _ : state) {
        if (!mail::composeInto(message(), "bench", buffer).has_value())
            state.SkipWithError("compose failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts the JPEG bytes going in, not the longer base64 text coming out, as BM_EncodeBlock
    // does, so the two rates compare directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kAttachments * std::int64_t(frameJpeg().size()));
}

void BM_EncodeBlock(benchmark::State& state)
{
    auto const& jpeg = frameJpeg();
    // Base64 writes 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a NUL: 10 bytes
    // make 4 groups, so 16 characters and 17 bytes of room.
    std::vector<unsigned char> out(kAttachments * (4 * ((jpeg.size() + 2) / 3) + 1));
    for (auto _ : state) {
        unsigned char* at = out.data();
        // The returned length leaves out the NUL, so each block overwrites the terminator of the
        // one before and the output runs on without gaps.
        for (int k = 0; k < kAttachments; ++k)
            at += EVP_EncodeBlock(at, jpeg.data(), int(jpeg.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kAttachments * std::int64_t(jpeg.size()));
}

void BM_ComposeToFile(benchmark::State& state)
{
    std::string const directory = "/tmp/quillo-bench-mail";
    std::string const path = "/tmp/quillo-bench-mail/message.eml";
    (void)foundation::createDirectory(directory);
    // Each pass writes to the same path under a new message id; making and removing the directory
    // stay outside the timed loop.
    for (auto _ : state) {
        if (!mail::composeToFile(message(), mail::newMessageId(), path).has_value())
            state.SkipWithError("write failed");
    }
    (void)foundation::removeItem(directory);
}

// Real time, not CPU time, so that waiting on the disk counts in the file case.
#define QUILLO_BENCH(...) BENCHMARK(__VA_ARGS__)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.2)->UseRealTime()

QUILLO_BENCH(BM_ComposeIntoBuffer);
QUILLO_BENCH(BM_EncodeBlock);
QUILLO_BENCH(BM_ComposeToFile);

} // namespace

int main(int argc, char** argv)
{
    // The flag goes ahead of the user's arguments, so the same flag given on the command line is
    // parsed later and wins.
    std::vector<char*> arguments { argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true") };
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    argc = int(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    message(); // the inputs outside the timings
    std::printf("attachments: %d x %zu bytes of JPEG\n", kAttachments, frameJpeg().size());
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int const missed = reporter.printComparisons({
        { "compose 10 x 8 MP into memory", "BM_ComposeIntoBuffer", "BM_EncodeBlock", 1.2 },
        { "compose 10 x 8 MP to a file", "BM_ComposeToFile", "BM_EncodeBlock", 0 },
    });
    benchmark::Shutdown();
    std::printf("%d of the targets missed\n", missed);
    // A missed target is only printed: the exit status stays 0.
    return 0;
}
