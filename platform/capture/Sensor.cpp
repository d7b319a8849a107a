#include "platform/capture/Sensor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/Image.h"
#include "platform/media/MovieInfo.h"

namespace capture {

namespace {

constexpr double kWhite = 4096; // the 16-bit code of diffuse white
constexpr double kPi = 3.14159265358979323846;
constexpr int kMeterW = 64, kMeterH = 48;

double smoothstep(double a, double b, double x)
{
    double const t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Linear light of the synthetic scene at (u, v) in [0, 1]² (v down), as B, G, R in units of
// diffuse white: a warm-lit room with dark corners, a daylight window with mullions and a
// finely textured band, plus noise on a grid fixed to the scene so every size shows the same.
std::array<double, 3> sceneLight(double u, double v, std::uint32_t seed)
{
    double const n = (hash(std::uint32_t(std::int64_t(u * 4096)), std::uint32_t(std::int64_t(v * 3072)), seed) & 0xffff) / 65535.0
        - 0.5;
    // The window: daylight, far brighter than the room.
    if (u >= 0.36 && u < 0.64 && v >= 0.10 && v < 0.40) {
        bool const mullion = std::abs(u - 0.5) < 0.008 || std::abs(v - 0.25) < 0.01;
        if (mullion)
            return { 0.03, 0.035, 0.04 };
        double const sky = 8.0 * (1.0 + 0.1 * (0.4 - v)) * (1 + 0.02 * n);
        return { sky * 1.15, sky * 1.0, sky * 0.9 };
    }
    double reflectance = 0.35 + 0.05 * std::sin(u * 7.0) * std::cos(v * 5.0) + 0.04 * n;
    // The texture: a fine checker with noise, for focus and alignment.
    if (u >= 0.12 && u < 0.88 && v >= 0.55 && v < 0.90) {
        int const cx = int(u * 213), cy = int(v * 160);
        reflectance = ((cx + cy) & 1 ? 0.6 : 0.15) + 0.08 * n;
    }
    double const r2 = ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) / 0.5;
    double const falloff = 1 - 0.96 * smoothstep(0.35, 1.0, r2);
    double const e = reflectance * falloff;
    return { e * 0.6, e * 0.85, e * 1.0 }; // tungsten: red-heavy
}

// The moving light: a warm glow circling under the window.
struct LightSpot {
    double u, v, sigma, peak;
};
LightSpot lightAt(double time)
{
    double const a = 2 * kPi * time / 4.0;
    return { 0.5 + 0.3 * std::cos(a), 0.72 + 0.08 * std::sin(a), 0.01, 5.0 };
}
constexpr double kLightTint[3] = { 0.7, 0.9, 1.0 };

std::array<std::uint8_t, 65536> const& gammaTable()
{
    static auto const table = [] {
        std::array<std::uint8_t, 65536> t {};
        for (int i = 0; i < 65536; ++i)
            t[i] = std::uint8_t(std::lround(255.0 * std::pow(i / 65535.0, 1 / 2.2)));
        return t;
    }();
    return table;
}

std::array<std::uint16_t, 256> const& degammaTable()
{
    static auto const table = [] {
        std::array<std::uint16_t, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[i] = std::uint16_t(std::lround(kWhite * std::pow(i / 255.0, 2.2)));
        return t;
    }();
    return table;
}

// Runs fn(first, last) over [0, count) in bands of 64 or more on the pool; each item is
// independent of the others, so the result is the same bytes as one pass.
template <typename Fn>
void inBands(int count, Fn const& fn)
{
    auto& pool = foundation::WorkerPool::shared();
    int const bands = std::clamp(count / 64, 1, pool.threadCount());
    pool.run(bands, [&](int b) { fn(count * b / bands, count * (b + 1) / bands); });
}

std::uint16_t code(double light) { return std::uint16_t(std::clamp(light * kWhite + 0.5, 0.0, 65535.0)); }

} // namespace

double SensorState::exposureTime() const
{
    // gain 1 is 1/60 s at ISO 100; the time grows to 1/15 s before the ISO does.
    double const product = gain / 60.0; // seconds at ISO 100
    double t = product * 100.0 / 64.0;
    return std::clamp(t, 1.0 / 20000, 1.0 / 15);
}

int SensorState::iso() const
{
    double const iso = gain / 60.0 * 100.0 / exposureTime();
    return int(std::clamp(std::lround(iso), 64L, 1000L));
}

double SimulatedSensor::Ramp::value() const
{
    return left <= 0 ? to : from; // step() moves `from` along the ramp
}

// The scene at one pixel size: sharp and blurred linear light with a margin for the shake, and
// the metering grid.
struct SimulatedSensor::Scene {
    int width = 0, height = 0, margin = 0, paddedW = 0, paddedH = 0;
    std::vector<std::uint16_t> sharp;   // B, G, R per pixel, paddedW × paddedH
    std::vector<std::uint16_t> blurred; // empty for large sizes: stills are taken sharp
    bool fromSource = false;
};

struct SimulatedSensor::Tables {
    double key[5] = { -1, -1, -1, -1, -1 };
    std::vector<std::uint8_t> lut[3]; // per channel, by 16-bit code
    // The same by code / 16, for the glow: small enough to stay cached after a frame's copy.
    std::array<std::uint8_t, 4096> coarse[3];
};

struct SimulatedSensor::Cache {
    std::shared_ptr<Scene const> scene;
    std::shared_ptr<Tables const> tables;
    int ox = -1, oy = -1, defocus = -1;
    std::size_t stride = 0;
    std::shared_ptr<PixelBuffer const> previous;        // the last frame, read only
    std::shared_ptr<std::vector<int> const> cols, rows; // its source columns and rows
    std::tuple<int, int, int, int, double, bool> colsKey { -1, -1, -1, -1, 0, false };
    int lightX0 = 0, lightX1 = 0, lightY0 = 0, lightY1 = 0; // where its light was drawn
};

SimulatedSensor::SimulatedSensor() = default;

SimulatedSensor::~SimulatedSensor()
{
    std::vector<std::thread> helpers;
    {
        std::lock_guard lock(m_mutex);
        helpers.swap(m_helpers);
    }
    for (auto& helper : helpers)
        helper.join();
}

void SimulatedSensor::prepare(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<std::thread> finished;
    std::unique_lock lock(m_mutex);
    std::pair const key { width, height };
    if (m_scenes.contains(key) || m_preparing.contains(key))
        return;
    if (m_preparing.empty())
        finished.swap(m_helpers); // every helper is done or just returning
    auto done = std::make_shared<std::promise<void>>();
    m_preparing.emplace(key, done->get_future().share());
    m_helpers.emplace_back([this, key, done] {
        build(key.first, key.second);
        {
            std::lock_guard hold(m_mutex);
            m_preparing.erase(key);
        }
        done->set_value();
    });
    lock.unlock();
    for (auto& helper : finished)
        helper.join();
}

void SimulatedSensor::setSeed(std::uint32_t seed)
{
    std::lock_guard lock(m_mutex);
    if (seed == m_seed)
        return;
    m_seed = seed;
    m_scenes.clear();
    m_cache.reset();
}

std::uint32_t SimulatedSensor::seed() const
{
    std::lock_guard lock(m_mutex);
    return m_seed;
}

void SimulatedSensor::setHandShake(double fraction)
{
    std::lock_guard lock(m_mutex);
    m_shake = std::clamp(fraction, 0.0, 0.02);
}

void SimulatedSensor::setSettleFrames(int frames)
{
    std::lock_guard lock(m_mutex);
    m_settle = std::max(1, frames);
}

int SimulatedSensor::settleFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_settle;
}

