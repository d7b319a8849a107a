// The application object: one shared instance with its delegate, the life-cycle events the driver
// and tests inject, recorded flags (idle timer, network activity), outgoing URLs, and background
// tasks.
//
// Background tasks: several may run at once, each with its own identifier. Ending an unknown or
// already ended identifier does nothing. Expiry is triggered by the driver or a test; each
// expiration handler runs once, and its task stays open until it is ended.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Forward.h"

namespace ui {

// The life-cycle methods; every one has an empty default.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(Application&, foundation::Value const& options)
    {
        (void)options;
        return true;
    }
    virtual void applicationWillResignActive(Application&) { }
    virtual void applicationDidEnterBackground(Application&) { }
    virtual void applicationWillEnterForeground(Application&) { }
    virtual void applicationDidBecomeActive(Application&) { }
    virtual void applicationWillTerminate(Application&) { }
    virtual void applicationDidReceiveMemoryWarning(Application&) { }
    virtual bool applicationOpenURL(Application&, std::string const& url, std::string const& sourceApplication,
        foundation::Value const& annotation)
    {
        (void)url, (void)sourceApplication, (void)annotation;
        return false;
    }
};

enum class ApplicationState { Active, Inactive, Background };

class Application {
public:
    using BackgroundTaskIdentifier = std::uint64_t;
    static constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

    static Application& shared();

    // The application keeps its delegate for as long as it is set.
    ApplicationDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(std::shared_ptr<ApplicationDelegate>);

    Window* keyWindow() const;
    ApplicationState applicationState() const { return m_state; }

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled);
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivityIndicatorVisible; }
    void setNetworkActivityIndicatorVisible(bool visible);

    // Outgoing URLs are recorded (and handed to the stand-in browser later).
    bool openURL(std::string url);
    std::vector<std::string> const& openedURLs() const { return m_openedURLs; }

    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskIdentifier);
    std::vector<BackgroundTaskIdentifier> runningBackgroundTasks() const;
    // Runs every open task's expiration handler once.
    void expireBackgroundTasks();

    // Injected life-cycle events, each sent to the delegate.
    bool launch(foundation::Value const& options = {});
    void enterBackground(); // will resign active, then did enter background
    void enterForeground(); // will enter foreground, then did become active
    void terminate();
    void receiveMemoryWarning(); // then every view controller with a loaded view hears it
    bool receiveURL(std::string const& url, std::string const& sourceApplication = {}, foundation::Value const& annotation = {});

    // A fresh application for the next test.
    void resetForTesting();

private:
    Application() = default;

    struct BackgroundTask {
        std::function<void()> expirationHandler;
        bool expired = false;
    };

    std::shared_ptr<ApplicationDelegate> m_delegate;
    ApplicationState m_state = ApplicationState::Inactive;
    bool m_idleTimerDisabled = false;
    bool m_networkActivityIndicatorVisible = false;
    std::vector<std::string> m_openedURLs;
    std::map<BackgroundTaskIdentifier, BackgroundTask> m_backgroundTasks;
    BackgroundTaskIdentifier m_nextTask = 1;
};

} // namespace ui
