// The GL layer: its drawable at the layer's pixel size, present reading it back upright into the
// contents, the caller's context and bindings kept, and a GL view composed by the renderer.
#include "platform/gles/GLLayer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/gles/Context.h"
#include "platform/gles/Shaders.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/platform/gles/GLTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using gles::Context;
using gles::CurrentContextScope;
using gles::GLLayer;

// Channels are ints, not bytes, so near can subtract them without wrapping below zero. The
// defaulted comparison lets EXPECT_EQ take whole pixels.
struct Rgba {
    int r, g, b, a;
    bool operator==(Rgba const&) const = default;
};

// Used by the test macros and the streamed messages, so a failed check prints channel values and
// not raw bytes.
std::ostream& operator<<(std::ostream& os, Rgba const& c)
{
    return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// A pixel of an RGBA picture (the layer's contents).
Rgba rgbaAt(graphics::Image const& image, int x, int y)
{
    // Rows advance by bytesPerRow, which may exceed width times 4. With tight rows of 8 pixels (32
    // bytes), pixel (7, 5) starts at 5 * 32 + 7 * 4 = 188.
    auto const* p = image.bytes() + std::size_t(y) * image.bytesPerRow() + std::size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// A pixel of a render (cairo's BGRA).
Rgba bgraAt(graphics::Image const& image, int x, int y)
{
    auto const* p = image.bytes() + std::size_t(y) * image.bytesPerRow() + std::size_t(x) * 4;
    // Bytes 2 and 0 change places, so renders and layer contents compare against the same Rgba
    // constants.
    return { p[2], p[1], p[0], p[3] };
}

// Every channel, alpha included, may differ by up to the tolerance. Two steps of 255 absorb the
// rounding of blending, scaling and float colours.
bool near(Rgba a, Rgba b, int tolerance = 2)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance
        && std::abs(a.a - b.a) <= tolerance;
}

// Fills a rectangle of the bound framebuffer, in GL's bottom-up coordinates.
void fill(int x, int y, int w, int h, float r, float g, float b)
{
    // glClear ignores the viewport but obeys the scissor box, so the box is what limits the fill.
    // The test is switched off again at the end, or later clears of the whole framebuffer would be
    // cut to this rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// The known picture, in screen terms: red top half, blue bottom half, a green square at the
// top-left corner (a quarter of the width and height).
void drawKnownPicture(GLLayer const& layer)
{
    // The layer must have a drawable and its context must be current. The layer's framebuffer
    // stays bound afterwards; a caller that needs it unbound does that itself.
    int const w = layer.drawable().width, h = layer.drawable().height;
    glBindFramebuffer(GL_FRAMEBUFFER, layer.drawable().framebuffer);
    glViewport(0, 0, w, h);
    // GL's y runs upwards, so the top half starts at h / 2. Its height is h - h / 2 so that an odd
    // height leaves no row unpainted. For 8 x 6, red takes GL rows 3 to 5 and blue rows 0 to 2.
    fill(0, h / 2, w, h - h / 2, 1, 0, 0);
    fill(0, 0, w, h / 2, 0, 0, 1);
    // Painted last because it covers part of the red. For 8 x 6 it is 2 pixels wide and 1 high, at
    // GL row 5, the topmost.
    fill(0, h - h / 4, w / 4, h / 4, 0, 1, 0);
}

// A view backed by a GL layer, as the camera's GL view is.
class TestGLView : public ui::View {
public:
    // The constructor is private, so views are made here, where the new object goes straight to
    // adopt and comes back as a shared_ptr.
    static std::shared_ptr<TestGLView> make(geometry::Rect frame) { return adopt(new TestGLView(frame)); }
    // The cast is valid because the constructor hands a GLLayer to the base class; it would break
    // if the view were given another kind of layer.
    GLLayer& glLayer() const { return static_cast<GLLayer&>(layer()); }

private:
    explicit TestGLView(geometry::Rect frame)
        : View(frame, GLLayer::create())
    {
    }
};

class GLLayerTest : public ::testing::Test {
protected:
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests use
    // context without checking it for null.
    void SetUp() override
    {
        QUILLO_SKIP_WITHOUT_EGL();
        auto made = Context::create();
        ASSERT_TRUE(made.has_value()) << made.error().message;
        context = *made;
    }
    // Members are destroyed in reverse order: the context goes first, then the loop, then the
    // temporary home.
    testing_support::TempHome home;
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<Context> context;
};

TEST_F(GLLayerTest, TheDrawableHasTheLayersPixelSize)
{
    auto layer = GLLayer::create();
    // The fractional width covers rounding: 30.25 points at scale 2 is 60.5 pixels and must give
    // 61, while the height is exactly 40.
    layer->setBounds({ 0, 0, 30.25, 20 });
    layer->setContentsScale(2);
    EXPECT_EQ(layer->pixelWidth(), 61);
    EXPECT_EQ(layer->pixelHeight(), 40);
    auto drawable = layer->makeDrawable(context);
    ASSERT_TRUE(drawable.has_value()) << drawable.error().message;
    EXPECT_EQ(drawable->width, 61);
    EXPECT_EQ(drawable->height, 40);
    EXPECT_NE(drawable->framebuffer, 0u);

    // A new size replaces the drawable and deletes the old one's objects.
    GLuint const old = drawable->framebuffer, oldTexture = drawable->texture;
    layer->setBounds({ 0, 0, 8, 4 });
    auto again = layer->makeDrawable(context);
    ASSERT_TRUE(again.has_value());
    // 8 x 4 points at the scale of 2 set earlier; changing the bounds keeps the scale.
    EXPECT_EQ(again->width, 16);
    EXPECT_EQ(again->height, 8);
    {
        CurrentContextScope scope(*context);
        // GL may give a freed name to the next object it makes. If the new framebuffer got the old
        // number, that name is rightly alive, so the deletion can be checked only when the numbers
        // differ. The texture is treated the same way.
        if (again->framebuffer != old) {
            EXPECT_FALSE(glIsFramebuffer(old));
        }
        if (again->texture != oldTexture) {
            EXPECT_FALSE(glIsTexture(oldTexture));
        }
    }

    // An empty layer has no drawable, and presenting without one fails.
    layer->setBounds({ 0, 0, 0, 10 });
    foundation::LogCapture log;
    EXPECT_FALSE(layer->makeDrawable(context).has_value());
    // The refused call must also drop the 16 x 8 drawable made before it, or present would go on
    // showing a picture of the former size.
    EXPECT_FALSE(layer->hasDrawable());
    EXPECT_FALSE(layer->present().has_value());
    EXPECT_FALSE(GLLayer::create()->makeDrawable(nullptr).has_value());
}

TEST_F(GLLayerTest, PresentReadsTheDrawableBackUprightAndKeepsTheCallersState)
{
    auto layer = GLLayer::create();
    // No scale is set here, and the contents are expected at 8 x 6, one pixel to a point.
    layer->setBounds({ 0, 0, 8, 6 });
    ASSERT_TRUE(layer->makeDrawable(context).has_value());

    // The caller works in another context with its own framebuffer bound.
    auto other = *Context::create();
    // Set without a scope, so it stays current until it is cleared by hand below. The present in
    // between has to switch to the layer's context and come back.
    ASSERT_TRUE(Context::setCurrent(other.get()));
    GLuint otherFramebuffer = 0, otherTexture = 0;
    glGenTextures(1, &otherTexture);
    glBindTexture(GL_TEXTURE_2D, otherTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &otherFramebuffer);
    // Binding a framebuffer of its own gives this context a non-zero binding, so a present that
    // reset it to 0 would be noticed.
    glBindFramebuffer(GL_FRAMEBUFFER, otherFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, otherTexture, 0);

    {
        CurrentContextScope scope(*context);
        // Starts at -1 so that a query that wrote nothing cannot pass for the expected 0. The
        // later query expects a non-zero name and starts at 0 for the same reason.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0) << "making the drawable left its own framebuffer bound";
        drawKnownPicture(*layer);
        // Unbound before presenting, so present has to bind the drawable's framebuffer itself in
        // order to read it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ASSERT_TRUE(layer->present().has_value());
    EXPECT_EQ(Context::current(), other.get());
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), otherFramebuffer);
    // The contents are examined with no context current: they are plain pixels in memory by now.
    Context::setCurrent(nullptr);

    auto contents = layer->contents();
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->width(), 8);
    ASSERT_EQ(contents->height(), 6);
    // Row 0 of the contents is the top. A readback that was not flipped would have blue here, as
    // GL's first row is the bottom one. Rows 2 and 3, probed below, lie on either side of the
    // border between red and blue.
    EXPECT_EQ(rgbaAt(*contents, 0, 0), (Rgba { 0, 255, 0, 255 })) << "top-left: the green corner";
    EXPECT_EQ(rgbaAt(*contents, 7, 0), (Rgba { 255, 0, 0, 255 })) << "top row: red";
    EXPECT_EQ(rgbaAt(*contents, 2, 2), (Rgba { 255, 0, 0, 255 }));
    EXPECT_EQ(rgbaAt(*contents, 0, 3), (Rgba { 0, 0, 255, 255 })) << "bottom half: blue";
    EXPECT_EQ(rgbaAt(*contents, 7, 5), (Rgba { 0, 0, 255, 255 }));
    EXPECT_EQ(layer->presentCount(), 1u);
}

