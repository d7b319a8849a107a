// The pictures of the editor.
#include "tools/artwork/Drawing.h"

namespace tools::artwork {

std::vector<Picture> editorPictures() { return {}; }

} // namespace tools::artwork
