// Drawing a view tree with cairo.
#include "platform/ui/Renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <cairo.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PngCodec.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

using geometry::Rect;

void setColor(cairo_t* cr, graphics::Color const& c, double alpha = 1)
{
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

void roundedRect(cairo_t* cr, Rect const& r, double radius)
{
    radius = std::clamp(radius, 0.0, std::min(std::abs(r.width()), std::abs(r.height())) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), std::abs(r.width()), std::abs(r.height()));
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void placeholder(cairo_t* cr, Rect const& r)
{
    if (r.isEmpty())
        return;
    cairo_save(cr);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    setColor(cr, Renderer::placeholderColor());
    cairo_fill(cr);
    cairo_restore(cr);
}

// One source rectangle (pixels) into one destination rectangle (points).
void drawSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, Rect const& dst)
{
    if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0)
        return;
    // A sub-surface, so that filtering pads at the slice's own edges instead of reading across them.
    cairo_surface_t* slice = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
    cairo_save(cr);
    // A pixel-aligned clip: neighbouring slices of one image then share each edge pixel's
    // rounding, where antialiased edges left half-covered pixels that showed as seams.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    cairo_clip(cr);
    cairo_translate(cr, dst.x(), dst.y());
    cairo_scale(cr, dst.width() / sw, dst.height() / sh);
    cairo_set_source_surface(cr, slice, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(slice);
}

// An image filling `dst`, its caps kept: on an axis with a cap c > 0, c points at the start and
// the rest after the one stretched column (row) at c stay; a cap of 0 scales the axis.
void drawImage(cairo_t* cr, ImageRef const& ref, Rect const& dst)
{
    if (!ref) {
        if (ref.isSet())
            placeholder(cr, dst);
        return;
    }
    auto const& image = *ref.image();
    cairo_surface_t* surface = image.makeCairoSurface();
    if (!surface)
        return;
    double pw = cairo_image_surface_get_width(surface), ph = cairo_image_surface_get_height(surface);
    double scale = image.scale() > 0 ? image.scale() : 1;
    // Axis split: (start, stretched, end) in source pixels and destination points.
    struct Span {
        double src0, srcLen, dst0, dstLen;
    };
    auto split = [scale](double cap, double pixels, double d0, double dLen, bool stretchable) {
        std::vector<Span> spans;
        double capPx = cap * scale;
        if (!stretchable || cap <= 0 || capPx + 1 > pixels) {
            spans.push_back({ 0, pixels, d0, dLen });
            return spans;
        }
        double endPx = pixels - capPx - 1;
        double startPt = capPx / scale, endPt = endPx / scale;
        double middle = std::max(0.0, dLen - startPt - endPt);
        if (dLen < startPt + endPt) { // squeezed: the caps shrink in proportion
            double f = dLen / (startPt + endPt);
            startPt *= f, endPt *= f;
        }
        spans.push_back({ 0, capPx, d0, startPt });
        spans.push_back({ capPx, 1, d0 + startPt, middle });
        spans.push_back({ capPx + 1, endPx, d0 + startPt + middle, endPt });
        return spans;
    };
    auto xs = split(ref.leftCapWidth(), pw, dst.x(), dst.width(), ref.isStretchable());
    auto ys = split(ref.topCapHeight(), ph, dst.y(), dst.height(), ref.isStretchable());
    for (auto const& y : ys)
        for (auto const& x : xs)
            drawSlice(cr, surface, x.src0, y.src0, x.srcLen, y.srcLen, { x.dst0, y.dst0, x.dstLen, y.dstLen });
    cairo_surface_destroy(surface);
}

void drawImage(cairo_t* cr, graphics::Image const& image, Rect const& dst)
{
    cairo_surface_t* surface = image.makeCairoSurface();
    if (!surface)
        return;
    drawSlice(cr, surface, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), dst);
    cairo_surface_destroy(surface);
}

void drawLabel(cairo_t* cr, Label const& label)
{
    auto b = label.bounds();
    // Text is laid out within the bounds: a label folded to no width or height shows nothing
    // (a zero width would otherwise mean an unbounded line).
    if (label.text().empty() || !(b.width() > 0) || !(b.height() > 0))
        return;
    graphics::Font font = label.fontForDrawing();
    auto mode = label.lineBreakMode();
    int lines = label.numberOfLines();
    if (lines == 1 && (mode == graphics::LineBreakMode::WordWrap || mode == graphics::LineBreakMode::CharacterWrap))
        mode = graphics::LineBreakMode::Clip;
    double height = lines == 0 ? b.height() : std::min(b.height(), font.lineHeight() * lines + 0.5);
    graphics::TextLayout layout(label.text(), font, { b.width(), std::max(height, font.lineHeight()) }, mode);
    layout.setAlignment(label.textAlignment());
    auto size = layout.size();
    double y = b.y() + (b.height() - size.height) / 2; // centred vertically, as labels are
    std::optional<graphics::TextShadow> shadow;
    if (auto color = label.shadowColor(); color && color->alpha() > 0)
        shadow = graphics::TextShadow { *color, label.shadowOffset() };
    layout.drawInRect(cr, { b.x(), y, b.width(), size.height }, label.textColor(), shadow);
}

