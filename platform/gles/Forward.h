// Forward declarations of the GL types, for headers that need only a pointer or reference.
#pragma once

namespace gles {
class Context;
class Sharegroup;
class GLLayer;
struct Extensions;
} // namespace gles