foundation::Result<void> SimulatedSensor::setSource(std::string const& path)
{
    std::shared_ptr<graphics::Image> image;
    auto decoded = graphics::Image::fromFile(path);
    if (decoded.has_value()) {
        image = decoded.value();
    } else {
        // Not a picture: the first frame of a movie.
        auto movie = media::MovieInfo::open(path);
        if (!movie.has_value())
            return foundation::Error::make("capture", 1, "cannot use " + path + " as the camera: " + decoded.error().message);
        auto frame = TRY(movie->firstFrame());
        image = graphics::Image::copy(frame.rgba.data(), frame.width, frame.height, std::size_t(frame.width) * 4,
            graphics::PixelLayout::RGBAStraight);
    }
    if (!image || image->width() <= 0 || image->height() <= 0)
        return foundation::Error::make("capture", 1, "cannot use " + path + " as the camera: empty picture");
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(image->width()) * image->height() * 4);
    image->readPixels(
        { pixels->data(), image->width(), image->height(), std::size_t(image->width()) * 4, graphics::PixelLayout::BGRX });
    std::lock_guard lock(m_mutex);
    m_sourcePixels = std::move(pixels);
    m_sourceWidth = image->width();
    m_sourceHeight = image->height();
    ++m_sourceGeneration;
    m_scenes.clear();
    m_cache.reset();
    return {};
}