void drawIndicator(cairo_t* cr, ActivityIndicatorView const& indicator)
{
    auto b = indicator.bounds();
    double radius = std::min(b.width(), b.height()) / 2;
    double inner = radius * 0.45;
    bool gray = indicator.style() == ActivityIndicatorStyle::Gray;
    cairo_save(cr);
    cairo_set_line_width(cr, std::max(1.0, radius * 0.16));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6;
        double alpha = 0.25 + 0.75 * i / 11.0;
        cairo_set_source_rgba(cr, gray ? 0.4 : 1, gray ? 0.4 : 1, gray ? 0.4 : 1, alpha);
        cairo_move_to(cr, b.midX() + inner * std::cos(angle), b.midY() + inner * std::sin(angle));
        cairo_line_to(cr, b.midX() + radius * 0.9 * std::cos(angle), b.midY() + radius * 0.9 * std::sin(angle));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawSlider(cairo_t* cr, Slider const& slider)
{
    auto b = slider.bounds();
    auto thumb = slider.thumbRectForValue(slider.value());
    double split = thumb.midX();
    auto minimumTrack = slider.minimumTrackImageForState(slider.state());
    auto maximumTrack = slider.maximumTrackImageForState(slider.state());
    auto trackRect = [&](ImageRef const& image, double x0, double x1) {
        double h = image ? image.size().height : 9;
        return Rect { x0, b.midY() - h / 2, std::max(0.0, x1 - x0), h };
    };
    if (minimumTrack.isSet() || maximumTrack.isSet()) {
        drawImage(cr, minimumTrack, trackRect(minimumTrack, b.x(), split));
        drawImage(cr, maximumTrack, trackRect(maximumTrack, split, b.maxX()));
    } else {
        cairo_set_source_rgba(cr, 0.2, 0.45, 0.9, 1);
        roundedRect(cr, trackRect({}, b.x() + 2, split), 4.5);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.85, 0.85, 0.85, 1);
        roundedRect(cr, trackRect({}, split, b.maxX() - 2), 4.5);
        cairo_fill(cr);
    }
    auto thumbImage = slider.currentThumbImage();
    if (thumbImage.isSet()) {
        drawImage(cr, thumbImage, thumb);
    } else {
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_arc(cr, thumb.midX(), thumb.midY(), thumb.width() / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void drawSegment(cairo_t* cr, Segment const& segment)
{
    graphics::Color tint = segment.tintColor().value_or(graphics::Color::white(0.34));
    auto b = segment.bounds();
    setColor(cr, tint, segment.isSelected() && !segment.tintColor() ? 0.6 : 1);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    cairo_stroke(cr);
}

// Custom drawing goes through an image context of the view's bounds, current while drawRect runs.
void drawCustom(cairo_t* cr, View& view, double scale)
{
    auto b = view.bounds();
    auto* context = graphics::GraphicsContext::beginImageContext(b.size, false, scale);
    if (!context)
        return;
    context->translate(-b.x(), -b.y());
    view.drawRect(*context, b);
    auto image = graphics::GraphicsContext::imageFromCurrentImageContext();
    graphics::GraphicsContext::endImageContext();
    if (image)
        drawImage(cr, *image, b);
    view.clearNeedsDisplay();
}

// False, with nothing applied, when the transform flattens the layer to a line or a point (a
// scale of 0, or a half turn passing its middle): nothing of it can show, and cairo would put the
// whole context into an error state that blanks everything drawn after it.
bool applyGeometry(cairo_t* cr, animation::Layer const& layer)
{
    auto position = layer.presentationPosition();
    auto transform = layer.presentationTransform();
    double determinant = transform.a * transform.d - transform.b * transform.c;
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12 || !std::isfinite(position.x) || !std::isfinite(position.y)
        || !std::isfinite(transform.tx) || !std::isfinite(transform.ty))
        return false;
    auto bounds = layer.presentationBounds();
    auto anchor = layer.anchorPoint();
    cairo_translate(cr, position.x, position.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -anchor.x * bounds.width() - bounds.x(), -anchor.y * bounds.height() - bounds.y());
    return true;
}

// Three box blurs in a row approach a Gaussian; `radius` in pixels, on an A8 mask in place.
void blurMask(std::uint8_t* data, int width, int height, int stride, int radius)
{
    if (radius <= 0)
        return;
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    auto pass = [&](std::uint8_t* start, int count, int step) {
        for (int i = 0; i < count; ++i)
            line[static_cast<std::size_t>(i)] = start[i * step];
        int window = 2 * radius + 1;
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < count) ? line[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < count; ++i) {
            start[i * step] = static_cast<std::uint8_t>(sum / window);
            int out = i - radius, in = i + radius + 1;
            sum += (in < count ? line[static_cast<std::size_t>(in)] : 0) - (out >= 0 ? line[static_cast<std::size_t>(out)] : 0);
        }
    };
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (int y = 0; y < height; ++y)
            pass(data + static_cast<std::ptrdiff_t>(y) * stride, width, 1);
        for (int x = 0; x < width; ++x)
            pass(data + x, height, stride);
    }
}

