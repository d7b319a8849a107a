// The launch hands the service object to the application's wiring before anything uses it.
#include "tests/app/LaunchFixture.h"

namespace {

using testing_support::launch::LaunchTest;

TEST_F(LaunchTest, TheLaunchWiresTheServiceObjectOnce)
{
    auto& made = service();
    auto p = parts();
    std::vector<core::X*> wired;
    p.wireService = [&](core::X& x) { wired.push_back(&x); };
    delegate = std::make_shared<app::CameraAppDelegate>(p);
    ui::Application::shared().setDelegate(delegate);
    ui::Application::shared().launch();
    EXPECT_EQ(wired, std::vector<core::X*> { &made });
}

} // namespace