void SimulatedSensor::clearSource()
{
    std::lock_guard lock(m_mutex);
    m_sourcePixels.reset();
    m_scenes.clear();
    m_cache.reset();
}

bool SimulatedSensor::hasSource() const
{
    std::lock_guard lock(m_mutex);
    return m_sourcePixels != nullptr;
}

std::shared_ptr<SimulatedSensor::Scene const> SimulatedSensor::scene(int width, int height)
{
    std::shared_future<void> preparing;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_scenes.find({ width, height });
        if (it != m_scenes.end())
            return it->second;
        if (auto p = m_preparing.find({ width, height }); p != m_preparing.end())
            preparing = p->second;
    }
    if (preparing.valid()) {
        preparing.wait();
        std::lock_guard lock(m_mutex);
        auto it = m_scenes.find({ width, height });
        if (it != m_scenes.end())
            return it->second;
        // The scene changed while the helper built it: made again below.
    }
    return build(width, height);
}

std::shared_ptr<SimulatedSensor::Scene const> SimulatedSensor::build(int width, int height)
{
    std::shared_ptr<std::vector<std::uint8_t> const> source;
    int sw = 0, sh = 0;
    std::uint32_t seed;
    {
        std::lock_guard lock(m_mutex);
        source = m_sourcePixels;
        sw = m_sourceWidth, sh = m_sourceHeight;
        seed = m_seed;
    }
    auto scene = std::make_shared<Scene>();
    scene->width = width, scene->height = height;
    scene->margin = std::max(4, width / 50);
    scene->paddedW = width + 2 * scene->margin, scene->paddedH = height + 2 * scene->margin;
    scene->fromSource = source != nullptr;
    std::size_t const count = std::size_t(scene->paddedW) * scene->paddedH * 3;
    scene->sharp.resize(count);
    int const m = scene->margin;
    if (source) {
        // The picture covers the frame (its overhang cut evenly); the margin repeats its edges.
        auto const& degamma = degammaTable();
        double const scale = std::max(double(width) / sw, double(height) / sh);
        double const offX = (sw - width / scale) / 2, offY = (sh - height / scale) / 2;
        for (int y = 0; y < scene->paddedH; ++y) {
            double const fy = std::clamp(offY + (std::clamp(y - m, 0, height - 1) + 0.5) / scale - 0.5, 0.0, sh - 1.0);
            int const y0 = int(fy), y1 = std::min(y0 + 1, sh - 1);
            double const wy = fy - y0;
            for (int x = 0; x < scene->paddedW; ++x) {
                double const fx = std::clamp(offX + (std::clamp(x - m, 0, width - 1) + 0.5) / scale - 0.5, 0.0, sw - 1.0);
                int const x0 = int(fx), x1 = std::min(x0 + 1, sw - 1);
                double const wx = fx - x0;
                std::uint16_t* out = &scene->sharp[(std::size_t(y) * scene->paddedW + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int px, int py) { return double(degamma[(*source)[(std::size_t(py) * sw + px) * 4 + c]]); };
                    double const v = (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy)
                        + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
                    out[c] = std::uint16_t(std::lround(v));
                }
            }
        }
    } else {
        // Prepared in bands: the first frame waits for it.
        inBands(scene->paddedH, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                double const v = (y - m + 0.5) / height;
                for (int x = 0; x < scene->paddedW; ++x) {
                    double const u = (x - m + 0.5) / width;
                    auto const light = sceneLight(u, v, seed);
                    std::uint16_t* out = &scene->sharp[(std::size_t(y) * scene->paddedW + x) * 3];
                    for (int c = 0; c < 3; ++c)
                        out[c] = code(light[c]);
                }
            }
        });
    }
    if (width <= 2048) {
        // Out of focus: two box passes of about a 170th of the width.
        int const r = std::max(1, width / 170);
        int const pw = scene->paddedW, ph = scene->paddedH;
        std::vector<std::uint16_t> tmp(count);
        auto pass = [&](std::vector<std::uint16_t> const& in, std::vector<std::uint16_t>& out, bool horizontal) {
            int const lines = horizontal ? ph : pw, length = horizontal ? pw : ph;
            std::size_t const step = horizontal ? 3 : std::size_t(pw) * 3;
            inBands(lines, [&](int first, int last) {
                for (int line = first; line < last; ++line) {
                    std::size_t const start = horizontal ? std::size_t(line) * pw * 3 : std::size_t(line) * 3;
                    for (int c = 0; c < 3; ++c) {
                        std::uint32_t sum = 0;
                        auto px = [&](int i) { return in[start + std::size_t(std::clamp(i, 0, length - 1)) * step + c]; };
                        for (int i = -r; i <= r; ++i)
                            sum += px(i);
                        for (int i = 0; i < length; ++i) {
                            out[start + std::size_t(i) * step + c] = std::uint16_t(sum / (2 * r + 1));
                            sum += px(i + r + 1);
                            sum -= px(i - r);
                        }
                    }
                }
            });
        };
        scene->blurred.resize(count);
        pass(scene->sharp, tmp, true);
        pass(tmp, scene->blurred, false);
    }
    std::lock_guard lock(m_mutex);
    if (seed != m_seed || (source != m_sourcePixels))
        return scene; // the scene changed meanwhile: use it once, keep nothing
    return m_scenes.emplace(std::pair { width, height }, std::move(scene)).first->second;
}