TEST_F(GLLayerTest, APresentedPictureKeepsItsPixelsWhileSomeoneHoldsIt)
{
    // Presents reuse their buffers: never one a picture still being held stands on.
    auto layer = GLLayer::create();
    layer->setBounds({ 0, 0, 8, 6 });
    ASSERT_TRUE(layer->makeDrawable(context).has_value());
    // Clears the whole drawable to one colour and presents it. The assertion inside returns from
    // the lambda alone, so the calling loop carries on after a failed present.
    auto presentFilled = [&](Rgba c) {
        {
            CurrentContextScope scope(*context);
            glBindFramebuffer(GL_FRAMEBUFFER, layer->drawable().framebuffer);
            glClearColor(float(c.r) / 255, float(c.g) / 255, float(c.b) / 255, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        ASSERT_TRUE(layer->present().has_value());
    };
    // Channels are 0 or 255, which turn into exactly 0 and 1 as floats, so the pixels can be
    // compared without a tolerance.
    Rgba const red { 255, 0, 0, 255 }, green { 0, 255, 0, 255 }, blue { 0, 0, 255, 255 };
    presentFilled(red);
    auto held = layer->contents();
    // Even presents are green and odd ones blue, so neighbours differ and a reused buffer shows at
    // once. Six rounds leave room for buffers to come round again while one picture is held.
    for (int i = 0; i < 6; ++i) {
        Rgba const c = i % 2 ? blue : green;
        presentFilled(c);
        ASSERT_TRUE(layer->contents());
        EXPECT_EQ(rgbaAt(*layer->contents(), 0, 0), c) << "present " << i;
        EXPECT_EQ(rgbaAt(*layer->contents(), 7, 5), c) << "present " << i;
        if (i == 3)
            held = layer->contents(); // a newer one held from here on
        // At present 3 the held picture has just been swapped for the current blue one, so red is
        // expected for 0 to 2 and blue from 3 on. Presents 4 and 5 then check that the blue one
        // survives too.
        EXPECT_EQ(rgbaAt(*held, 3, 3), i < 3 ? red : blue) << "the held picture changed at present " << i;
    }
}

TEST_F(GLLayerTest, BGRAUploadsAndTheMaximumEquationWorkWhereProbed)
{
    // Both are needed below: one for the upload format, the other for the blend equation. The
    // probe results are read from the context object, with no context current.
    if (!context->extensions().textureFormatBGRA8888 || !context->extensions().blendMinmax)
        GTEST_SKIP() << "the driver lacks GL_EXT_texture_format_BGRA8888 or GL_EXT_blend_minmax";
    auto layer = GLLayer::create();
    layer->setBounds({ 0, 0, 2, 1 });
    ASSERT_TRUE(layer->makeDrawable(context).has_value());
    {
        CurrentContextScope scope(*context);
        auto program = gles::buildProgram(testing_support::gles::kQuadVertex, testing_support::gles::kTextureFragment,
            { { 0, "position" }, { 1, "inputTextureCoordinate" } });
        ASSERT_TRUE(program.has_value());
        // Two BGRA texels: (B 10, G 20, R 200) and (B 250, G 5, R 0).
        std::uint8_t const texels[] = { 10, 20, 200, 255, 250, 5, 0, 255 };
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter wants mipmaps, and with a single level the texture would be
        // incomplete and sample as black. Nearest also gives each of the two pixels exactly one
        // texel, unmixed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // OpenGL ES requires the internal format to match the data format, so GL_BGRA_EXT appears
        // in both places.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, 2, 1, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        glBindFramebuffer(GL_FRAMEBUFFER, layer->drawable().framebuffer);
        glViewport(0, 0, 2, 1);
        glClearColor(100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(*program);
        // The sampler is given texture unit 0, which is active by default and so holds the texture
        // bound above. The uniform can be set only after glUseProgram.
        glUniform1i(glGetUniformLocation(*program, "videoFrame"), 0);
        // Four corners of a triangle strip covering clip space from -1 to 1, thus the whole 2 x 1
        // viewport, with texture coordinates running from 0 to 1 the same way.
        GLfloat const positions[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
        GLfloat const coordinates[] = { 0, 0, 1, 0, 0, 1, 1, 1 };
        // No buffer object is bound, so GL keeps these pointers and reads the arrays at the draw
        // call; they have to live until then.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
        glEnableVertexAttribArray(1);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        // The maximum equation ignores the blend factors and keeps the larger of source and
        // destination in each channel.
        glBlendEquation(GL_MAX_EXT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Blending goes back to its defaults because the context is used again by the present
        // below.
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_BLEND);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &texture);
        glDeleteProgram(*program);
    }
    ASSERT_TRUE(layer->present().has_value());
    // The per-channel maximum of the texel and the grey 100.
    EXPECT_TRUE(near(rgbaAt(*layer->contents(), 0, 0), { 200, 100, 100, 255 })) << rgbaAt(*layer->contents(), 0, 0);
    // The second texel is RGB (0, 5, 250). Against grey 100 this gives (100, 100, 250); if red and
    // blue were swapped in the upload, the two ends would change places.
    EXPECT_TRUE(near(rgbaAt(*layer->contents(), 1, 0), { 100, 100, 250, 255 })) << rgbaAt(*layer->contents(), 1, 0);
}

TEST_F(GLLayerTest, AGLViewShowsInTheRenderersPicture)
{
    auto root = ui::View::create({ 0, 0, 80, 60 });
    root->setBackgroundColor(graphics::Color::white());
    auto view = TestGLView::make({ 10, 10, 40, 30 });
    root->addSubview(view);
    view->setContentScaleFactor(2);
    // The layer's own scale decides the drawable: 40 x 30 points become 80 x 60 pixels, the size
    // at which the view is rendered below.
    view->glLayer().setContentsScale(2);
    ASSERT_TRUE(view->glLayer().makeDrawable(context).has_value());
    EXPECT_EQ(view->glLayer().drawable().width, 80);
    EXPECT_EQ(view->glLayer().drawable().height, 60);
    {
        CurrentContextScope scope(*context);
        drawKnownPicture(view->glLayer());
    }
    ASSERT_TRUE(view->glLayer().present().has_value());

    auto path = foundation::joinPath(testing_support::testOutputDirectory(), "gl-view.png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(*root, path, ui::RenderOptions { 2.0 }).has_value());
    // Rendered at scale 2, the root's 80 points become 160 pixels, and each drawable pixel of the
    // view falls on one render pixel.
    auto image = ui::Renderer::render(*root, 2);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 160);
    // In render pixels the view covers (20, 20) to (100, 80).
    const struct {
        // The view's 80 x 60 pixels put the green square at x 20 to 40 and y 20 to 35, and the
        // border between red and blue at y 50. Each probe lies several pixels from an edge, so
        // rounding there cannot decide the result.
        int x, y;
        Rgba expected;
        char const* what;
    } probes[] = {
        { 5, 5, { 255, 255, 255, 255 }, "outside the view" },
        { 25, 25, { 0, 255, 0, 255 }, "green corner" },
        { 90, 30, { 255, 0, 0, 255 }, "red top" },
        { 60, 75, { 0, 0, 255, 255 }, "blue bottom" },
        { 110, 50, { 255, 255, 255, 255 }, "right of the view" },
    };
    for (auto const& p : probes)
        EXPECT_TRUE(near(bgraAt(*image, p.x, p.y), p.expected)) << p.what << ": " << bgraAt(*image, p.x, p.y);

    // Hidden, the GL view draws nothing.
    view->setHidden(true);
    // This point was blue before. The layer still has its contents, so white means that the hidden
    // view was left out and the root shows.
    EXPECT_TRUE(near(bgraAt(*ui::Renderer::render(*root, 2), 60, 75), { 255, 255, 255, 255 }));
}

} // namespace
