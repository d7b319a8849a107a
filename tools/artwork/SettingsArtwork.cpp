// The pictures of the settings popover.
#include "tools/artwork/Drawing.h"

namespace tools::artwork {

std::vector<Picture> settingsPictures()
{
    return {};
}

} // namespace tools::artwork
