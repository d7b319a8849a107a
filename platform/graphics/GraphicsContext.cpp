// Drawing on cairo: bitmap and image contexts, the shadow layer and its Gaussian, gradients.
#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <cairo.h>

#include "platform/foundation/Log.h"

namespace graphics {

using foundation::Error;
using foundation::Result;
using geometry::Point;
using geometry::Rect;

namespace {

// Draws through cairo into a bitmap owned by the caller or by the context. setUp lets cairo write
// straight into the bitmap when layout and stride fit, and otherwise gives it a private surface
// that syncToTarget copies back after drawing. Fills, strokes, images and gradients pass through
// perform, which adds blend mode and shadow. The stacks of current contexts are per thread, so an
// image context must be begun, drawn and ended on the same thread.
thread_local std::vector<GraphicsContext*> t_current;
// Owns the image contexts. Each also stands in t_current as a plain pointer, possibly with pushed
// contexts above it.
thread_local std::vector<std::unique_ptr<GraphicsContext>> t_imageContexts;

// Blurs an 8-bit alpha mask in place with a separable Gaussian of the given sigma (pixels).
void blurAlpha(std::uint8_t* data, int width, int height, std::size_t stride, double sigma)
{
    // Written as a negation so that a NaN sigma returns here as well.
    if (!(sigma > 0.1) || width <= 0 || height <= 0)
        return;
    int const longest = std::max(width, height);
    // A blur far wider than the mask spreads it too thin to show.
    if (sigma > 1e6) {
        for (int y = 0; y < height; ++y)
            std::fill_n(data + std::size_t(y) * stride, width, std::uint8_t(0));
        return;
    }
    // Taps past the longest side fall outside the mask: the kernel stops there (an unbounded one
    // would not fit in memory), its total still that of the whole curve.
    int const radius = int(std::min(std::ceil(3 * sigma), double(longest)));
    // Weights are fixed point with 65536 at the centre. A sigma of 2 on a large mask gives radius
    // 6 and so 13 taps.
    std::vector<std::uint32_t> kernel(std::size_t(2 * radius + 1));
    std::uint64_t total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[std::size_t(i + radius)] = std::uint32_t(std::lround(65536 * std::exp(-double(i * i) / (2 * sigma * sigma))));
        total += kernel[std::size_t(i + radius)];
    }
    // A cut kernel's own sum would be too small and make the blur too strong, so the area under
    // the full curve replaces it: about 16.4 million for sigma 100.
    if (radius < int(std::ceil(3 * sigma)))
        total = std::uint64_t(std::llround(65536 * sigma * std::sqrt(2 * M_PI)));
    // Holds the unblurred line while the pass overwrites it in place; later pixels still need
    // their neighbours' old values. It is sized for the longer side so both passes can share it.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(longest));
    auto pass = [&](int count, int length, auto at) {
        for (int k = 0; k < count; ++k) {
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = *at(k, i);
            for (int i = 0; i < length; ++i) {
                // Starting at half the divisor makes the integer division round to nearest.
                std::uint64_t sum = total / 2;
                for (int j = -radius; j <= radius; ++j) {
                    int const p = std::clamp(i + j, 0, length - 1);
                    // Outside the mask is transparent, not a copy of the edge.
                    if (i + j >= 0 && i + j < length)
                        sum += std::uint64_t(kernel[std::size_t(j + radius)]) * line[std::size_t(p)];
                }
                *at(k, i) = std::uint8_t(std::min<std::uint64_t>(255, sum / total));
            }
        }
    };
    // Rows first, then columns over that result. Together they equal the two-dimensional Gaussian
    // at far fewer taps per pixel.
    pass(height, width, [&](int y, int x) { return data + std::size_t(y) * stride + std::size_t(x); });
    pass(width, height, [&](int x, int y) { return data + std::size_t(y) * stride + std::size_t(x); });
}

// Any mode other than Color draws as plain source-over.
cairo_operator_t operatorFor(BlendMode mode) { return mode == BlendMode::Color ? CAIRO_OPERATOR_HSL_COLOR : CAIRO_OPERATOR_OVER; }

cairo_filter_t filterFor(InterpolationQuality quality)
{
    switch (quality) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_BILINEAR;
    default:
        // GOOD filters properly when shrinking; BEST costs several times more for no visible gain.
        return CAIRO_FILTER_GOOD;
    }
}

