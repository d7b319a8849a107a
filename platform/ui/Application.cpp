// The shared application: delegate calls, recorded flags and background tasks.
#include "platform/ui/Application.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

Application& Application::shared()
{
    static Application s_shared;
    return s_shared;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate)
{
    foundation::assertMainThread();
    m_delegate = std::move(delegate);
}

Window* Application::keyWindow() const { return Window::keyWindow(); }

void Application::setIdleTimerDisabled(bool disabled)
{
    foundation::assertMainThread();
    m_idleTimerDisabled = disabled;
}

void Application::setNetworkActivityIndicatorVisible(bool visible)
{
    foundation::assertMainThread();
    m_networkActivityIndicatorVisible = visible;
}

bool Application::openURL(std::string url)
{
    foundation::assertMainThread();
    // An empty URL is refused and not recorded; any other is only recorded here and reported as
    // opened.
    if (url.empty())
        return false;
    m_openedURLs.push_back(std::move(url));
    return true;
}

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler)
{
    foundation::assertMainThread();
    // Identifiers count up from 1 and are not reused after a task ends, so a stale one cannot end
    // a newer task.
    auto id = m_nextTask++;
    m_backgroundTasks[id] = { std::move(expirationHandler), false };
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id)
{
    foundation::assertMainThread();
    m_backgroundTasks.erase(id);
}

std::vector<Application::BackgroundTaskIdentifier> Application::runningBackgroundTasks() const
{
    std::vector<BackgroundTaskIdentifier> ids;
    for (auto const& [id, task] : m_backgroundTasks)
        ids.push_back(id);
    return ids;
}

void Application::expireBackgroundTasks()
{
    foundation::assertMainThread();
    // Walks a snapshot of the identifiers, because a handler may end or begin tasks and so change
    // the map. Each is looked up again: if the handler of task 1 ends task 2, task 2 is skipped.
    // Tasks begun meanwhile wait for the next call.
    for (auto id : runningBackgroundTasks()) {
        auto it = m_backgroundTasks.find(id);
        if (it == m_backgroundTasks.end() || it->second.expired)
            continue;
        // Set before the handler runs, so a nested or later call does not run it twice. A task
        // that does not end itself stays in the running list.
        it->second.expired = true;
        // The copy matters: ending the task erases its entry, which would destroy the function
        // while it runs.
        auto handler = it->second.expirationHandler; // the handler usually ends its own task
        if (handler)
            handler();
    }
}

bool Application::launch(foundation::Value const& options)
{
    foundation::assertMainThread();
    // Holds the delegate for the whole launch, so both calls reach the same object even if the
    // first one replaces it.
    auto keep = m_delegate;
    bool result = keep ? keep->applicationDidFinishLaunchingWithOptions(*this, options) : true;
    // Active is set before the second call and whatever the first returned; without a delegate the
    // launch counts as successful.
    m_state = ApplicationState::Active;
    if (keep)
        keep->applicationDidBecomeActive(*this);
    return result;
}

void Application::enterBackground()
{
    foundation::assertMainThread();
    auto keep = m_delegate;
    // The state changes before each call, so the delegate sees Inactive while resigning and
    // Background once entered. It moves on without a delegate too.
    m_state = ApplicationState::Inactive;
    if (keep)
        keep->applicationWillResignActive(*this);
    m_state = ApplicationState::Background;
    if (keep)
        keep->applicationDidEnterBackground(*this);
}

void Application::enterForeground()
{
    foundation::assertMainThread();
    auto keep = m_delegate;
    // Passes through Inactive again, so Active is reached only after the delegate has heard that
    // the foreground is coming.
    m_state = ApplicationState::Inactive;
    if (keep)
        keep->applicationWillEnterForeground(*this);
    m_state = ApplicationState::Active;
    if (keep)
        keep->applicationDidBecomeActive(*this);
}

void Application::terminate()
{
    foundation::assertMainThread();
    if (auto keep = m_delegate)
        keep->applicationWillTerminate(*this);
}

void Application::receiveMemoryWarning()
{
    foundation::assertMainThread();
    if (auto keep = m_delegate)
        keep->applicationDidReceiveMemoryWarning(*this);
    // Follows the delegate's call and happens without a delegate as well.
    ViewController::sendMemoryWarningToAll();
}

bool Application::receiveURL(std::string const& url, std::string const& sourceApplication, foundation::Value const& annotation)
{
    foundation::assertMainThread();
    if (auto keep = m_delegate)
        return keep->applicationOpenURL(*this, url, sourceApplication, annotation);
    return false;
}

void Application::resetForTesting()
{
    m_delegate.reset();
    m_state = ApplicationState::Inactive;
    m_idleTimerDisabled = false;
    m_networkActivityIndicatorVisible = false;
    m_openedURLs.clear();
    // Pending expiration handlers are dropped without being run.
    m_backgroundTasks.clear();
    m_nextTask = 1;
}

} // namespace ui
