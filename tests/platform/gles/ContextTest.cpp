// EGL contexts on the surfaceless platform: creation, extensions, the current context kept by
// scopes, sharegroups, and the shader helpers with their logs.
#include "platform/gles/Context.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/gles/Shaders.h"
#include "tests/platform/gles/GLTestSupport.h"

namespace {

using gles::Context;
using gles::CurrentContextScope;

// Records a non-fatal failure and returns null when creation fails, so callers assert on the
// result before using it. The streamed error text is evaluated only on failure, which is why
// reading error() here is sound when the context was made. A null group asks for a context with a
// sharegroup of its own.
std::shared_ptr<Context> make(std::shared_ptr<gles::Sharegroup> group = nullptr)
{
    auto made = Context::create(std::move(group));
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return made.has_value() ? *made : nullptr;
}

// First in the program, so the display is still to be made: a context asked for while the
// helper loads the driver waits for it, and asking again starts nothing new.
TEST(GLContextTest, AContextMadeWhileTheDisplayIsPreparedWaitsForIt)
{
    Context::prepareDisplay();
    std::vector<std::thread> others;
    // Three threads ask for the display again while this one goes on to create a context, so
    // requests and creation can overlap.
    for (int i = 0; i < 3; ++i)
        others.emplace_back([] { Context::prepareDisplay(); });
    auto context = Context::create();
    // Joined before the skip and the assertion below: both return from the test, and destroying a
    // thread that is still joinable ends the process.
    for (auto& t : others)
        t.join();
    QUILLO_SKIP_WITHOUT_EGL();
    ASSERT_TRUE(context.has_value()) << context.error().message;
    CurrentContextScope scope(**context);
    EXPECT_TRUE(scope.ok());
}

TEST(GLContextTest, MakesAnES2ContextAndProbesTheTwoExtensions)
{
    QUILLO_SKIP_WITHOUT_EGL();
    auto context = make();
    ASSERT_TRUE(context);
    // rfind with position 0 can match only at the start, so this is a prefix test: "OpenGL ES 3.2"
    // passes, a string with the words further in does not.
    EXPECT_EQ(context->version().rfind("OpenGL ES ", 0), 0u) << context->version();
    EXPECT_EQ(Context::current(), nullptr) << "creation leaves the caller's (no) context current";
    CurrentContextScope scope(*context);
    ASSERT_TRUE(scope.ok());
    // glGetString needs a current context and gives null without one, and a std::string cannot be
    // built from null; hence the scope and its assertion come first.
    std::string const all = reinterpret_cast<char const*>(glGetString(GL_EXTENSIONS));
    // Padding both sides with spaces matches whole names. Without it, GL_EXT_blend_minmax would
    // also be found inside a longer extension name that begins the same way.
    auto listed = [&](std::string const& name) { return (" " + all + " ").find(" " + name + " ") != std::string::npos; };
    EXPECT_EQ(context->extensions().textureFormatBGRA8888, listed("GL_EXT_texture_format_BGRA8888"));
    EXPECT_EQ(context->extensions().blendMinmax, listed("GL_EXT_blend_minmax"));
    // The comparisons above also hold when both sides are false. Mesa's software renderer is held
    // to having both extensions, so there at least the true case is covered.
    if (context->renderer().find("llvmpipe") != std::string::npos) {
        EXPECT_TRUE(context->extensions().textureFormatBGRA8888);
        EXPECT_TRUE(context->extensions().blendMinmax);
    }
}

TEST(GLContextTest, ScopesPutBackTheContextThatWasCurrent)
{
    QUILLO_SKIP_WITHOUT_EGL();
    auto a = make(), b = make();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Context::current(), nullptr);
    {
        CurrentContextScope outer(*a);
        EXPECT_EQ(Context::current(), a.get());
        {
            CurrentContextScope inner(*b);
            EXPECT_EQ(Context::current(), b.get());
            {
                // Entering a scope for the context that is already current must not make its end
                // clear it: b stays current until inner ends.
                CurrentContextScope same(*b);
                EXPECT_EQ(Context::current(), b.get());
            }
            EXPECT_EQ(Context::current(), b.get());
        }
        EXPECT_EQ(Context::current(), a.get());
    }
    EXPECT_EQ(Context::current(), nullptr);

    // Made current without a scope, so that no scope is left holding a context destroyed by the
    // reset.
    ASSERT_TRUE(Context::setCurrent(a.get()));
    a.reset(); // destroying the current context leaves none current
    EXPECT_EQ(Context::current(), nullptr);
}

