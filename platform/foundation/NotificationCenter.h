// The notification centre: observers by name and optional sender; posts deliver synchronously on
// the posting thread, in the order the observers were added.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundation {

struct Notification {
    std::string name;
    void const* sender = nullptr;
    Value userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(Notification const&)>;

    static NotificationCenter& defaultCenter();

    // Subscription: removing the observer when destroyed (Chromium's CallbackListSubscription).
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept; // the moved-from one no longer unsubscribes
        Subscription& operator=(Subscription&&) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class NotificationCenter;
        Subscription(NotificationCenter*, std::uint64_t id);
        NotificationCenter* m_center = nullptr;
        std::uint64_t m_id = 0;
    };

    // A null sender observes every sender.
    [[nodiscard]] Subscription observe(std::string name, void const* sender, Handler);

    // addObserver:selector:name:object: — filed under the observer's identity.
    void addObserver(void const* observer, std::string name, void const* sender, Handler);
    void removeObserver(void const* observer);
    void removeObserver(void const* observer, std::string_view name);

    void post(std::string const& name, void const* sender = nullptr, Value userInfo = {});

    std::size_t observerCountForTesting(std::string_view name) const;

private:
    struct Entry {
        std::uint64_t id;
        void const* observer;
        std::string name;
        void const* sender;
        std::shared_ptr<Handler> handler;
    };
    void removeId(std::uint64_t);

    mutable std::mutex m_mutex; // guards m_entries and m_nextId
    std::vector<Entry> m_entries;
    std::uint64_t m_nextId = 1;
};

} // namespace foundation
