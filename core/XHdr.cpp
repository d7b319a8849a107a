// X's HDR merge: OpenCV converts, resizes and copies; the alignment, the contrast change and the
// blend are the integer kernels of core/kernels/HdrMerge.
#include "core/X.h"

#include <future>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/kernels/HdrMerge.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

namespace core {

using namespace core::kernels;

// Kept between merges so that a series of shots does not reallocate full-size frames.
struct X::HdrBuffers {
    std::mutex mutex; // one merge at a time uses them
    HdrAlignScratch scratch;
    cv::Mat second; // the second frame moved (or copied), then blended in place
    cv::Mat grey, smallGrey, smallBlurred;
    cv::Mat rgba;
};

namespace {

HdrConstPixels constPixels(cv::Mat const& m) { return { m.data, m.cols, m.rows, m.step[0] }; }

HdrPixels pixels(cv::Mat& m) { return { m.data, m.cols, m.rows, m.step[0] }; }

} // namespace

std::shared_ptr<graphics::Image> X::createHDRImage(std::shared_ptr<graphics::Image> first,
    std::shared_ptr<graphics::Image> second)
{
    if (!first || !second)
        return nullptr;
    clearSquareImageCache();

    // The two frames are drawn side by side: each is a full-size conversion.
    auto drawing = std::async(std::launch::async, [this, &second] {
        auto image = CreateIplImageFromUIImage(*second, 4);
        second.reset();
        return image;
    });
    std::unique_ptr<cv::Mat> i1 = CreateIplImageFromUIImage(*first, 4);
    first.reset();
    std::unique_ptr<cv::Mat> i2 = drawing.get();
    if (!i1 || !i2 || i1->empty() || i2->empty()) {
        foundation::log("HDR merge: a frame cannot be drawn");
        return nullptr;
    }
    int w = i1->cols, h = i1->rows;
    if (i2->cols != w || i2->rows != h) {
        // The frames' pixels are read side by side: the second must cover the first.
        foundation::log("HDR merge: second frame " + std::to_string(i2->cols) + "x" + std::to_string(i2->rows) + " scaled to "
            + std::to_string(w) + "x" + std::to_string(h));
        cv::Mat scaled;
        cv::resize(*i2, scaled, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
        *i2 = scaled;
    }

    {
        static std::mutex creation;
        std::lock_guard lock(creation);
        if (!m_hdrBuffers)
            m_hdrBuffers = std::make_shared<HdrBuffers>();
    }
    HdrBuffers& b = *m_hdrBuffers;
    std::lock_guard lock(b.mutex);

    // The luminance of the second frame before any shift.
    cv::cvtColor(*i2, b.grey, cv::COLOR_BGR2GRAY);

    b.second.create(h, w, CV_8UC3);
    if (getSetting("HDRAlign").boolValue()) {
        b.scratch.prepare(w, h);
        HdrShift shift = hdrAlignMtb(constPixels(*i1), constPixels(*i2), b.scratch);
        hdrShiftBGR(constPixels(*i2), shift, pixels(b.second));
    } else {
        i2->copyTo(b.second);
    }
    i2.reset();

    // The mask: the luminance blurred very wide at a tenth of the size, scaled back up.
    int sw = hdrMaskSide(w), sh = hdrMaskSide(h);
    cv::resize(b.grey, b.smallGrey, cv::Size(sw, sh), 0, 0, cv::INTER_CUBIC);
    b.smallBlurred.create(sh, sw, CV_8UC1);
    b.smallGrey.copyTo(b.smallBlurred); // a radius of 0 leaves the destination as it is
    doGaussianBlur(b.smallGrey.data, b.smallBlurred.data, sw / 4, sh / 4, 1, sw, sh, int(b.smallGrey.step[0]));
    cv::resize(b.smallBlurred, b.grey, cv::Size(w, h), 0, 0, cv::INTER_LANCZOS4);

    // Contrast and blend are per pixel: bands of rows run in parallel.
    int factor = hdrContrastFactor(10.0f / 254.0f);
    cv::parallel_for_(
        cv::Range(0, h),
        [&](cv::Range const& rows) {
            cv::Rect band(0, rows.start, w, rows.end - rows.start);
            cv::Mat second = b.second(band), first = (*i1)(band), mask = b.grey(band);
            hdrContrastBGR(pixels(second), factor);
            hdrBlend(pixels(second), constPixels(first), constPixels(mask));
        },
        8);
    i1.reset();

    cv::cvtColor(b.second, b.rgba, cv::COLOR_BGR2RGBA);
    return UIImageFromIplImage(b.rgba);
}

std::pair<float, float> X::mtbAlign(std::uint8_t const* first, std::uint8_t const* second, int width, int height,
    int bytesPerPixel)
{
    VERIFY(bytesPerPixel == 3);
    HdrAlignScratch scratch;
    scratch.prepare(width, height);
    std::size_t stride = std::size_t(width) * 3;
    HdrShift shift = hdrAlignMtb({ first, width, height, stride }, { second, width, height, stride }, scratch);
    return { float(shift.dx), float(shift.dy) };
}

void X::changeContrastBGR(std::uint8_t* bytes, std::uint8_t const*, float contrast, int bytesPerPixel, int width,
    int height) const
{
    VERIFY(bytesPerPixel == 3);
    hdrContrastBGR({ bytes, width, height, std::size_t(width) * 3 }, hdrContrastFactor(contrast));
}

} // namespace core
