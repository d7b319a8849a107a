// Compiling and linking shaders in the current context. A failure deletes what it made, logs the
// driver's info log and returns it in the error, so a caller keeps its earlier program in use.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/gles/GL.h"

namespace gles {

// A shader of the type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) compiled from the source.
foundation::Result<GLuint> compileShader(GLenum type, std::string_view source);
// Gives an existing shader new source and compiles it; the shader keeps its name either way.
foundation::Result<void> recompileShader(GLuint shader, std::string_view source);
// Links the program (its shaders attached, its attributes bound).
foundation::Result<void> linkProgram(GLuint program);

// A program from the two sources with the attribute locations bound before linking.
using AttributeBindings = std::vector<std::pair<GLuint, std::string>>;
foundation::Result<GLuint> buildProgram(std::string_view vertexSource, std::string_view fragmentSource, AttributeBindings const&);

// The info logs as the driver gives them (empty when there is none).
std::string shaderInfoLog(GLuint shader);
std::string programInfoLog(GLuint program);

} // namespace gles