TEST(GLContextTest, ContextsOfOneSharegroupShareTexturesAndOthersDoNot)
{
    QUILLO_SKIP_WITHOUT_EGL();
    auto first = make();
    ASSERT_TRUE(first);
    // Joining takes the group of an existing context; the stranger passes none and must get a
    // different group, which the two comparisons below confirm.
    auto second = make(first->sharegroup());
    auto stranger = make();
    ASSERT_TRUE(second && stranger);
    EXPECT_EQ(first->sharegroup(), second->sharegroup());
    EXPECT_NE(first->sharegroup(), stranger->sharegroup());

    GLuint texture = 0;
    {
        CurrentContextScope scope(*first);
        glGenTextures(1, &texture);
        // The bind is what turns the generated name into a texture object: glIsTexture is false
        // for a name that was generated but not yet bound.
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Completes the texture's creation in this context before another context of the group
        // looks at it.
        glFinish();
    }
    {
        CurrentContextScope scope(*second);
        EXPECT_TRUE(glIsTexture(texture));
    }
    {
        CurrentContextScope scope(*stranger);
        // Texture names are numbers local to a sharegroup. The stranger has made no texture, so
        // the same number means nothing there.
        EXPECT_FALSE(glIsTexture(texture));
    }
    // The group outlives its first member: a context joining later still sees the texture.
    auto group = first->sharegroup();
    // The group was copied out first because first is null from here on.
    first.reset();
    auto third = make(group);
    ASSERT_TRUE(third);
    CurrentContextScope scope(*third);
    EXPECT_TRUE(glIsTexture(texture));
}

TEST(GLShaderTest, CompileAndLinkFailuresReportTheDriversLog)
{
    QUILLO_SKIP_WITHOUT_EGL();
    auto context = make();
    ASSERT_TRUE(context);
    CurrentContextScope scope(*context);
    using testing_support::gles::kQuadVertex;
    using testing_support::gles::kTextureFragment;

    // Attribute indices take effect when a program is linked, so the name pairs are passed into
    // the build. The two queries below read them back from the linked program.
    auto program = gles::buildProgram(kQuadVertex, kTextureFragment, { { 0, "position" }, { 1, "inputTextureCoordinate" } });
    ASSERT_TRUE(program.has_value()) << program.error().message;
    EXPECT_EQ(glGetAttribLocation(*program, "position"), 0);
    EXPECT_EQ(glGetAttribLocation(*program, "inputTextureCoordinate"), 1);
    GLint shaders = 0;
    glGetProgramiv(*program, GL_ATTACHED_SHADERS, &shaders);
    EXPECT_EQ(shaders, 2);
    // Deleting the program, which is not in use, also detaches its two shaders.
    glDeleteProgram(*program);

    // Each case fails at one stage. The first lacks a semicolon and the second assigns an int to a
    // vec4, so they stop at compiling. In the third both shaders compile alone, but the fragment
    // shader reads a varying that the vertex shader does not declare, which shows only at linking.
    const struct {
        char const* name;
        char const* vertex;
        char const* fragment;
        char const* message;
    } failures[] = {
        { "fragment syntax", kQuadVertex, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0) }\n",
            "cannot compile a fragment shader" },
        { "vertex type", "void main() { gl_Position = 1; }\n", kTextureFragment, "cannot compile a vertex shader" },
        { "unmatched varying", "attribute vec4 position;\nvoid main() { gl_Position = position; }\n",
            "precision mediump float;\nvarying vec2 missing;\nvoid main() { gl_FragColor = vec4(missing, 0.0, 1.0); }\n",
            "cannot link a program" },
    };
    for (auto const& c : failures) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a message logged by an earlier case cannot satisfy the
        // check below.
        foundation::LogCapture log;
        auto built = gles::buildProgram(c.vertex, c.fragment, {});
        ASSERT_FALSE(built.has_value());
        EXPECT_NE(built.error().message.find(c.message), std::string::npos) << built.error().message;
        // The error must be longer than the fixed text plus two characters of separator. "cannot
        // link a program" has 21 characters, so the whole must have at least 24.
        EXPECT_GT(built.error().message.size(), std::string(c.message).size() + 2) << "the driver's log is in the error";
        EXPECT_TRUE(log.contains(c.message));
    }

    // A shader given source that does not compile keeps its name, so a caller can try again.
    foundation::LogCapture log;
    auto shader = gles::compileShader(GL_FRAGMENT_SHADER, kTextureFragment);
    ASSERT_TRUE(shader.has_value());
    EXPECT_FALSE(gles::recompileShader(*shader, "void main() { nonsense }\n").has_value());
    // The failed recompile must leave the shader object alive under the same name; the next call
    // then gives it good source again.
    EXPECT_TRUE(glIsShader(*shader));
    EXPECT_TRUE(gles::recompileShader(*shader, kTextureFragment).has_value());
    glDeleteShader(*shader);
}

} // namespace
