// The GL view: generated Adjust sources, the pattern cache, uniform values, programs with their
// own uniform locations, and renders read back through the layer.
#include "camera/engine/EAGLView.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "camera/engine/GLPreview.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/gles/Context.h"
#include "platform/gles/GLLayer.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "tests/platform/gles/GLTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using camera::engine::Adjustments;
using camera::engine::EAGLView;

// The tests follow a picture's path: slider values choose a generated fragment shader, the shader
// and its uniforms go into a program, a frame is drawn with it, and the result is read from the
// layer's contents. Two things outlive a view and tie the tests together: the pattern cache, which
// belongs to the class and is reset before each test, and a preparation started in the background,
// which the next view takes. GL calls need the view's context to be current on the thread, so
// tests call setCurrentContext() first. This text is the part all generated sources share.
std::string const kHead = "varying highp vec2 textureCoordinate;\n"
                          "precision mediump float;\n"
                          "uniform sampler2D videoFrame;\n"
                          "uniform float brightness;\n"
                          "uniform float contrast;\n"
                          "uniform float saturation;\n"
                          "uniform float temperature;\n"
                          "void main() {\n"
                          "   gl_FragColor = texture2D(videoFrame, textureCoordinate);\n";

// Steps run in the order brightness, contrast, saturation, temperature, and a value of 0 leaves
// its step out. In these rows a step followed by another is cut to 1.0 with min, while the last
// one is left bare: brightness 3 alone is a plain product, but brightness -1 before temperature is
// clamped. The numbers never appear in the source, since they arrive as uniforms.
TEST(AdjustShaderSourceTest, GoldenSourcesForFivePatterns)
{
    struct Case {
        int b, c, s, t;
        std::string body;
    };
    Case const cases[] = {
        { 0, 0, 0, 0, "" },
        { 3, 0, 0, 0, "   gl_FragColor.rgb = gl_FragColor.rgb * brightness;\n" },
        { -1, 0, 0, 4,
            "   gl_FragColor.rgb = min(gl_FragColor.rgb * brightness, 1.0);\n"
            "   gl_FragColor.r = gl_FragColor.r * (1.0 + temperature);\n"
            "   gl_FragColor.b = gl_FragColor.b * (1.0 - temperature);\n" },
        { 0, 2, -3, 0,
            "   gl_FragColor.rgb = min((gl_FragColor.rgb - 0.5)*contrast+0.5, 1.0);\n"
            "   vec3 luminanceWeights = vec3(0.299,0.587,0.114);\n"
            "   float luminance = dot(vec3(gl_FragColor), luminanceWeights);\n"
            "   gl_FragColor.r = mix(luminance, gl_FragColor.r, (saturation));\n"
            "   gl_FragColor.g = mix(luminance, gl_FragColor.g, (saturation));\n"
            "   gl_FragColor.b = mix(luminance, gl_FragColor.b, (saturation));\n" },
        { 5, -5, 1, -2,
            "   gl_FragColor.rgb = min(gl_FragColor.rgb * brightness, 1.0);\n"
            "   gl_FragColor.rgb = min((gl_FragColor.rgb - 0.5)*contrast+0.5, 1.0);\n"
            "   vec3 luminanceWeights = vec3(0.299,0.587,0.114);\n"
            "   float luminance = dot(vec3(gl_FragColor), luminanceWeights);\n"
            "   gl_FragColor.r = min(mix(luminance, gl_FragColor.r, (saturation)), 1.0);\n"
            "   gl_FragColor.g = min(mix(luminance, gl_FragColor.g, (saturation)), 1.0);\n"
            "   gl_FragColor.b = min(mix(luminance, gl_FragColor.b, (saturation)), 1.0);\n"
            "   gl_FragColor.r = gl_FragColor.r * (1.0 + temperature);\n"
            "   gl_FragColor.b = gl_FragColor.b * (1.0 - temperature);\n" },
    };
    // The whole text is compared, so a changed space or line break in the generator fails as well.
    for (auto const& c : cases)
        EXPECT_EQ(camera::engine::adjustShaderSource(c.b, c.c, c.s, c.t), kHead + c.body + "}\n")
            << c.b << " " << c.c << " " << c.s << " " << c.t;
}

