// Whether the previews and thumbnails of one picture are drawn and encoded on the shared worker
// pool (the default) or one after another on the caller, as a benchmark compares them.
#pragma once

namespace core {

void setPreviewsUseThreads(bool);

} // namespace core
