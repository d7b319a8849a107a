// The application: delegate life cycle, recorded flags and background tasks.
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using ui::Application;

// All callbacks write to one list, so the order between different kinds of event can be compared,
// not just how often each came.
struct Recorder : ui::ApplicationDelegate {
    std::vector<std::string> calls;
    bool applicationDidFinishLaunchingWithOptions(Application&, foundation::Value const&) override
    {
        // The comma operator runs push_back, which returns nothing, and then yields true as the
        // answer to the launch.
        return calls.push_back("didFinishLaunching"), true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("didEnterBackground"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("willEnterForeground"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("didBecomeActive"); }
    void applicationWillTerminate(Application&) override { calls.push_back("willTerminate"); }
    void applicationDidReceiveMemoryWarning(Application&) override { calls.push_back("memoryWarning"); }
    bool applicationOpenURL(Application&, std::string const& url, std::string const&, foundation::Value const&) override
    {
        calls.push_back("open " + url);
        return true;
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the recorder already exists here although
    // it is declared further down. The reset comes first because the application is shared by the
    // whole process and may carry state from an earlier test.
    ApplicationTest()
    {
        app.resetForTesting();
        app.setDelegate(recorder);
    }
    // This body runs before the members are destroyed, so the application is reset while the
    // recorder and the loop still exist.
    ~ApplicationTest() override { app.resetForTesting(); }
    testing_support::VirtualLoop mainLoop;
    Application& app = Application::shared();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ApplicationTest, LifeCycleReachesTheDelegateInOrder)
{
    // Several calls lead to two callbacks: launch gives didFinishLaunching and didBecomeActive,
    // enterBackground gives willResignActive and didEnterBackground, and enterForeground gives
    // willEnterForeground and didBecomeActive. With the three single ones that makes nine.
    EXPECT_TRUE(app.launch());
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
    app.enterForeground();
    app.receiveMemoryWarning();
    EXPECT_TRUE(app.receiveURL("quilloflickr://done"));
    app.terminate();
    EXPECT_EQ(recorder->calls,
        (std::vector<std::string> { "didFinishLaunching", "didBecomeActive", "willResignActive", "didEnterBackground",
            "willEnterForeground", "didBecomeActive", "memoryWarning", "open quilloflickr://done", "willTerminate" }));
    EXPECT_EQ(&Application::shared(), &app);
}

TEST_F(ApplicationTest, FlagsAndOutgoingURLsAreRecorded)
{
    app.setIdleTimerDisabled(true);
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.openURL("http://maps.example.org/?q=1,2"));
    EXPECT_FALSE(app.openURL(""));
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    // Only a URL for which openURL answered true is in the list; a refused one leaves no entry.
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string> { "http://maps.example.org/?q=1,2" }));
}

TEST_F(ApplicationTest, BackgroundTasks)
{
    std::vector<std::string> expired;
    auto first = app.beginBackgroundTask([&] { expired.push_back("first"); });
    // The variable is declared before the handler, which holds it by reference. When the handler
    // runs, it reads the identifier assigned below, not this starting value.
    Application::BackgroundTaskIdentifier second = Application::kInvalidBackgroundTask;
    second = app.beginBackgroundTask([&] {
        expired.push_back("second");
        app.endBackgroundTask(second); // the handler ends its own task
    });
    EXPECT_NE(first, Application::kInvalidBackgroundTask);
    EXPECT_NE(first, second);
    EXPECT_EQ(app.runningBackgroundTasks().size(), 2u);
    // The handlers run in the order the tasks were begun. The second one ends its own task during
    // the call, so the set of running tasks changes while expiry is still at work.
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, (std::vector<std::string> { "first", "second" }));
    // Running a handler does not end its task. The first handler never calls endBackgroundTask, so
    // its task is still listed until the test ends it.
    EXPECT_EQ(app.runningBackgroundTasks(), (std::vector<Application::BackgroundTaskIdentifier> { first }));
    app.expireBackgroundTasks(); // each handler runs once
    EXPECT_EQ(expired.size(), 2u);
    app.endBackgroundTask(second); // already ended: nothing
    // Ending the invalid identifier does nothing, so a caller may pass it without a check.
    app.endBackgroundTask(Application::kInvalidBackgroundTask);
    app.endBackgroundTask(first);
    EXPECT_TRUE(app.runningBackgroundTasks().empty());
}

} // namespace
