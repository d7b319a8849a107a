// Forward declarations of the media types, for headers that need only a pointer or reference.
#pragma once

namespace media {
class MovieInfo;
struct MovieFrame;
} // namespace media