// The layer's shadow: its shadow path (else its rounded bounds) in the shadow colour, offset and
// blurred by the shadow radius, under the layer.
void drawShadow(cairo_t* cr, animation::Layer const& layer, double scale)
{
    if (layer.shadowOpacity() <= 0)
        return;
    auto b = layer.bounds();
    auto offset = layer.shadowOffset();
    double radius = std::max(0.0, layer.shadowRadius());
    auto shape = [&](cairo_t* c) {
        if (auto path = layer.shadowPath())
            path->appendTo(c);
        else
            roundedRect(c, b, layer.cornerRadius());
    };
    // The mask covers the shape's extent plus the blur, in device pixels of this scale.
    cairo_save(cr);
    shape(cr);
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_new_path(cr);
    double margin = 2 * radius + 1;
    x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
    int w = static_cast<int>(std::ceil((x1 - x0) * scale)), h = static_cast<int>(std::ceil((y1 - y0) * scale));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        cairo_restore(cr);
        return;
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_scale(mc, scale, scale);
    cairo_translate(mc, -x0, -y0);
    shape(mc);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    blurMask(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask),
        static_cast<int>(std::lround(radius * scale / 2)));
    cairo_surface_mark_dirty(mask);
    setColor(cr, layer.shadowColor(), layer.shadowOpacity());
    cairo_translate(cr, x0 + offset.width, y0 + offset.height);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_surface_destroy(mask);
    cairo_restore(cr);
}

void drawLayerBody(cairo_t* cr, animation::Layer const& layer)
{
    auto b = layer.bounds();
    if (auto color = layer.backgroundColor(); color && color->alpha() > 0) {
        setColor(cr, *color);
        roundedRect(cr, b, layer.cornerRadius());
        cairo_fill(cr);
    }
    if (auto contents = layer.contents())
        drawImage(cr, *contents, b);
}

void drawBorder(cairo_t* cr, animation::Layer const& layer)
{
    if (layer.borderWidth() <= 0)
        return;
    auto b = layer.bounds();
    double w = layer.borderWidth();
    setColor(cr, layer.borderColor());
    cairo_set_line_width(cr, w);
    roundedRect(cr, b.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2));
    cairo_stroke(cr);
}

// Room left around each part of a drawn extent: antialiased edges, glyphs reaching past their line.
constexpr double kSpare = 4;

// A rect in a layer's own coordinates into its superlayer's, as applyGeometry places it (the
// box around its turned corners); nothing when the layer shows nowhere.
std::optional<Rect> toSuperlayer(animation::Layer const& layer, Rect const& r)
{
    auto position = layer.presentationPosition();
    auto t = layer.presentationTransform();
    double determinant = t.a * t.d - t.b * t.c;
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12 || !std::isfinite(position.x) || !std::isfinite(position.y)
        || !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return std::nullopt;
    auto bounds = layer.presentationBounds();
    auto anchor = layer.anchorPoint();
    double ox = anchor.x * bounds.width() + bounds.x(), oy = anchor.y * bounds.height() + bounds.y();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [px, py] :
        { std::pair { r.minX(), r.minY() }, { r.maxX(), r.minY() }, { r.minX(), r.maxY() }, { r.maxX(), r.maxY() } }) {
        double qx = px - ox, qy = py - oy;
        double x = position.x + t.a * qx + t.c * qy + t.tx, y = position.y + t.b * qx + t.d * qy + t.ty;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::nullopt;
    return Rect { x0, y0, x1 - x0, y1 - y0 };
}

