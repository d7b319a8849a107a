// A drawing context on cairo: a bitmap context over the caller's bytes or its own, or an image
// context on the per-thread stack of current contexts.
//
// Coordinates: a bitmap context has y up with its origin at the bottom-left of the picture, and
// row 0 of memory is the top row of the picture. An image context has y down from the top-left,
// in points (its pixels are points times the scale). drawImage() shows the picture upright in
// either, so a flip the caller puts in the transform flips the picture.
//
// Layouts: cairo draws in premultiplied B, G, R, A. A bitmap in that layout is drawn directly;
// RGBA, RGBX and grey bitmaps draw into a shadow surface that is converted into the caller's
// bytes after every drawing call, so the bytes are always current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/PixelFormat.h"

typedef struct _cairo cairo_t;

namespace graphics {

enum class FillRule { NonZero, EvenOdd };
enum class BlendMode { Normal, Color };
enum class InterpolationQuality { Default, None, Low, Medium, High };
// Whether drawImage() turns the picture by its orientation or draws the stored pixels as they are.
enum class OrientationUse { Apply, Ignore };

enum GradientDrawingOptions : unsigned {
    DrawsBeforeStartLocation = 1,
    DrawsAfterEndLocation = 2,
};

// A gradient in device RGB; without locations the stops are evenly spaced from 0 to 1.
struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations; // empty, or one per colour in 0..1
};

class GraphicsContext {
public:
    // A bitmap of width x height at 8 bits per component. `data` null: the context owns zeroed
    // bytes. bytesPerRow 0 means width times the bytes per pixel. Layouts: RGBAPremultiplied,
    // RGBX, BGRAPremultiplied, BGRX and Gray; others, sizes below one pixel and rows too short
    // fail with a "graphics" error.
    static foundation::Result<std::unique_ptr<GraphicsContext>> createBitmap(std::uint8_t* data, int width, int height,
        std::size_t bytesPerRow, PixelLayout);

    // Image contexts: begin pushes a new context of size x scale pixels (opaque: no alpha) and
    // makes it current; the image is a copy of what it holds; end pops it. Per thread. Begin
    // with an empty size pushes nothing and returns null.
    static GraphicsContext* beginImageContext(geometry::Size, bool opaque, double scale);
    static std::shared_ptr<Image> imageFromCurrentImageContext();
    static void endImageContext();
    // The current context of this thread (the top image context or a pushed one); null if none.
    // A context destroyed while pushed leaves the stack.
    static GraphicsContext* current();
    static void pushContext(GraphicsContext&);
    static void popContext();

    ~GraphicsContext();
    GraphicsContext(GraphicsContext const&) = delete;
    GraphicsContext& operator=(GraphicsContext const&) = delete;

    int width() const { return m_target.width; } // pixels
    int height() const { return m_target.height; }
    double scale() const { return m_scale; }
    bool isBitmap() const { return m_yUp; }
    std::size_t bytesPerRow() const { return m_target.stride; }
    PixelLayout layout() const { return m_target.layout; }
    // The pixels, current after every drawing call.
    std::uint8_t* data() const { return m_target.data; }
    PixelView pixels() const { return m_target; }

    // Transform (applied before the current one, as the platform does).
    void translate(double tx, double ty);
    void rotate(double radians);
    void scale(double sx, double sy);
    void concat(geometry::AffineTransform const&);
    geometry::AffineTransform ctm() const; // user space to device pixels (y down)

    // Save and restore the transform, clip, colours, line width, shadow, blend mode and quality.
    void save();
    void restore();

    void setFillColor(Color);
    void setStrokeColor(Color);
    void setLineWidth(double);
    void setInterpolationQuality(InterpolationQuality);
    void setBlendMode(BlendMode);
    // A shadow under everything drawn from now on: offset in the context's own base space (up in
    // a bitmap, down in an image context), blur as the platform's blur radius (twice sigma).
    void setShadow(geometry::Size offset, double blur, Color);
    void setShadow(geometry::Size offset, double blur); // black at a third opacity
    void clearShadow();

    void fillRect(geometry::Rect const&);
    void strokeRect(geometry::Rect const&);
    void clearRect(geometry::Rect const&); // transparent (black when there is no alpha)

    // The current path: addPath adds to it; fill, stroke and clip consume it.
    void addPath(Path const&);
    void fillPath(FillRule = FillRule::NonZero);
    void strokePath();
    void clip(FillRule = FillRule::NonZero);
    void clipToRect(geometry::Rect const&);

    // False when the picture cannot be drawn at all (too large for a drawing surface), so that
    // a caller about to store the result can refuse instead of keeping a blank picture. An
    // empty rect or picture draws nothing and counts as drawn.
    bool drawImage(Image const&, geometry::Rect const&, OrientationUse = OrientationUse::Apply);
    // Linear gradient from start to end (user space) over the clip; by default nothing is drawn
    // before the start or after the end.
    void drawLinearGradient(Gradient const&, geometry::Point start, geometry::Point end, unsigned options = 0);

    // A copy of the pixels as an image of the context's layout and scale.
    std::shared_ptr<Image> makeImage() const;

private:
    GraphicsContext() = default;
    struct Shadow {
        geometry::Size offset;
        double blur = 0;
        Color color;
        bool on = false;
    };
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        Shadow shadow;
        BlendMode blend = BlendMode::Normal;
        InterpolationQuality quality = InterpolationQuality::Default;
    };

    foundation::Result<void> setUp(std::uint8_t* data, int width, int height, std::size_t bytesPerRow, PixelLayout, bool yUp,
        double scale);
    // Runs a drawing step on the context (or, with a shadow, on a layer composited over its
    // shadow) and brings the caller's bytes up to date.
    template <typename Draw>
    void perform(Draw const&);
    void syncToTarget();
    void setSource(cairo_t*, Color) const;

    cairo_t* m_cr = nullptr;
    struct _cairo_surface* m_surface = nullptr;
    PixelView m_target;
    std::vector<std::uint8_t> m_owned;
    bool m_shadowSurface = false; // m_surface is a native copy of m_target
    bool m_yUp = false;
    double m_scale = 1;
    State m_state;
    std::vector<State> m_saved;
};

} // namespace graphics