// Stored pixels to the oriented picture's pixels (width and height of the stored pixels).
cairo_matrix_t orientationMatrix(ImageOrientation o, double pw, double ph)
{
    // The arguments below are xx, yx, xy, yy, x0, y0, giving X = xx*x + xy*y + x0 and Y = yx*x +
    // yy*y + y0. For 4 x 2 stored pixels marked Right, the corner (0, 0) lands on (2, 0), the top
    // right of the 2 x 4 picture. A new orientation needs its own case, since the matrix starts
    // unset.
    cairo_matrix_t m;
    switch (o) {
    case ImageOrientation::Up:
        cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
        break;
    case ImageOrientation::Down:
        cairo_matrix_init(&m, -1, 0, 0, -1, pw, ph);
        break;
    case ImageOrientation::Right: // X = ph - y, Y = x
        cairo_matrix_init(&m, 0, 1, -1, 0, ph, 0);
        break;
    case ImageOrientation::Left: // X = y, Y = pw - x
        cairo_matrix_init(&m, 0, -1, 1, 0, 0, pw);
        break;
    case ImageOrientation::UpMirrored:
        cairo_matrix_init(&m, -1, 0, 0, 1, pw, 0);
        break;
    case ImageOrientation::DownMirrored:
        cairo_matrix_init(&m, 1, 0, 0, -1, 0, ph);
        break;
    case ImageOrientation::LeftMirrored: // X = y, Y = x
        cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
        break;
    case ImageOrientation::RightMirrored: // X = ph - y, Y = pw - x
        cairo_matrix_init(&m, 0, -1, -1, 0, ph, pw);
        break;
    }
    return m;
}

} // namespace

// The context has y up and one unit per pixel. Memory passed in is drawn into directly or copied
// back to, so it must outlive the context; null makes the context allocate its own.
Result<std::unique_ptr<GraphicsContext>> GraphicsContext::createBitmap(std::uint8_t* data, int width, int height,
    std::size_t bytesPerRow, PixelLayout layout)
{
    std::unique_ptr<GraphicsContext> context(new GraphicsContext);
    TRY(context->setUp(data, width, height, bytesPerRow, layout, true, 1));
    return context;
}

