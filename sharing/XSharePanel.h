// The state of X's Twitter panel family: the panel's views, its size choice and its uploads. The
// action sheet and the upload request join it with the types that the sharing flow brings.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/X.h"
#include "platform/ui/Forward.h"

struct core::X::SharePanel {
    std::shared_ptr<ui::ImageView> shareBgImageView;
    std::shared_ptr<ui::Button> shareCancelButton;
    std::shared_ptr<ui::Button> shareLogOutButton;
    std::shared_ptr<ui::ImageView> shareTitleImageView;
    std::shared_ptr<ui::View> shareTopToolbar;
    int sheetDisplayed = 0;
    int shareImageScale = 0;
    int shareCurrentImage = 0;
    int shareSizeOfAllFiles = 0; // bytes
    std::array<int, 100> shareImageSizes {};
    std::vector<std::shared_ptr<core::persistence::DBImage>> twitterDbImages;
};
