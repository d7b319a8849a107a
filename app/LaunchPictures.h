// The bundle pictures the camera screen draws in its first frame, decoded on helper threads while
// the launch builds the screen, so that the main thread finds them in the cache.
#pragma once

#include <string>
#include <vector>

namespace app {

// In the order the camera screen asks for them.
std::vector<std::string> const& cameraScreenPictures();

// Starts their decode at the main screen's scale and returns at once.
void prefetchCameraScreenPictures();

} // namespace app