Result<void> GraphicsContext::setUp(std::uint8_t* data, int width, int height, std::size_t bytesPerRow, PixelLayout layout,
    bool yUp, double scale)
{
    // The product is taken in 64 bits so it cannot overflow. 32767 is also the largest side cairo
    // accepts for an image surface.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || std::int64_t(width) * height > Image::kMaxPixelCount)
        return Error::make("graphics", 1,
            "cannot create a bitmap context of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    if (layout == PixelLayout::RGB || layout == PixelLayout::RGBAStraight)
        return Error::make("graphics", 2, "cannot create a bitmap context: the layout is not drawable");
    std::size_t const minimum = std::size_t(width) * bytesPerPixel(layout);
    // Zero asks for tightly packed rows.
    if (bytesPerRow == 0)
        bytesPerRow = minimum;
    if (bytesPerRow < minimum)
        return Error::make("graphics", 3,
            "cannot create a bitmap context: " + std::to_string(bytesPerRow) + " bytes per row hold fewer than "
                + std::to_string(width) + " pixels");
    if (!data) {
        // Zeroed, so a layout with alpha starts transparent. m_target keeps a pointer into this
        // buffer, which must therefore not be resized afterwards.
        m_owned.assign(bytesPerRow * std::size_t(height), 0);
        data = m_owned.data();
    }
    m_target = { data, width, height, bytesPerRow, layout };
    m_yUp = yUp;
    m_scale = scale;

    // Cairo needs a stride that is a multiple of 4. A 100 pixel wide BGRX bitmap with 402 bytes
    // per row therefore takes the private surface, although its pixel layout fits.
    bool const native = (layout == PixelLayout::BGRAPremultiplied || layout == PixelLayout::BGRX) && bytesPerRow % 4 == 0;
    cairo_format_t const format = hasAlpha(layout) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    if (native) {
        m_surface = cairo_image_surface_create_for_data(data, format, width, height, int(bytesPerRow));
    } else {
        m_surface = cairo_image_surface_create(format, width, height);
        // Means that drawing happens on a separate surface and must be copied back; it has nothing
        // to do with drop shadows.
        m_shadowSurface = true;
    }
    // Cairo reports failure through the status of a non-null surface. The surface is already in
    // m_surface, so the destructor releases it.
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
        return Error::make("graphics", 4,
            std::string("cannot create a bitmap context: ") + cairo_status_to_string(cairo_surface_status(m_surface)));
    if (m_shadowSurface) {
        // The bitmap starts with the caller's bytes.
        cairo_surface_flush(m_surface);
        convertPixels(m_target,
            { cairo_image_surface_get_data(m_surface), width, height, std::size_t(cairo_image_surface_get_stride(m_surface)),
                PixelLayout::BGRAPremultiplied });
        // Tells cairo that the pixels were changed without its knowledge.
        cairo_surface_mark_dirty(m_surface);
    }
    m_cr = cairo_create(m_surface);
    if (yUp) {
        // Moves the origin to the bottom left. In a bitmap 100 pixels high, y = 0 maps to device y
        // 100 and y = 100 to device y 0.
        cairo_translate(m_cr, 0, height);
        cairo_scale(m_cr, 1, -1);
    } else {
        cairo_scale(m_cr, scale, scale);
    }
    return {};
}

GraphicsContext::~GraphicsContext()
{
    // A context freed while pushed must not stay current.
    std::erase(t_current, this);
    // setUp can fail before making either object, hence the checks. The surface is released here,
    // before the members are destroyed, because it may point into m_owned.
    if (m_cr)
        cairo_destroy(m_cr);
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

GraphicsContext* GraphicsContext::beginImageContext(geometry::Size size, bool opaque, double scale)
{
    // A zero, negative, NaN or infinite scale falls back to 1.
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1;
    // Clamped before the conversion: a NaN or huge size must not reach int (undefined); setUp refuses it.
    auto pixels = [scale](double points) {
        // The small subtraction stops rounding noise from adding a pixel: 20.0000000001 gives 20,
        // while 20.5 still gives 21.
        double const value = std::ceil(points * scale - 1e-9);
        return value >= 0 && value <= 65536 ? int(value) : -1;
    };
    int const width = pixels(size.width);
    int const height = pixels(size.height);
    std::unique_ptr<GraphicsContext> context(new GraphicsContext);
    auto made = context->setUp(nullptr, width, height, 0, opaque ? PixelLayout::BGRX : PixelLayout::BGRAPremultiplied, false,
        scale);
    // Nothing has been pushed at this point. A caller that gets null must not call
    // endImageContext, which could end an enclosing image context instead.
    if (!made.has_value()) {
        foundation::log("cannot begin an image context: " + made.error().message);
        return nullptr;
    }
    GraphicsContext* raw = context.get();
    // The raw pointer stays valid when the vector grows, because only the unique_ptr moves.
    t_imageContexts.push_back(std::move(context));
    t_current.push_back(raw);
    return raw;
}

std::shared_ptr<Image> GraphicsContext::imageFromCurrentImageContext()
{
    // Works only while the innermost image context is also the current one; with another context
    // pushed above it the result is null.
    if (t_imageContexts.empty() || t_current.empty() || t_current.back() != t_imageContexts.back().get())
        return nullptr;
    return t_imageContexts.back()->makeImage();
}

void GraphicsContext::endImageContext()
{
    if (t_imageContexts.empty() || t_current.empty() || t_current.back() != t_imageContexts.back().get())
        return;
    // Leaves the current stack first, then the second pop destroys the context.
    t_current.pop_back();
    t_imageContexts.pop_back();
}

GraphicsContext* GraphicsContext::current() { return t_current.empty() ? nullptr : t_current.back(); }

// Keeps only a pointer. The destructor clears entries on the thread it runs on, so a context
// pushed on another thread must be popped there before it is destroyed.
void GraphicsContext::pushContext(GraphicsContext& context) { t_current.push_back(&context); }

void GraphicsContext::popContext()
{
    // Refuses to pop the innermost image context, which only endImageContext may remove, so that
    // the two stacks stay in step.
    if (!t_current.empty() && (t_imageContexts.empty() || t_current.back() != t_imageContexts.back().get()))
        t_current.pop_back();
}

void GraphicsContext::translate(double tx, double ty) { cairo_translate(m_cr, tx, ty); }
void GraphicsContext::rotate(double radians) { cairo_rotate(m_cr, radians); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(m_cr, sx, sy); }

void GraphicsContext::concat(geometry::AffineTransform const& t)
{
    // The new transform acts on coordinates before those already in place, as with translate,
    // rotate and scale.
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

geometry::AffineTransform GraphicsContext::ctm() const
{
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    // Includes the base transform from setUp: a fresh image context at scale 2 reports a = d = 2,
    // and a bitmap 100 pixels high reports d = -1, ty = 100.
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}

void GraphicsContext::save()
{
    // Cairo keeps the transform and clip, m_state the colours, line width, quality, blend and
    // shadow; both are saved together. The current path belongs to neither.
    cairo_save(m_cr);
    m_saved.push_back(m_state);
}

void GraphicsContext::restore()
{
    // An unmatched restore is ignored here, because cairo_restore without a save would put m_cr
    // into a lasting error state.
    if (m_saved.empty())
        return;
    cairo_restore(m_cr);
    m_state = m_saved.back();
    m_saved.pop_back();
}

void GraphicsContext::setFillColor(Color c) { m_state.fill = c; }
void GraphicsContext::setStrokeColor(Color c) { m_state.stroke = c; }
// With 0.0 as the first argument, std::max turns a NaN into 0 as well as a negative width.
void GraphicsContext::setLineWidth(double w) { m_state.lineWidth = std::max(0.0, w); }
void GraphicsContext::setInterpolationQuality(InterpolationQuality q) { m_state.quality = q; }
void GraphicsContext::setBlendMode(BlendMode mode) { m_state.blend = mode; }

void GraphicsContext::setShadow(geometry::Size offset, double blur, Color color)
{
    // A fully transparent colour switches the shadow off, which spares perform the two layers.
    m_state.shadow = { offset, std::max(0.0, blur), color, color.alpha() > 0 };
}

void GraphicsContext::setShadow(geometry::Size offset, double blur) { setShadow(offset, blur, Color::white(0, 1.0 / 3)); }

void GraphicsContext::clearShadow() { m_state.shadow = {}; }

void GraphicsContext::setSource(cairo_t* cr, Color c) const
{
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
}

// Runs draw once, either on m_cr or on a layer that is then composited with its shadow. The
// callback must draw on the cairo_t it is given and set its own source, line width and fill rule,
// since a layer's context starts with cairo's defaults.
template <typename Draw>
void GraphicsContext::perform(Draw const& draw)
{
    int const w = m_target.width, h = m_target.height;
    cairo_surface_t* layer = m_state.shadow.on ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h) : nullptr;
    cairo_surface_t* mask = m_state.shadow.on ? cairo_image_surface_create(CAIRO_FORMAT_A8, w, h) : nullptr;
    bool const shadowed = layer && mask && cairo_surface_status(layer) == CAIRO_STATUS_SUCCESS
        && cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS;
    if (!shadowed) {
        // Without a shadow, or without memory for its layers, the drawing goes straight on.
        if (layer)
            cairo_surface_destroy(layer);
        if (mask)
            cairo_surface_destroy(mask);
        cairo_set_operator(m_cr, operatorFor(m_state.blend));
        draw(m_cr);
        // Set back so that the blend mode does not carry over into later calls.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        syncToTarget();
        return;
    }
    // Draw on a layer of the device's size with the same transform and path, unclipped: the
    // clip applies when the layer and its shadow are composited.
    cairo_t* lcr = cairo_create(layer);
    // The transform must be set before the path is appended, because cairo_copy_path returns
    // user-space coordinates.
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    cairo_set_matrix(lcr, &m);
    cairo_path_t* path = cairo_copy_path(m_cr);
    cairo_append_path(lcr, path);
    cairo_path_destroy(path);
    // The path has moved to the layer. Clearing it here matches the direct route, where fill and
    // stroke use it up.
    cairo_new_path(m_cr);
    draw(lcr);
    cairo_destroy(lcr);
    cairo_surface_flush(layer);

    cairo_t* mcr = cairo_create(mask);
    cairo_set_source_surface(mcr, layer, 0, 0);
    // Copying onto an alpha-only surface keeps just the layer's coverage, which is the shadow's
    // shape.
    cairo_set_operator(mcr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(mcr);
    cairo_destroy(mcr);
    cairo_surface_flush(mask);
    double const deviceScale = m_yUp ? 1 : m_scale;
    // Sigma is half the blur in device pixels: blur 8 at scale 2 gives 8 * 2 / 2 = 8. Blur and
    // offset use only the context's base scale, so later scaling or rotation by the caller leaves
    // them unchanged.
    blurAlpha(cairo_image_surface_get_data(mask), w, h, std::size_t(cairo_image_surface_get_stride(mask)),
        m_state.shadow.blur * deviceScale / 2);
    cairo_surface_mark_dirty(mask);

    double const dx = m_state.shadow.offset.width * deviceScale;
    // Device rows run downwards, so with y up a height of 3 becomes -3 and moves the shadow up.
    double const dy = (m_yUp ? -m_state.shadow.offset.height : m_state.shadow.offset.height) * deviceScale;
    cairo_save(m_cr);
    // Layer and mask are already in device pixels, so the transform must not apply again. The clip
    // is unaffected by this change.
    cairo_identity_matrix(m_cr);
    cairo_set_operator(m_cr, operatorFor(m_state.blend));
    // The shadow is painted first so that the drawing lies over it.
    setSource(m_cr, m_state.shadow.color);
    cairo_mask_surface(m_cr, mask, dx, dy);
    cairo_set_source_surface(m_cr, layer, 0, 0);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
    cairo_surface_destroy(mask);
    cairo_surface_destroy(layer);
    syncToTarget();
}

void GraphicsContext::syncToTarget()
{
    // When cairo draws into the target itself there is nothing to copy.
    if (!m_shadowSurface)
        return;
    cairo_surface_flush(m_surface);
    // Converts the whole bitmap, however small the drawing was, so many small drawings on a
    // private surface cost a full copy each.
    convertPixels({ cairo_image_surface_get_data(m_surface), m_target.width, m_target.height,
                      std::size_t(cairo_image_surface_get_stride(m_surface)), PixelLayout::BGRAPremultiplied },
        m_target);
}

void GraphicsContext::fillRect(Rect const& r)
{
    // Drops any path the caller was still building.
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    perform([&](cairo_t* cr) {
        setSource(cr, m_state.fill);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

void GraphicsContext::strokeRect(Rect const& r)
{
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    strokePath();
}

void GraphicsContext::clearRect(Rect const& r)
{
    // Bypasses perform, so neither shadow nor blend mode applies, though the clip does. The save
    // and restore bring back the operator.
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    syncToTarget();
}

// Adds to the current path under the present transform; later transform changes do not move it.
// Filling, stroking or clipping uses the path up, so doing two of these means adding it twice.
void GraphicsContext::addPath(Path const& path) { path.appendTo(m_cr); }

void GraphicsContext::fillPath(FillRule rule)
{
    perform([&](cairo_t* cr) {
        setSource(cr, m_state.fill);
        cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

void GraphicsContext::strokePath()
{
    perform([&](cairo_t* cr) {
        setSource(cr, m_state.stroke);
        // The width is in user units and is scaled by the transform in force when stroking.
        cairo_set_line_width(cr, m_state.lineWidth);
        cairo_stroke(cr);
    });
}

void GraphicsContext::clip(FillRule rule)
{
    // Narrows the existing clip; only restore() widens it again.
    cairo_set_fill_rule(m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
}

void GraphicsContext::clipToRect(Rect const& r)
{
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cr);
}

bool GraphicsContext::drawImage(Image const& image, Rect const& rect, OrientationUse use)
{
    // Nothing to draw counts as success; false is kept for an image that yields no surface.
    if (rect.isEmpty() || image.width() <= 0 || image.height() <= 0)
        return true;
    cairo_surface_t* surface = image.makeCairoSurface();
    if (!surface)
        return false;
    double const pw = image.width(), ph = image.height();
    ImageOrientation const orientation = use == OrientationUse::Apply ? image.imageOrientation() : ImageOrientation::Up;
    // Size of the upright picture: 4000 x 3000 stored pixels turned sideways count as 3000 x 4000.
    double const ow = isSideways(orientation) ? ph : pw;
    double const oh = isSideways(orientation) ? pw : ph;
    // perform copies the current path to the layer, and the callback builds its own.
    cairo_new_path(m_cr);
    perform([&](cairo_t* cr) {
        cairo_save(cr);
        // The picture's top row goes to the rect's top: its largest y when y is up.
        if (m_yUp) {
            cairo_translate(cr, rect.minX(), rect.maxY());
            // The negative y factor undoes the context's flip, so picture rows run down from the
            // rect's top.
            cairo_scale(cr, std::abs(rect.width()) / ow, -std::abs(rect.height()) / oh);
        } else {
            cairo_translate(cr, rect.minX(), rect.minY());
            cairo_scale(cr, std::abs(rect.width()) / ow, std::abs(rect.height()) / oh);
        }
        cairo_matrix_t const m = orientationMatrix(orientation, pw, ph);
        // Applied to coordinates before the scale above: a stored pixel is first turned upright,
        // then fitted to the rect.
        cairo_transform(cr, &m);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_filter(pattern, filterFor(m_state.quality));
        // Padding keeps the edges sharp; the fill rectangle bounds the picture.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, pw, ph);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    });
    // Released only after perform has run the callback that uses it.
    cairo_surface_destroy(surface);
    return true;
}

void GraphicsContext::drawLinearGradient(Gradient const& gradient, Point start, Point end, unsigned options)
{
    double const dx = end.x - start.x, dy = end.y - start.y;
    double const length = std::hypot(dx, dy);
    // Without a direction there is no axis to draw along, and the divisions by length below need
    // it above zero.
    if (gradient.colors.empty() || length <= 0)
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    std::size_t const n = gradient.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Locations count only when there is one for each colour. Otherwise the stops are spread
        // evenly: three colours sit at 0, 0.5 and 1.
        double const location = gradient.locations.size() == n ? gradient.locations[i]
                                                               : (n == 1 ? 0.0 : double(i) / double(n - 1));
        Color const& c = gradient.colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, location, c.red(), c.green(), c.blue(), c.alpha());
    }
    // Padding extends both ends; a half-plane clip takes back the side not asked for.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    double x1, y1, x2, y2;
    cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
    double const reach = std::hypot(x2 - x1, y2 - y1) + std::hypot(std::abs(x1) + std::abs(x2), std::abs(y1) + std::abs(y2))
        + length + 1;
    // t measures along the axis in gradient lengths, hence the division. With length 100, reach
    // 1000 and both options set, the band runs from -10 to 11; without them it stops at 0 and 1.
    double const tMin = (options & DrawsBeforeStartLocation) ? -reach / length : 0;
    double const tMax = (options & DrawsAfterEndLocation) ? 1 + reach / length : 1;
    // The axis turned by a right angle and stretched to reach, giving half the band's width on
    // each side.
    double const nx = -dy / length * reach, ny = dx / length * reach;
    cairo_new_path(m_cr);
    perform([&](cairo_t* cr) {
        cairo_save(cr);
        // Takes t along the axis and s across it. The first call acts as a move, because the path
        // is empty.
        auto corner = [&](double t, double s) { cairo_line_to(cr, start.x + dx * t + nx * s, start.y + dy * t + ny * s); };
        cairo_new_path(cr);
        corner(tMin, -1);
        corner(tMax, -1);
        corner(tMax, 1);
        corner(tMin, 1);
        cairo_close_path(cr);
        // Narrows the clip to the band, so the paint below fills only that. The restore takes this
        // clip off again.
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_restore(cr);
    });
    cairo_pattern_destroy(pattern);
}

std::shared_ptr<Image> GraphicsContext::makeImage() const
{
    // Reads the target bitmap, which syncToTarget keeps current when cairo has a private surface.
    // A y-up context reports scale 1.
    return Image::copy(m_target.data, m_target.width, m_target.height, m_target.stride, m_target.layout, m_yUp ? 1 : m_scale);
}

} // namespace graphics
