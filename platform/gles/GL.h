// The OpenGL ES 2.0 headers, with the two extensions the app may use. Nothing beyond ES 2.0 and
// GL_EXT_texture_format_BGRA8888 and GL_EXT_blend_minmax is to be called, even though Mesa hands
// out a newer context; Context::extensions() says whether those two are there.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