double SimulatedSensor::meter(geometry::Point point, double time)
{
    // A grid of the scene at metering resolution, around the point: a window a sixth of the frame.
    auto grid = scene(kMeterW, kMeterH);
    LightSpot const spot = lightAt(time);
    double sum = 0;
    int count = 0;
    int const x0 = int(std::floor((point.x - 1.0 / 12) * kMeterW)), x1 = int(std::ceil((point.x + 1.0 / 12) * kMeterW));
    int const y0 = int(std::floor((point.y - 1.0 / 12) * kMeterH)), y1 = int(std::ceil((point.y + 1.0 / 12) * kMeterH));
    for (int y = std::max(0, y0); y < std::min(kMeterH, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kMeterW, x1); ++x) {
            std::uint16_t const* p = &grid->sharp[(std::size_t(y + grid->margin) * grid->paddedW + x + grid->margin) * 3];
            double lum = (0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2]) / kWhite;
            if (!grid->fromSource) {
                double const du = (x + 0.5) / kMeterW - spot.u, dv = ((y + 0.5) / kMeterH - spot.v) * kMeterH / kMeterW;
                lum += spot.peak * std::exp(-(du * du + dv * dv) / (2 * spot.sigma * spot.sigma)) * 0.9;
            }
            sum += lum;
            ++count;
        }
    return count ? sum / count : 0.18;
}

void SimulatedSensor::targetsFor(CaptureDevice::Controls const& controls, double time, double& gain, double wb[3])
{
    bool const fromSource = hasSource();
    double const bias = std::pow(2.0, controls.exposureBias);
    if (fromSource) {
        // A user's picture is already exposed and balanced.
        gain = bias;
        wb[0] = wb[1] = wb[2] = 1;
        return;
    }
    double const metered = std::max(1e-4, meter(controls.exposurePoint, time));
    gain = std::clamp(0.18 / metered * bias, 1.0 / 64, 64.0);
    // Grey world over the room: the walls' tungsten cast taken out.
    wb[0] = 1 / 0.6, wb[1] = 1 / 0.85, wb[2] = 1.0;
    double const g = wb[1];
    for (int c = 0; c < 3; ++c)
        wb[c] /= g;
}

void SimulatedSensor::resetAutoModes()
{
    std::lock_guard lock(m_mutex);
    m_started = false;
}