// Zero must give values that change nothing in the shader: a factor of 1, a contrast of 1 around
// the middle, a mix entirely of the original colour, and a temperature shift of 0. At -5
// saturation is 0, which leaves pure luminance. The scales are not symmetric: brightness runs from
// 0.2 to 2.
TEST(AdjustUniformValuesTest, AtMinusFiveZeroAndFive)
{
    struct Case {
        int v;
        float brightness, contrast, saturation, temperature;
    };
    Case const cases[] = {
        { -5, 0.2f, 0.41421f, 0.0f, -0.3f },
        { 0, 1.0f, 1.0f, 1.0f, 0.0f },
        { 5, 2.0f, 2.41421f, 8.0f / 3.0f, 0.3f },
    };
    for (auto const& c : cases) {
        auto u = camera::engine::adjustUniformValues(c.v, c.v, c.v, c.v);
        EXPECT_NEAR(u.brightness, c.brightness, 1e-5) << c.v;
        // The tolerance is wider than for the others because the expected contrast is an
        // irrational number written to five decimals.
        EXPECT_NEAR(u.contrast, c.contrast, 1e-4) << c.v;
        EXPECT_NEAR(u.saturation, c.saturation, 1e-5) << c.v;
        EXPECT_NEAR(u.temperature, c.temperature, 1e-6) << c.v;
    }
}

struct Rgba {
    int r, g, b, a;
};

// A failed ASSERT leaves only this helper; it marks the test as failed, but the caller carries on.
void writeText(std::string const& path, std::string_view text) { ASSERT_TRUE(foundation::writeFile(path, text).has_value()); }

// Sets an environment variable while it lives.
class ScopedEnv {
public:
    // Keeps the name as a pointer, so it must outlive the object, as a literal does. The old value
    // is copied before setenv, because the text getenv points to may be changed by that call.
    // Create the object before the view or preparation that reads the variable.
    ScopedEnv(char const* name, std::string const& value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was unset is removed again and not set to an empty text; the optional keeps
    // those two cases apart.
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

class EAGLViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUILLO_SKIP_WITHOUT_EGL();
        // The cache is shared by all views in the process. Without the reset, a pattern left by an
        // earlier test could match and the counts of generated shaders would be off.
        EAGLView::resetAdjustPatternCacheForTesting();
    }
    // Leaves no context current on this thread, so a test that forgets setCurrentContext() cannot
    // lean on an earlier one.
    void TearDown() override { gles::Context::setCurrent(nullptr); }

    // A view whose screen and off-screen buffers are w x h pixels at scale 1.
    std::shared_ptr<EAGLView> makeView(int w, int h, int type = 2)
    {
        // The layer takes the screen's scale: the frame in points gives w x h pixels.
        double const scale = ui::Screen::main().scale();
        // At a screen scale of 2, a width of 8 pixels is asked for as 4 points and comes out as 8
        // again, so tests can think in pixels on any screen.
        geometry::Rect const frame { 0, 0, w / scale, h / scale };
        auto view = EAGLView::initWithFrame(frame, frame.size, { double(w), double(h) }, EAGLView::kRGBA8, 0, true, type);
        // Reports a failed view but still returns it, so callers check the pointer before they use
        // it.
        EXPECT_TRUE(view);
        return view;
    }