Rect spared(Rect const& r, double dx, double dy)
{
    return { r.minX() - dx, r.minY() - dy, std::abs(r.width()) + 2 * dx, std::abs(r.height()) + 2 * dy };
}

// What a layer itself draws: its bounds (background, contents, border) and its shadow.
Rect ownExtent(animation::Layer const& layer)
{
    Rect extent = spared(layer.bounds(), kSpare, kSpare);
    if (layer.shadowOpacity() > 0) {
        Rect shape = layer.shadowPath() ? layer.shadowPath()->boundingBox() : layer.bounds();
        double margin = 2 * std::max(0.0, layer.shadowRadius()) + 1 + kSpare;
        extent = extent.unionWith(
            spared(shape.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height), margin, margin));
    }
    return extent;
}

std::optional<Rect> layerExtent(animation::Layer const& layer);

// Adds what the visible sublayers draw to `extent`; false when that cannot be told.
bool addSublayerExtents(animation::Layer const& layer, Rect& extent)
{
    for (auto const& sub : layer.sublayers()) {
        if (sub->isHidden() || sub->presentationOpacity() <= 0)
            continue;
        auto inner = layerExtent(*sub);
        if (!inner)
            return false;
        if (auto placed = toSuperlayer(*sub, *inner))
            extent = extent.unionWith(*placed);
    }
    return true;
}

// Everything a free-standing layer and its sublayers draw, in its own coordinates.
std::optional<Rect> layerExtent(animation::Layer const& layer)
{
    Rect extent = ownExtent(layer);
    if (!addSublayerExtents(layer, extent))
        return std::nullopt;
    return extent;
}

// Everything a view and what it holds draw, in its own coordinates; nothing when that cannot be
// told (a slider's parts go by their pictures' sizes).
std::optional<Rect> viewExtent(View& view)
{
    if (dynamic_cast<Slider*>(&view))
        return std::nullopt;
    auto const& layer = view.layer();
    Rect extent = ownExtent(layer);
    if (auto* label = dynamic_cast<Label*>(&view)) {
        // Text centred on the bounds may be taller than they are, and its shadow is offset.
        double line = label->fontForDrawing().lineHeight() * std::max(1, label->numberOfLines());
        auto offset = label->shadowOffset();
        extent = extent.unionWith(
            spared(view.bounds(), line + std::abs(offset.width) + kSpare, line + std::abs(offset.height) + kSpare));
    }
    if (!addSublayerExtents(layer, extent))
        return std::nullopt;
    for (auto const& child : view.subviews()) {
        if (child->isHidden() || child->layer().presentationOpacity() <= 0)
            continue;
        auto inner = viewExtent(*child);
        if (!inner)
            return std::nullopt;
        if (auto placed = toSuperlayer(child->layer(), *inner))
            extent = extent.unionWith(*placed);
    }
    return extent;
}

// A group for a translucent part covers only what the part can draw (a group is as large as the
// clip, else the whole picture: a surface cleared and composited for each translucent view).
// The clip falls on whole device pixels, so it cuts no antialiased edge.
void pushBoundedGroup(cairo_t* cr, std::optional<Rect> const& extent)
{
    if (extent && !extent->isEmpty()) {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (auto [px, py] : { std::pair { extent->minX(), extent->minY() }, { extent->maxX(), extent->minY() },
                 { extent->minX(), extent->maxY() }, { extent->maxX(), extent->maxY() } }) {
            cairo_user_to_device(cr, &px, &py);
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        }
        if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
            cairo_matrix_t user;
            cairo_get_matrix(cr, &user);
            cairo_identity_matrix(cr);
            double const left = std::floor(x0) - 1, top = std::floor(y0) - 1;
            cairo_rectangle(cr, left, top, std::ceil(x1) + 1 - left, std::ceil(y1) + 1 - top);
            cairo_clip(cr);
            cairo_set_matrix(cr, &user);
        }
    }
    cairo_push_group(cr);
}