SensorState SimulatedSensor::step(CaptureDevice& device, double time)
{
    auto const controls = device.controls();
    double targetGain, targetWb[3];
    targetsFor(controls, time, targetGain, targetWb);

    SensorState state;
    bool adjustingFocus, adjustingExposure, adjustingWb;
    {
        std::lock_guard lock(m_mutex);
        int const settle = m_settle;
        if (!m_started) {
            m_started = true;
            m_focusGeneration = controls.focusGeneration;
            m_exposureGeneration = controls.exposureGeneration;
            m_wbGeneration = controls.whiteBalanceGeneration;
            m_focusLeft = 0;
            m_gain = { targetGain, targetGain, 0 };
            for (int c = 0; c < 3; ++c)
                m_wb[c] = { targetWb[c], targetWb[c], 0 };
        }
        // Focus: a change moves the lens, out of focus at first and sharp after `settle` frames.
        if (controls.focusGeneration != m_focusGeneration) {
            m_focusGeneration = controls.focusGeneration;
            if (controls.focus != FocusMode::Locked)
                m_focusLeft = settle;
        }
        state.defocus = double(m_focusLeft) / settle;
        adjustingFocus = m_focusLeft > 0;
        if (m_focusLeft > 0)
            --m_focusLeft;

        // Exposure and white balance: ramps in log space over `settle` frames toward the target,
        // started by a change of the controls or, when continuous, by a drift of a quarter stop.
        auto retarget = [&](Ramp& ramp, double target, bool changed, bool continuous) {
            bool const drifted = continuous && std::abs(std::log2(target / ramp.to)) > 0.25;
            if ((changed || drifted) && std::abs(std::log2(target / ramp.from)) > 1e-6)
                ramp = { ramp.from, target, settle };
        };
        auto advance = [](Ramp& ramp) {
            if (ramp.left > 0) {
                ramp.from *= std::pow(ramp.to / ramp.from, 1.0 / ramp.left);
                --ramp.left;
            }
        };
        bool const exposureChanged = controls.exposureGeneration != m_exposureGeneration;
        m_exposureGeneration = controls.exposureGeneration;
        bool const exposureFree = controls.exposure != ExposureMode::Locked;
        if (exposureFree)
            retarget(m_gain, targetGain, exposureChanged, controls.exposure == ExposureMode::ContinuousAutoExposure);
        else
            m_gain.left = 0, m_gain.to = m_gain.from; // held where it stands
        adjustingExposure = m_gain.left > 0;
        advance(m_gain);
        state.gain = m_gain.from;

        bool const wbChanged = controls.whiteBalanceGeneration != m_wbGeneration;
        m_wbGeneration = controls.whiteBalanceGeneration;
        bool const wbFree = controls.whiteBalance != WhiteBalanceMode::Locked;
        adjustingWb = false;
        for (int c = 0; c < 3; ++c) {
            if (wbFree)
                retarget(m_wb[c], targetWb[c], wbChanged, true);
            else
                m_wb[c].left = 0, m_wb[c].to = m_wb[c].from;
            adjustingWb |= m_wb[c].left > 0;
            advance(m_wb[c]);
            state.wb[c] = m_wb[c].from;
        }

        state.frame = ++m_frame;
        state.time = time;
        state.fill = controls.torch == TorchMode::On ? 0.25 : 0;
        state.fromSource = m_sourcePixels != nullptr;
        if (m_shake > 0) {
            std::uint32_t const h = hash(std::uint32_t(m_frame), 0x5eed, m_seed);
            state.shakeX = ((h & 0xffff) / 65535.0 * 2 - 1) * m_shake;
            state.shakeY = ((h >> 16) / 65535.0 * 2 - 1) * m_shake;
        }
        m_last = state;
    }
    device.reportAdjusting(adjustingFocus, adjustingExposure, adjustingWb);
    return state;
}

SensorState SimulatedSensor::lastState() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

void SimulatedSensor::render(SensorState const& state, PixelBuffer& buffer, double crop, bool mirror)
{
    renderInto(state, buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow(), crop, mirror, nullptr);
}

void SimulatedSensor::render(SensorState const& state, std::shared_ptr<PixelBuffer> const& buffer)
{
    if (buffer)
        renderInto(state, buffer->baseAddress(), buffer->width(), buffer->height(), buffer->bytesPerRow(), 1, false, &buffer);
}