    // Reads the bound framebuffer's w x h pixels, GL's bottom row first.
    static std::vector<std::uint8_t> readPixels(int w, int h)
    {
        std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

    // Reads one pixel of what the layer shows, row 0 first in memory. Rows are stepped by
    // bytesPerRow, which may be more than width * 4. Without an image it reports a failure and
    // returns zeros; x and y are not checked.
    static Rgba contentsAt(EAGLView& view, int x, int y)
    {
        auto image = view.layer().contents();
        EXPECT_TRUE(image);
        if (!image)
            return {};
        auto const* p = image->bytes() + std::size_t(y) * image->bytesPerRow() + std::size_t(x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    testing_support::TempHome home;
    testing_support::VirtualLoop mainLoop;
};

// A landscape frame of one BGRA colour, the rows padded to bytesPerRow.
std::shared_ptr<capture::PixelBuffer> solidFrame(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
    std::size_t bytesPerRow = 0)
{
    // A row length of 0 stands for rows without padding.
    auto frame = capture::PixelBuffer::create(w, h, bytesPerRow ? bytesPerRow : std::size_t(w) * 4);
    // The inner loop runs to the end of the stored row and not to w, so the padding has the
    // frame's colour too and cannot tint an edge.
    for (int y = 0; y < h; ++y)
        for (std::size_t x = 0; x < frame->bytesPerRow() / 4; ++x) {
            auto* p = frame->baseAddress() + y * frame->bytesPerRow() + x * 4;
            // Memory order is blue, green, red, alpha, the reverse of the parameters for the three
            // colours.
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    return frame;
}

TEST_F(EAGLViewTest, BuildsFourProgramsWithTheirOwnUniformLocations)
{
    auto view = makeView(8, 6);
    ASSERT_TRUE(view && view->hasContext());
    EXPECT_EQ(view->openGLType(), 2);
    EXPECT_EQ(view->texWidth(), 8);
    EXPECT_EQ(view->glHeight(), 6);
    EXPECT_NE(view->directDisplayProgram(), 0u);
    EXPECT_NE(view->alphaDisplayProgram(), 0u);
    EXPECT_NE(view->multiplyDisplayProgram(), 0u);
    EXPECT_NE(view->adjustDisplayProgram(), 0u);
    EXPECT_NE(view->adjustFragShader(), 0u);
    // The location queries below ask GL directly and need this view's context to be current.
    ASSERT_TRUE(view->setCurrentContext());
    // Each pair is the program's own, so setting Direct's uniforms reaches Direct.
    EXPECT_EQ(view->getUniforms()[1], glGetUniformLocation(view->directDisplayProgram(), "inputAlpha"));
    EXPECT_EQ(view->getAlphaUniforms()[1], glGetUniformLocation(view->alphaDisplayProgram(), "inputAlpha"));
    // GL answers -1 for a uniform that the linked program does not use, so 0 or more shows that it
    // is really there.
    EXPECT_GE(view->getUniforms()[1], 0);
    EXPECT_GE(view->getMultiplyUniforms()[2], 0);
    // All four sliders are on, because a uniform that is declared but not used in the source gets
    // no location. With one at 0, its entry among the five checked below could be -1.
    view->recompileAdjustShader(1, 1, 1, 1, true);
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(view->getAUniforms()[i], 0) << i;
}

// The pattern is the sign of the brightness and, for the other three, only whether they are 0.
// Going from -4, 0 to -4, 1 switches contrast on and compiles; going on to -4, 5 changes just a
// uniform. That saves a compile for each movement of a slider.
TEST_F(EAGLViewTest, ThePatternCacheRecompilesOnlyOnAChangeOfPattern)
{
    auto view = makeView(4, 4);
    ASSERT_TRUE(view);
    struct Step {
        int b, c, s, t;
        bool force;
        bool recompiles;
    };
    // The steps depend on each other, as each is judged against the pattern the previous one left.
    // The start pattern matches no real setting, so the first step compiles whatever its values
    // are.
    Step const steps[] = {
        { 2, 0, 0, 0, false, true },   // from the start pattern
        { 3, 0, 0, 0, false, false },  // +2 to +3: same sign
        { -2, 0, 0, 0, false, true },  // sign change
        { -2, 0, 0, 0, true, true },   // force always
        { -4, 0, 0, 0, false, false }, // same pattern
        { -4, 1, 0, 0, false, true },  // contrast on
        { -4, 5, 0, 0, false, false }, // only a value
        { 0, 0, 0, 0, false, true },
        { 0, 0, -5, 0, false, true },
        { 0, 0, -1, 3, false, true },
        { 0, 0, -2, 1, false, false },
    };
    for (auto const& step : steps) {
        int const before = view->adjustGenerationsForTesting();
        view->recompileAdjustShader(step.b, step.c, step.s, step.t, step.force);
        EXPECT_EQ(view->adjustGenerationsForTesting() - before, step.recompiles ? 1 : 0)
            << step.b << " " << step.c << " " << step.s << " " << step.t << " force " << step.force;
        // The same reduction worked out independently: -4, 5, 0, 0 becomes -1, 1, 0, 0. It must
        // hold after each step, including those that do not compile.
        std::array<int, 4> const pattern { (step.b > 0) - (step.b < 0), step.c != 0, step.s != 0, step.t != 0 };
        EXPECT_EQ(EAGLView::adjustPatternCacheForTesting(), pattern);
    }
    // The last step did not compile, so the source is still the one made for -1 and 3; -2 and 1
    // reached the same pattern.
    EXPECT_EQ(view->adjustSourceForTesting(), camera::engine::adjustShaderSource(0, 0, -1, 3));
}

TEST_F(EAGLViewTest, AFailedGeneratedShaderKeepsTheOldProgramAndTheCache)
{
    // The generated source is valid, so the failure is made by a vertex shader whose varying
    // does not match the generated one: the program with it cannot be linked again.
    auto resources = std::filesystem::path(home.path()) / "resources";
    // Works on a copy of the shader directory, so two files can be replaced without touching the
    // real resources.
    std::filesystem::create_directories(resources);
    for (auto const& entry :
        std::filesystem::directory_iterator(std::filesystem::path(foundation::AppPaths::resourceDirectory()) / "shaders"))
        std::filesystem::copy_file(entry.path(), resources / entry.path().filename());
    // The vertex shader declares the varying with another type: every generated shader fails to link.
    writeText((resources / "AdjustDisplayShader.vsh").string(),
        "attribute vec4 position;\nattribute vec2 inputTextureCoordinate;\nvarying highp vec3 textureCoordinate;\n"
        "void main() { gl_Position = position; textureCoordinate = vec3(inputTextureCoordinate, 0.0); }\n");
    // The fragment file is changed to match the new vertex shader, so the first program does link
    // and there is an old one to keep. Only the generated source, which declares the varying with
    // two components, cannot be joined to it.
    writeText((resources / "AdjustDisplayShader.fsh").string(),
        "varying highp vec3 textureCoordinate;\nprecision mediump float;\nuniform sampler2D videoFrame;\n"
        "void main() { gl_FragColor = texture2D(videoFrame, textureCoordinate.xy); }\n");
    // Has to be in place before the view is made, because the view reads its shader files while it
    // is being built.
    ScopedEnv env("QUILLO_RESOURCES", resources.string());
    auto view = makeView(4, 4);
    ASSERT_TRUE(view);
    GLuint const program = view->adjustDisplayProgram();
    ASSERT_NE(program, 0u);
    foundation::LogCapture log;
    view->recompileAdjustShader(3, 0, 0, 0, false);
    // A failed attempt is not counted as a generation.
    EXPECT_EQ(view->adjustGenerationsForTesting(), 0);
    // The cache still holds the start pattern, which no setting equals, so the next call tries
    // again and does not take the failed pattern for built.
    EXPECT_EQ(EAGLView::adjustPatternCacheForTesting(), (std::array<int, 4> { -2, -2, -2, -2 }));
    ASSERT_TRUE(view->setCurrentContext());
    GLint linked = 0;
    // A failed link leaves a program marked as not linked, so this passes only if the old shader
    // was put back and the program linked once more.
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << "the old program stays usable";
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // One vertex and one fragment shader: the failed one was detached and the old one is not
    // attached twice.
    EXPECT_EQ(attached, 2);
}

TEST_F(EAGLViewTest, AMissingShaderFileGivesProgramZeroAndNoCrash)
{
    auto resources = std::filesystem::path(home.path()) / "resources";
    std::filesystem::create_directories(resources);
    for (auto const& entry :
        std::filesystem::directory_iterator(std::filesystem::path(foundation::AppPaths::resourceDirectory()) / "shaders"))
        if (entry.path().filename() != "MultiplyDisplayShader.fsh")
            std::filesystem::copy_file(entry.path(), resources / entry.path().filename());
    ScopedEnv env("QUILLO_RESOURCES", resources.string());
    // Starts before the view is made, since the message about the missing file is written during
    // that call.
    foundation::LogCapture log;
    auto view = makeView(4, 4);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->multiplyDisplayProgram(), 0u);
    // One missing file costs one program only; the others are still built.
    EXPECT_NE(view->directDisplayProgram(), 0u);
    EXPECT_NE(view->adjustDisplayProgram(), 0u);
    EXPECT_TRUE(log.contains("MultiplyDisplayShader.fsh"));
    ASSERT_TRUE(view->setCurrentContext());
    view->setAuxTextureFrameBuffer();
    view->setMultiplyDisplayProgram(); // program 0: draws nothing
    EAGLView::drawQuad(camera::engine::QuadCoordinates::direct);
    // Waits until the queued GL commands have run, so trouble caused by the draw shows up inside
    // this test and not in a later one.
    glFinish();
}

// Renders of one solid frame through the live preview, as the screen shows them.
TEST_F(EAGLViewTest, SaturationMinusFiveIsGreyAndTemperaturePlusFiveWarms)
{
    auto view = makeView(6, 8);
    ASSERT_TRUE(view && view->setCurrentContext());
    GLuint texture = camera::engine::createVideoFrameTexture();
    auto frame = solidFrame(8, 6, 200, 100, 50);
    view->setShowAfterUpdating(true);
    // Hidden together with a pending show is the state in which a draw still goes ahead and then
    // reveals the view.
    view->setHidden(true);

    // No recompile is asked for here: the draw brings the shader to the pattern of the adjustments
    // it is given, first saturation only and further down temperature only.
    ASSERT_TRUE(camera::engine::drawAdjustedFrame(*view, texture, *frame, true, Adjustments { 0, 0, -5, 0 }));
    // 59.8 + 58.7 + 5.7 = 124.2, so 124, with the luminance weights that the generated source
    // contains.
    int const grey = int(std::lround(200 * 0.299 + 100 * 0.587 + 50 * 0.114));
    // Two opposite corners and a point near the middle, so a picture that covers only part of the
    // view would be noticed.
    for (auto [x, y] : { std::pair { 0, 0 }, { 5, 7 }, { 3, 4 } }) {
        auto c = contentsAt(*view, x, y);
        EXPECT_NEAR(c.r, grey, 2);
        EXPECT_NEAR(c.g, grey, 2);
        EXPECT_NEAR(c.b, grey, 2);
    }
    EXPECT_FALSE(view->isHidden()) << "the pending show happens after the drawn frame";

    ASSERT_TRUE(camera::engine::drawAdjustedFrame(*view, texture, *frame, true, Adjustments { 0, 0, 0, 5 }));
    // Green has no temperature step, so it must come through at 100 while red rises and blue
    // falls.
    auto c = contentsAt(*view, 2, 2);
    EXPECT_NEAR(c.r, 255, 1) << "200 x 1.3 clips";
    EXPECT_NEAR(c.g, 100, 1);
    EXPECT_NEAR(c.b, 35, 2) << "50 x 0.7";
    glDeleteTextures(1, &texture);
}

TEST_F(EAGLViewTest, AHiddenViewDrawsNothingUntilAShowIsPending)
{
    auto view = makeView(4, 4);
    ASSERT_TRUE(view && view->setCurrentContext());
    GLuint texture = camera::engine::createVideoFrameTexture();
    auto frame = solidFrame(4, 4, 0, 255, 0);
    view->setHidden(true);
    auto* layer = view->glLayer();
    // False means that nothing was drawn, and the present count of 0 confirms that the layer was
    // left alone as well.
    EXPECT_FALSE(camera::engine::drawAdjustedFrame(*view, texture, *frame, true, {}));
    EXPECT_EQ(layer->presentCount(), 0u);
    view->setShowAfterUpdating(true);
    EXPECT_TRUE(camera::engine::drawAdjustedFrame(*view, texture, *frame, true, {}));
    EXPECT_EQ(layer->presentCount(), 1u);
    EXPECT_FALSE(view->isHidden());
    // The request is used up by a single draw. If it stayed set, a view hidden later would show
    // itself again on the next frame.
    EXPECT_FALSE(view->showAfterUpdating());
    EXPECT_EQ(contentsAt(*view, 1, 1).g, 255);
    glDeleteTextures(1, &texture);
}

// A landscape frame whose every pixel says where it is: B = x % 256, G = y % 256, R = x / 256 * 64
// + y / 256 * 16; the row padding is magenta.
std::shared_ptr<capture::PixelBuffer> codedFrame(int w, int h, std::size_t bytesPerRow)
{
    auto frame = capture::PixelBuffer::create(w, h, bytesPerRow);
    for (int y = 0; y < h; ++y)
        for (std::size_t x = 0; x < bytesPerRow / 4; ++x) {
            auto* p = frame->baseAddress() + y * bytesPerRow + x * 4;
            // The red value tells apart positions that share blue and green. At x = 600, y = 300
            // blue is 88, green is 44 and red is 2 * 64 + 1 * 16 = 144. For a frame of 852 x 640
            // red reaches at most 192 + 32 = 224, so it fits in a byte and stays unique.
            if (int(x) < w)
                p[0] = std::uint8_t(x % 256), p[1] = std::uint8_t(y % 256), p[2] = std::uint8_t(x / 256 * 64 + y / 256 * 16);
            else
                p[0] = 255, p[1] = 0, p[2] = 255;
            p[3] = 255;
        }
    return frame;
}

TEST_F(EAGLViewTest, AFrameOf852WithRowsOf3456BytesIsExactAndTheFrontCameraMirrors)
{
    int const fw = 852, fh = 640, stride = 3456;
    // 3456 / 4 = 864 pixels to a row, 12 more than the picture has. They are drawn too and become
    // the last 12 rows of the turned image, in magenta.
    auto view = makeView(fh, stride / 4); // the portrait off-screen buffer: 640 x 864
    ASSERT_TRUE(view && view->setCurrentContext());
    GLuint texture = camera::engine::createVideoFrameTexture();
    auto frame = codedFrame(fw, fh, stride);
    for (bool back : { true, false }) {
        ASSERT_TRUE(camera::engine::drawAdjustedFrame(*view, texture, *frame, back, {}));
        auto image = view->layer().contents();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), 640);
        ASSERT_EQ(image->height(), 864);
        // Mismatches are counted, because an expectation for each of the 640 x 864 = 552,960
        // pixels would flood the output on a failure. The comparison is exact, so even slight
        // filtering between neighbouring pixels fails.
        int wrong = 0;
        for (int row = 0; row < 864; ++row)
            for (int col = 0; col < 640; ++col) {
                // Turned a quarter clockwise: the screen's row is the frame's column, the left
                // column its bottom row; the front camera mirrored left to right.
                int const x = row, y = back ? fh - 1 - col : col;
                auto const* p = image->bytes() + std::size_t(row) * image->bytesPerRow() + std::size_t(col) * 4;
                // Starts as the padding's magenta and is replaced only where the row falls inside
                // the 852 columns of the picture.
                int eb = 255, eg = 0, er = 255;
                if (x < fw)
                    eb = x % 256, eg = y % 256, er = x / 256 * 64 + y / 256 * 16;
                // The layer's image stores red first while the frame stores blue first, so the
                // indices are the other way round from those in codedFrame.
                if (p[0] != er || p[1] != eg || p[2] != eb)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << (back ? "back" : "front");
    }
    glDeleteTextures(1, &texture);
}

// The programs built ahead on a helper thread: the view made next takes them, joins their
// sharegroup with a context of its own and draws exactly what a view made without them draws.
TEST_F(EAGLViewTest, APreparedViewDrawsWhatAFreshViewDraws)
{
    EAGLView::prepareInBackground();
    // If this second call queued another preparation, the view made as fresh would take it and the
    // check on it below would fail.
    EAGLView::prepareInBackground(); // one is waiting: nothing more
    auto prepared = makeView(6, 8);
    auto fresh = makeView(6, 8);
    ASSERT_TRUE(prepared && fresh);
    EXPECT_TRUE(prepared->preparedForTesting());
    EXPECT_FALSE(fresh->preparedForTesting()) << "a preparation serves one view";
    for (auto const& view : { prepared, fresh }) {
        EXPECT_NE(view->directDisplayProgram(), 0u);
        EXPECT_NE(view->alphaDisplayProgram(), 0u);
        EXPECT_NE(view->multiplyDisplayProgram(), 0u);
        EXPECT_NE(view->adjustDisplayProgram(), 0u);
        ASSERT_TRUE(view->setCurrentContext());
        // The programs were built on another thread, and a context is current per thread, so the
        // view needs one of its own here.
        EXPECT_NE(gles::Context::current(), nullptr) << "current on this thread";
        EXPECT_EQ(view->getUniforms()[1], glGetUniformLocation(view->directDisplayProgram(), "inputAlpha"));
        EXPECT_EQ(view->getMultiplyUniforms()[2], glGetUniformLocation(view->multiplyDisplayProgram(), "multiply"));
        EXPECT_EQ(view->getAlphaUniforms()[0], glGetUniformLocation(view->alphaDisplayProgram(), "videoFrame"));
    }

    struct Step {
        Adjustments a;
        bool force;
    };
    Step const steps[] = {
        { { 0, 0, 0, 0 }, true }, // what the screen asks for first, already built by the helper
        { { 0, 0, -5, 0 }, false },
        { { 3, -2, 0, 4 }, false },
        { { 0, 0, 0, 0 }, true },
    };
    auto frame = solidFrame(8, 6, 200, 100, 50);
    // One texture for each view, made while that view's context is current; a name from one view
    // means nothing in the other's sharegroup.
    std::array<GLuint, 2> textures {};
    for (int i = 0; i < 2; ++i) {
        auto& view = i == 0 ? *prepared : *fresh;
        ASSERT_TRUE(view.setCurrentContext());
        textures[i] = camera::engine::createVideoFrameTexture();
    }
    for (auto const& step : steps) {
        std::vector<std::uint8_t> pictures[2];
        for (int i = 0; i < 2; ++i) {
            auto& view = i == 0 ? *prepared : *fresh;
            EAGLView::resetAdjustPatternCacheForTesting(); // the cache is the process's: each view from the start
            int const before = view.adjustGenerationsForTesting();
            view.recompileAdjustShader(step.a.brightness, step.a.contrast, step.a.saturation, step.a.temperature, step.force);
            // The prepared view counts a generation even for the first step, whose shader the
            // helper had already built, so callers see no difference between the two.
            EXPECT_EQ(view.adjustGenerationsForTesting() - before, 1) << i;
            EXPECT_EQ(view.adjustSourceForTesting(),
                camera::engine::adjustShaderSource(step.a.brightness, step.a.contrast, step.a.saturation, step.a.temperature));
            // The loop alternates between two views, so the context has to be switched before each
            // draw.
            ASSERT_TRUE(view.setCurrentContext());
            view.setShowAfterUpdating(true);
            ASSERT_TRUE(camera::engine::drawAdjustedFrame(view, textures[i], *frame, true, step.a));
            auto image = view.layer().contents();
            ASSERT_TRUE(image);
            // The bytes are copied because the next draw may replace the layer's contents. Whole
            // rows are taken, so the two pictures must also agree in size and row length.
            pictures[i].assign(image->bytes(), image->bytes() + std::size_t(image->height()) * image->bytesPerRow());
        }
        EXPECT_EQ(pictures[0], pictures[1]) << step.a.brightness << " " << step.a.contrast << " " << step.a.saturation << " "
                                            << step.a.temperature;
    }
    for (int i = 0; i < 2; ++i) {
        auto& view = i == 0 ? *prepared : *fresh;
        // Deleting works on the current context, so each texture is deleted with its own view's
        // context in place.
        ASSERT_TRUE(view.setCurrentContext());
        glDeleteTextures(1, &textures[i]);
    }
}

TEST_F(EAGLViewTest, APreparationWithAMissingShaderGivesTheSameProgramsAsAFreshView)
{
    auto resources = std::filesystem::path(home.path()) / "resources";
    std::filesystem::create_directories(resources);
    for (auto const& entry :
        std::filesystem::directory_iterator(std::filesystem::path(foundation::AppPaths::resourceDirectory()) / "shaders"))
        if (entry.path().filename() != "AlphaDisplayShader.vsh")
            std::filesystem::copy_file(entry.path(), resources / entry.path().filename());
    // Set before the preparation starts, because here it is the helper that reads the shader
    // files, not the view.
    ScopedEnv env("QUILLO_RESOURCES", resources.string());
    foundation::LogCapture log;
    EAGLView::prepareInBackground();
    auto prepared = makeView(4, 4);
    ASSERT_TRUE(prepared);
    // A missing file does not spoil the preparation: the view still takes it and merely has
    // program 0 in one place, as a view built without a helper would.
    EXPECT_TRUE(prepared->preparedForTesting());
    EXPECT_EQ(prepared->alphaDisplayProgram(), 0u);
    EXPECT_NE(prepared->directDisplayProgram(), 0u);
    EXPECT_NE(prepared->adjustDisplayProgram(), 0u);
    EXPECT_TRUE(log.contains("AlphaDisplayShader.vsh")) << "said by the helper";
}

TEST_F(EAGLViewTest, AViewThatFailsDropsItsPreparationAndTheNextOneIsServed)
{
    // A view that fails (no pixels to make a surface of) drops the preparation it took while the
    // helper may still be building in it; the next preparation serves the next view.
    EAGLView::prepareInBackground();
    // The frame has no area, so initWithFrame returns null after it has already taken the waiting
    // preparation.
    auto failed = EAGLView::initWithFrame({ 0, 0, 0, 0 }, { 0, 0 }, { 4, 4 }, EAGLView::kRGBA8, 0, true, 2);
    EXPECT_FALSE(failed);
    // Takes effect only because the failed view used up the first preparation; with one still
    // waiting this call would do nothing.
    EAGLView::prepareInBackground();
    auto view = makeView(4, 4);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->preparedForTesting());
    // Shows that the new preparation was really finished and handed over, not just marked as
    // taken.
    EXPECT_NE(view->adjustDisplayProgram(), 0u);
}

} // namespace
