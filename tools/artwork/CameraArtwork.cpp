// The pictures of the camera screen.
#include "tools/artwork/Drawing.h"

namespace tools::artwork {

std::vector<Picture> cameraPictures()
{
    return {};
}

} // namespace tools::artwork