void SimulatedSensor::render(SensorState const& state, std::uint8_t* out, int width, int height, std::size_t stride, double crop,
    bool mirror)
{
    renderInto(state, out, width, height, stride, crop, mirror, nullptr);
}

void SimulatedSensor::renderInto(SensorState const& state, std::uint8_t* out, int width, int height, std::size_t stride,
    double crop, bool mirror, std::shared_ptr<PixelBuffer> const* frame)
{
    if (!out || width <= 0 || height <= 0)
        return;
    auto const sc = scene(width, height);
    int const m = sc->margin;
    int const ox = std::clamp(m + int(std::lround(state.shakeX * width)), 0, 2 * m);
    int const oy = std::clamp(m + int(std::lround(state.shakeY * width)), 0, 2 * m);
    bool const blurAvailable = !sc->blurred.empty();
    int const defocus = blurAvailable ? int(std::lround(std::clamp(state.defocus, 0.0, 1.0) * 256)) : 0;
    crop = std::clamp(crop, 1.0, 5.0);

    double const key[5] = { state.gain, state.wb[0], state.wb[1], state.wb[2], state.fill };
    std::shared_ptr<Cache> cache;
    {
        std::lock_guard lock(m_mutex);
        cache = m_cache;
    }
    // A frame whose exposure, shift and focus equal the last one's starts as a copy of it.
    bool const reuse = frame && cache && cache->previous && cache->scene == sc && std::equal(key, key + 5, cache->tables->key)
        && cache->ox == ox && cache->oy == oy && cache->defocus == defocus && cache->stride == stride
        && cache->previous->width() == width && cache->previous->height() == height;

    std::shared_ptr<Cache> fresh = std::make_shared<Cache>();
    if (reuse || (cache && cache->tables && std::equal(key, key + 5, cache->tables->key))) {
        fresh->tables = cache->tables; // a still at the frames' exposure shares their tables
    } else {
        auto tables = std::make_shared<Tables>();
        auto const& gamma = gammaTable();
        for (int c = 0; c < 3; ++c) {
            tables->lut[c].resize(65536);
            std::uint8_t* lut = tables->lut[c].data();
            double const k = state.gain * state.wb[c] / kWhite;
            double const add = state.fill * kWhite;
            // Codes at and above the clipping point are all white.
            int const clip = int(std::clamp(std::ceil(1.0 / k - add), 0.0, 65536.0));
            for (int i = 0; i < clip; ++i)
                lut[i] = gamma[std::size_t(std::min(65535.0, (i + add) * k * 65535 + 0.5))];
            std::fill(lut + clip, lut + 65536, std::uint8_t(255));
            for (int j = 0; j < 4096; ++j)
                tables->coarse[c][std::size_t(j)] = lut[j * 16 + 8];
        }
        std::copy(key, key + 5, tables->key);
        fresh->tables = std::move(tables);
    }
    std::uint8_t const* lutB = fresh->tables->lut[0].data();
    std::uint8_t const* lutG = fresh->tables->lut[1].data();
    std::uint8_t const* lutR = fresh->tables->lut[2].data();

    // Source column and row of every output pixel (mirror, crop about the middle, shake); kept
    // with the frame while they stay the same.
    std::shared_ptr<std::vector<int> const> colMap, rowMap;
    if (cache && cache->cols && cache->colsKey == std::tuple(width, height, ox, oy, crop, mirror)) {
        colMap = cache->cols, rowMap = cache->rows;
    } else {
        auto c = std::make_shared<std::vector<int>>(width), r = std::make_shared<std::vector<int>>(height);
        for (int x = 0; x < width; ++x) {
            int const xm = mirror ? width - 1 - x : x;
            int const sx = int(std::floor(width / 2.0 + (xm + 0.5 - width / 2.0) / crop));
            (*c)[std::size_t(x)] = std::clamp(sx, 0, width - 1) + ox;
        }
        for (int y = 0; y < height; ++y) {
            int const sy = int(std::floor(height / 2.0 + (y + 0.5 - height / 2.0) / crop));
            (*r)[std::size_t(y)] = std::clamp(sy, 0, height - 1) + oy;
        }
        colMap = std::move(c), rowMap = std::move(r);
    }
    std::vector<int> const& cols = *colMap;
    std::vector<int> const& rows = *rowMap;
    bool const straight = crop == 1 && !mirror;
    std::size_t const padding = stride - std::size_t(width) * 4;
    std::size_t const pw = std::size_t(sc->paddedW);

    // Pixels x0..x1 of row y, shaded without the light.
    auto shade = [&](int y, int x0, int x1) {
        std::uint8_t* dst = out + std::size_t(y) * stride + std::size_t(x0) * 4;
        std::uint16_t const* sharpRow = &sc->sharp[std::size_t(rows[y]) * pw * 3];
        std::uint16_t const* blurRow = blurAvailable ? &sc->blurred[std::size_t(rows[y]) * pw * 3] : nullptr;
        if (straight && defocus == 0) {
            // Locals, so that the byte stores cannot be taken to change the tables' addresses.
            std::uint8_t const* const b = lutB;
            std::uint8_t const* const g = lutG;
            std::uint8_t const* const r = lutR;
            std::uint16_t const* __restrict p = sharpRow + std::size_t(ox + x0) * 3;
            auto* __restrict d = reinterpret_cast<std::uint32_t*>(dst);
            int const n = x1 - x0;
            for (int k = 0; k < n; ++k, p += 3)
                d[k] = std::uint32_t(b[p[0]]) | std::uint32_t(g[p[1]]) << 8 | std::uint32_t(r[p[2]]) << 16 | 0xff000000u;
        } else {
            for (int x = x0; x < x1; ++x, dst += 4) {
                std::size_t const i = std::size_t(cols[x]) * 3;
                std::uint16_t v[3] = { sharpRow[i], sharpRow[i + 1], sharpRow[i + 2] };
                if (defocus)
                    for (int c = 0; c < 3; ++c)
                        v[c] = std::uint16_t(v[c] + ((int(blurRow[i + c]) - int(v[c])) * defocus >> 8));
                dst[0] = lutB[v[0]];
                dst[1] = lutG[v[1]];
                dst[2] = lutR[v[2]];
                dst[3] = 255;
            }
        }
    };

    if (reuse) {
        // Copied below, around the part the light pass writes.
    } else {
        auto shadeRows = [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                shade(y, 0, width);
                if (padding)
                    std::memset(out + std::size_t(y) * stride + std::size_t(width) * 4, 0, padding);
            }
        };
        // Bands of rows on the pool, each some 64 K pixels: a frame is shaded on the thread
        // that asks for it (the run loop's, for the preview), which then waits less.
        auto& pool = foundation::WorkerPool::shared();
        int const bands = int(std::clamp<std::size_t>(std::size_t(width) * std::size_t(height) >> 16, 1,
            std::size_t(std::min(height, pool.threadCount()))));
        pool.run(bands, [&](int b) { shadeRows(height * b / bands, height * (b + 1) / bands); });
    }

    // The moving light, a Gaussian glow added to the pixels it reaches; a copied frame also has
    // the last frame's glow taken out, in the same pass over both places.
    int lx0 = 0, lx1 = 0, ly0 = 0, ly1 = 0;
    LightSpot const spot = lightAt(state.time);
    double const sigma = spot.sigma * width, reach = 2.5 * sigma;
    double const lx = spot.u * width + m, ly = spot.v * height + m; // in padded scene pixels
    if (!sc->fromSource) {
        auto inReachX = [&](int x) { return std::abs(cols[x] + 0.5 - lx) <= reach; };
        auto inReachY = [&](int y) { return std::abs(rows[y] + 0.5 - ly) <= reach; };
        // Columns and rows map monotonically, so the reach is one span of each.
        while (lx0 < width && !inReachX(lx0))
            ++lx0;
        lx1 = lx0;
        while (lx1 < width && inReachX(lx1))
            ++lx1;
        while (ly0 < height && !inReachY(ly0))
            ++ly0;
        ly1 = ly0;
        while (ly1 < height && inReachY(ly1))
            ++ly1;
    }
    int ux0 = lx0, ux1 = lx1, uy0 = ly0, uy1 = ly1;
    if (reuse && cache->lightX1 > cache->lightX0) {
        if (ux1 <= ux0 || uy1 <= uy0)
            ux0 = cache->lightX0, ux1 = cache->lightX1, uy0 = cache->lightY0, uy1 = cache->lightY1;
        else
            ux0 = std::min(ux0, cache->lightX0), ux1 = std::max(ux1, cache->lightX1), uy0 = std::min(uy0, cache->lightY0),
            uy1 = std::max(uy1, cache->lightY1);
    }
    if (reuse) {
        // Row by row, leaving out the span the light pass writes, so no byte is written twice.
        std::uint8_t const* previous = cache->previous->baseAddress();
        bool const span = ux1 > ux0 && uy1 > uy0;
        for (int y = 0; y < height; ++y) {
            std::size_t const row = std::size_t(y) * stride;
            if (span && y >= uy0 && y < uy1) {
                std::memcpy(out + row, previous + row, std::size_t(ux0) * 4);
                std::memcpy(out + row + std::size_t(ux1) * 4, previous + row + std::size_t(ux1) * 4,
                    stride - std::size_t(ux1) * 4);
            } else {
                std::memcpy(out + row, previous + row, stride);
            }
        }
    }
    if (ux1 > ux0 && uy1 > uy0) {
        auto weight = [&](double d) { return std::abs(d) <= reach ? std::exp(-d * d / (2 * sigma * sigma)) : 0.0; };
        double const light = sc->fromSource ? 0.0 : spot.peak * kWhite;
        // Weights in 16.16 fixed point, so the pass is integer work.
        std::vector<int> gx(std::size_t(ux1 - ux0));
        for (int x = ux0; x < ux1; ++x)
            gx[std::size_t(x - ux0)] = int(weight(cols[x] + 0.5 - lx) * 65536);
        for (int y = uy0; y < uy1; ++y) {
            double const gy = light * weight(rows[y] + 0.5 - ly);
            int const gyc[3] = { int(gy * kLightTint[0]), int(gy * kLightTint[1]), int(gy * kLightTint[2]) };
            std::uint16_t const* sharpRow = &sc->sharp[std::size_t(rows[y]) * pw * 3];
            std::uint16_t const* blurRow = blurAvailable ? &sc->blurred[std::size_t(rows[y]) * pw * 3] : nullptr;
            std::uint8_t* dst = out + std::size_t(y) * stride + std::size_t(ux0) * 4;
            int const* w = gx.data();
            std::uint8_t const* coarseB = fresh->tables->coarse[0].data();
            std::uint8_t const* coarseG = fresh->tables->coarse[1].data();
            std::uint8_t const* coarseR = fresh->tables->coarse[2].data();
            for (int x = ux0; x < ux1; ++x, ++w, dst += 4) {
                std::size_t const i = std::size_t(cols[x]) * 3;
                int v0 = sharpRow[i], v1 = sharpRow[i + 1], v2 = sharpRow[i + 2];
                if (defocus) {
                    v0 += (int(blurRow[i]) - v0) * defocus >> 8;
                    v1 += (int(blurRow[i + 1]) - v1) * defocus >> 8;
                    v2 += (int(blurRow[i + 2]) - v2) * defocus >> 8;
                }
                dst[3] = 255;
                if (*w == 0 || gy == 0) {
                    dst[0] = lutB[v0];
                    dst[1] = lutG[v1];
                    dst[2] = lutR[v2];
                    continue;
                }
                v0 = std::min(65535, v0 + int((std::int64_t(gyc[0]) * *w) >> 16));
                v1 = std::min(65535, v1 + int((std::int64_t(gyc[1]) * *w) >> 16));
                v2 = std::min(65535, v2 + int((std::int64_t(gyc[2]) * *w) >> 16));
                dst[0] = coarseB[v0 >> 4];
                dst[1] = coarseG[v1 >> 4];
                dst[2] = coarseR[v2 >> 4];
            }
        }
    }

    if (frame && straight) {
        fresh->scene = sc;
        fresh->ox = ox, fresh->oy = oy, fresh->defocus = defocus, fresh->stride = stride;
        fresh->previous = *frame;
        fresh->cols = colMap, fresh->rows = rowMap;
        fresh->colsKey = std::tuple(width, height, ox, oy, crop, mirror);
        fresh->lightX0 = lx0, fresh->lightX1 = lx1, fresh->lightY0 = ly0, fresh->lightY1 = ly1;
        std::lock_guard lock(m_mutex);
        m_cache = std::move(fresh);
    }
}

} // namespace capture
