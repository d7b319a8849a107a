// The pictures of the viewer.
#include "tools/artwork/Drawing.h"

namespace tools::artwork {

std::vector<Picture> viewerPictures() { return {}; }

} // namespace tools::artwork
