// The gallery as the camera opens it: through the kit's interfaces only, as the camera screen
// reaches it.
#include "tests/gallery/GalleryFixture.h"

#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "gallery/StudioView.h"
#include "kit/ScreenInterfaces.h"

namespace testing_support::gallery {
namespace {

using ::gallery::StudioView;

// Stands in for the camera screen: it gets the gallery's two kit interfaces from a base view
// pointer, sends them the calls of an opening in order, and checks after each group that the
// concrete view's state has changed, ending with a viewer handed over.
class StudioOpeningTest : public GalleryTest { };

TEST_F(StudioOpeningTest, TheCamerasCallsReachTheGallery)
{
    auto studio = StudioView::create();
    screens->m_studio = studio;
    // Going through ui::View makes this a cross-cast, which gives null unless the object derives
    // from the interface too; the asserts below stop the test before a null is used.
    auto* screen = dynamic_cast<kit::StudioScreen*>(static_cast<ui::View*>(studio.get()));
    auto* opening = dynamic_cast<kit::StudioOpening*>(static_cast<ui::View*>(studio.get()));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(opening, nullptr);

    screen->enableButtons();
    screen->disableButtons();
    EXPECT_FALSE(studio->buttonsEnabled());
    studio->setFrame({ 0, 0, 320, 480 });
    opening->prepareToOpeningAnimation();
    opening->hideGridTable();
    auto* table = studio->tableViewController().tblView();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isHidden());
    opening->showImageReloadingSpinner();
    screen->setNeedsTableScrollToBottom(true);
    EXPECT_TRUE(studio->needsTableScrollToBottom());
    screen->readdAllViews(true);
    screen->enableButtons();
    EXPECT_TRUE(studio->buttonsEnabled());

    auto viewer = ui::View::create({});
    opening->setViewerView(viewer);
    EXPECT_EQ(studio->viewerView(), viewer.get());
    mainLoop.advance(2);
}

} // namespace
} // namespace testing_support::gallery
