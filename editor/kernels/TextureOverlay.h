// A bundle texture multiplied by a contrast-stretched luminance of the source (the grunge looks).
#pragma once

#include <string>

#include "editor/kernels/KernelParams.h"

namespace graphics {
class Image;
}

namespace editor::kernels {

// The file of texture `name` ("Grunge1") for a region: "<name>_Icon.png" for the 100 x 100 and
// 200 x 200 thumbnails, else "<name>.jpg", or "<name>Smaller.jpg" before the 3GS class.
std::string textureFileName(std::string const& name, int regionWidth, int regionHeight, bool is3gsOrLater);

// k = int(tan((strength + 1) x pi / 4) x 256), strength in [-1, 1]; at most 2^23 (strength 1).
constexpr int kMaxTextureContrast = 1 << 23;
int textureContrastFactor(float strength);

// With Y the source's luminance (76 R + 150 G + 29 B) >> 8 and t = (((Y - 127) x k / 256) x 300 +
// 38100) / 256 clamped to 0..255, each of R, G, B becomes t x texture / 255. A region wider than
// high reads the texture turned: row x x th / w, column y x tw / h; else row y x th / h, column
// x x tw / w (w, h the region's size). Without a texture the source's R, G, B are copied.
foundation::Result<void> applyTextureOverlay(KernelParams const&, graphics::Image const* texture, float strength);
// Loads the texture from the bundle for this device. A missing one is logged once per file.
foundation::Result<void> applyTextureOverlay(KernelParams const&, std::string const& name, float strength, KernelDevice);
foundation::Result<void> applyTextureOverlay(KernelParams const&, std::string const& name, float strength);

} // namespace editor::kernels