// Free-standing layers (not a view's): geometry, body, sublayers and border.
void drawSublayer(cairo_t* cr, animation::Layer const& layer, double scale)
{
    double opacity = layer.presentationOpacity();
    if (layer.isHidden() || opacity <= 0)
        return;
    cairo_save(cr);
    if (!applyGeometry(cr, layer)) {
        cairo_restore(cr);
        return;
    }
    // The opacity covers the shadow too: a fading layer takes its shadow with it.
    if (opacity < 1)
        pushBoundedGroup(cr, layerExtent(layer));
    drawShadow(cr, layer, scale);
    if (layer.masksToBounds()) {
        roundedRect(cr, layer.bounds(), layer.cornerRadius());
        cairo_clip(cr);
    }
    drawLayerBody(cr, layer);
    for (auto const& sub : layer.sublayers())
        drawSublayer(cr, *sub, scale);
    drawBorder(cr, layer);
    if (opacity < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

void drawView(cairo_t* cr, View& view, double scale)
{
    auto const& layer = view.layer();
    double opacity = layer.presentationOpacity();
    if (view.isHidden() || opacity <= 0)
        return;
    cairo_save(cr);
    if (!applyGeometry(cr, layer)) {
        cairo_restore(cr);
        return;
    }
    if (opacity < 1)
        pushBoundedGroup(cr, viewExtent(view));
    drawShadow(cr, layer, scale);
    cairo_save(cr);
    if (layer.masksToBounds()) {
        roundedRect(cr, view.bounds(), layer.cornerRadius());
        cairo_clip(cr);
    }
    drawLayerBody(cr, layer);
    auto b = view.bounds();
    if (auto* imageView = dynamic_cast<ImageView*>(&view))
        drawImage(cr, imageView->currentImage(), b);
    else if (auto* button = dynamic_cast<Button*>(&view))
        drawImage(cr, button->currentBackgroundImage(), b);
    else if (auto* label = dynamic_cast<Label*>(&view))
        drawLabel(cr, *label);
    else if (auto* indicator = dynamic_cast<ActivityIndicatorView*>(&view))
        drawIndicator(cr, *indicator);
    else if (auto* segment = dynamic_cast<Segment*>(&view))
        drawSegment(cr, *segment);
    if (view.hasCustomDrawing())
        drawCustom(cr, view, scale);
    for (auto const& sub : layer.sublayers())
        drawSublayer(cr, *sub, scale);
    auto children = view.subviews();
    // A slider's parts go directly above the topmost subview older than them.
    auto* slider = dynamic_cast<Slider*>(&view);
    std::size_t partsAt = 0;
    if (slider)
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i]->stackingOrder() < slider->partsStackingOrder())
                partsAt = i + 1;
    for (std::size_t i = 0; i <= children.size(); ++i) {
        if (slider && i == partsAt)
            drawSlider(cr, *slider);
        if (i < children.size())
            drawView(cr, *children[i], scale);
    }
    cairo_restore(cr);
    drawBorder(cr, layer);
    if (opacity < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

} // namespace

std::shared_ptr<graphics::Image> Renderer::render(View& root, Options const& options)
{
    foundation::assertMainThread();
    root.layoutIfNeeded();
    double scale = options.scale.value_or(Screen::main().scale());
    if (!(scale > 0))
        scale = 1;
    auto b = root.bounds();
    int width = std::max(1, static_cast<int>(std::ceil(b.width() * scale)));
    int height = std::max(1, static_cast<int>(std::ceil(b.height() * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    if (options.background) {
        setColor(cr, *options.background);
        cairo_paint(cr);
    }
    // The root draws in its own coordinates (its bounds' origin at the top left), whatever its
    // place in a parent.
    {
        auto const& layer = root.layer();
        double opacity = layer.presentationOpacity();
        if (!root.isHidden() && opacity > 0) {
            cairo_save(cr);
            auto anchor = layer.anchorPoint();
            auto position = layer.presentationPosition();
            cairo_translate(cr, -position.x + anchor.x * b.width(), -position.y + anchor.y * b.height());
            drawView(cr, root, scale);
            cairo_restore(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The picture keeps the surface's pixels rather than a copy of them.
    std::uint8_t* const pixels = cairo_image_surface_get_data(surface);
    std::size_t const stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    std::shared_ptr<void> owner(surface, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
    return graphics::Image::wrap(std::move(owner), pixels, width, height, stride, graphics::PixelLayout::BGRAPremultiplied,
        scale);
}

foundation::Result<void> Renderer::renderToPNG(View& root, std::string const& path, Options const& options)
{
    auto image = render(root, options);
    if (!image) {
        auto b = root.bounds();
        return foundation::Error::make("ui", 1,
            "cannot render a view tree of " + std::to_string(b.width()) + " x " + std::to_string(b.height()) + " points to \""
                + path + "\": no surface that large");
    }
    auto bytes = TRY(graphics::PngCodec::encode(*image));
    return foundation::writeFile(path, bytes);
}

} // namespace ui
