/*
 * Compiles shaders and links them into programs, turning the driver's status and log into a logged
 * Error. buildProgram() runs the whole path, while recompileShader() and linkProgram() work on
 * objects the caller already owns and leave them alive on failure. All of it needs a current
 * context.
 */
#include "platform/gles/Shaders.h"

#include "platform/foundation/Log.h"

namespace gles {

using foundation::Error;
using foundation::Result;

namespace {

Error failure(int code, std::string message)
{
    foundation::log(message);
    return Error::make("gles", code, std::move(message));
}

char const* typeName(GLenum type) { return type == GL_VERTEX_SHADER ? "vertex" : "fragment"; }

} // namespace

std::string shaderInfoLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminating null, so 1 means an empty log. For 13, the buffer holds 13
    // and written comes back as 12, which the resize keeps.
    if (length <= 1)
        return {};
    std::string log(std::size_t(length), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    log.resize(std::size_t(written));
    return log;
}

std::string programInfoLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return {};
    std::string log(std::size_t(length), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, log.data());
    log.resize(std::size_t(written));
    return log;
}

// A program already linked keeps its old code until linkProgram() runs on it again.
Result<void> recompileShader(GLuint shader, std::string_view source)
{
    GLchar const* text = source.data();
    // A string_view need not end in a null, so the length is passed explicitly.
    GLint const length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        GLint type = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &type);
        return failure(2, std::string("cannot compile a ") + typeName(GLenum(type)) + " shader: " + shaderInfoLog(shader));
    }
    return {};
}

Result<GLuint> compileShader(GLenum type, std::string_view source)
{
    GLuint shader = glCreateShader(type);
    if (!shader)
        return failure(1, std::string("cannot create a ") + typeName(type) + " shader (no current context?)");
    // The error already holds the info log as text, so the shader can be deleted.
    if (auto compiled = recompileShader(shader, source); !compiled.has_value()) {
        glDeleteShader(shader);
        return compiled.error();
    }
    return shader;
}

// Linking again resets uniforms to zero and may move their locations, so callers must look up and
// set them anew.
Result<void> linkProgram(GLuint program)
{
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
        return failure(3, "cannot link a program: " + programInfoLog(program));
    return {};
}

Result<GLuint> buildProgram(std::string_view vertexSource, std::string_view fragmentSource, AttributeBindings const& attributes)
{
    GLuint const vertex = TRY(compileShader(GL_VERTEX_SHADER, vertexSource));
    // Checked by hand, because the vertex shader must be deleted before returning.
    auto fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    if (!fragment.has_value()) {
        glDeleteShader(vertex);
        return fragment.error();
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, *fragment);
    // Attribute locations take effect at the next link, so they are bound before it.
    for (auto const& [location, name] : attributes)
        glBindAttribLocation(program, location, name.c_str());
    // Kept rather than returned at once, so that both shaders are released whether or not the link
    // succeeds.
    auto linked = linkProgram(program);
    // Flagged for deletion: they live as long as the program holds them.
    glDeleteShader(vertex);
    glDeleteShader(*fragment);
    if (!linked.has_value()) {
        glDeleteProgram(program);
        return linked.error();
    }
    return program;
}

} // namespace gles
