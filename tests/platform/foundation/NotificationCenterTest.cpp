// The notification centre: observing by name and sender, posting with user info, removing
// observers, and subscriptions that unsubscribe when destroyed or moved from.
#include "platform/foundation/NotificationCenter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Value;

namespace {

// Exercises a notification centre through handlers that note what they hear. Each test registers
// handlers, posts by name, and compares the notes with the expected list, so both the choice of
// observers and their order are checked. Observers are registered either under an identity, to be
// removed by hand, or through a subscription that ends with its owner. Delivery happens within the
// post call, which lets the tests look at the notes as soon as it returns.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter::Handler record(std::string label)
    {
        // The handler refers to the fixture, so it must not be called after the fixture is gone. A
        // note joins label and name, as in any:rotate.
        return [this, label = std::move(label)](Notification const& n) { m_heard.push_back(label + ":" + n.name); };
    }

    NotificationCenter m_center;
    std::vector<std::string> m_heard;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInTheOrderObserversWereAdded)
{
    // Just the addresses of these variables matter: they serve as identities, and their equal
    // values play no part.
    int const camera = 0, album = 0;
    auto any = m_center.observe("rotate", nullptr, record("any"));
    auto fromCamera = m_center.observe("rotate", &camera, record("camera"));
    auto other = m_center.observe("other", nullptr, record("other"));
    int const observer = 0;
    m_center.addObserver(&observer, "rotate", nullptr, record("added"));

    // A null sender at registration accepts every sender. A null sender in a post does not match
    // an observer that asked for the camera, so that one stays silent.
    const struct {
        char const* name;
        void const* sender;
        std::vector<std::string> heard;
    } kCases[] = {
        { "rotate", &camera, { "any:rotate", "camera:rotate", "added:rotate" } },
        { "rotate", &album, { "any:rotate", "added:rotate" } }, { "rotate", nullptr, { "any:rotate", "added:rotate" } },
        { "other", &camera, { "other:other" } }, { "unknown", nullptr, {} }, { "Rotate", nullptr, {} }, // names are exact
    };
    for (auto const& c : kCases) {
        // The notes add up across posts and must be emptied before each case.
        m_heard.clear();
        m_center.post(c.name, c.sender);
        EXPECT_EQ(m_heard, c.heard) << c.name;
    }
}

TEST_F(NotificationCenterTest, CarriesSenderAndUserInfo)
{
    int const sender = 0;
    Notification seen;
    // The handler copies the notification, so it can be examined after the post has returned.
    auto subscription = m_center.observe("levels", nullptr, [&](Notification const& n) { seen = n; });
    m_center.post("levels", &sender, Value(Value::Dictionary { { "peak", Value(0.5) } }));
    EXPECT_EQ(seen.name, "levels");
    EXPECT_EQ(seen.sender, &sender);
    EXPECT_EQ(seen.userInfo.getOr("peak", 0), Value(0.5));
}

TEST_F(NotificationCenterTest, RemoveObserverByIdentityAndByName)
{
    int const a = 0, b = 0;
    m_center.addObserver(&a, "one", nullptr, record("a"));
    m_center.addObserver(&a, "two", nullptr, record("a"));
    m_center.addObserver(&b, "one", nullptr, record("b"));
    // Removal by name leaves the other registrations of the same identity in place, so a still
    // hears two.
    m_center.removeObserver(&a, "one");
    m_center.post("one");
    m_center.post("two");
    EXPECT_EQ(m_heard, (std::vector<std::string> { "b:one", "a:two" }));
    m_heard.clear();
    // Without a name, the identity is removed from every name it was registered for.
    m_center.removeObserver(&a);
    m_center.removeObserver(nullptr); // removes nobody
    m_center.post("one");
    m_center.post("two");
    EXPECT_EQ(m_heard, std::vector<std::string> { "b:one" });
    EXPECT_EQ(m_center.observerCountForTesting("one"), 1u);
    EXPECT_EQ(m_center.observerCountForTesting("two"), 0u);
}

TEST_F(NotificationCenterTest, SubscriptionUnsubscribesWhenDestroyedResetOrReplaced)
{
    {
        auto scoped = m_center.observe("x", nullptr, record("scoped"));
        EXPECT_EQ(m_center.observerCountForTesting("x"), 1u);
    }
    EXPECT_EQ(m_center.observerCountForTesting("x"), 0u);

    auto subscription = m_center.observe("x", nullptr, record("first"));
    // The second observer is registered before the assignment releases the first, so both exist
    // for a moment, but one remains by the time of the post.
    subscription = m_center.observe("x", nullptr, record("second"));
    m_center.post("x");
    EXPECT_EQ(m_heard, std::vector<std::string> { "second:x" });
    subscription.reset();
    // Resetting twice must do no harm.
    subscription.reset();
    EXPECT_EQ(m_center.observerCountForTesting("x"), 0u);
}

TEST_F(NotificationCenterTest, MovedSubscriptionKeepsObserving)
{
    std::vector<NotificationCenter::Subscription> subscriptions;
    {
        auto subscription = m_center.observe("x", nullptr, record("moved"));
        subscriptions.push_back(std::move(subscription));
    } // the moved-from subscription dies here and must not take the observer with it
    // The observer has now passed from a local variable into the vector and on to this object, so
    // clearing the vector must not end it.
    NotificationCenter::Subscription constructed(std::move(subscriptions.front()));
    subscriptions.clear();
    m_center.post("x");
    EXPECT_EQ(m_heard, std::vector<std::string> { "moved:x" });
    constructed.reset();
    EXPECT_EQ(m_center.observerCountForTesting("x"), 0u);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalled)
{
    // Declared ahead of the first handler, which refers to it, and filled in afterwards.
    // Registered second, it would be called second, but by then the first handler has already
    // removed it.
    NotificationCenter::Subscription second;
    auto first = m_center.observe("x", nullptr, [&](Notification const&) {
        m_heard.push_back("first");
        second.reset();
    });
    second = m_center.observe("x", nullptr, record("second"));
    m_center.post("x");
    EXPECT_EQ(m_heard, std::vector<std::string> { "first" });
}

TEST_F(NotificationCenterTest, HandlerMayPostAndObserve)
{
    NotificationCenter::Subscription late;
    auto outer = m_center.observe("outer", nullptr, [&](Notification const&) {
        m_heard.push_back("outer");
        late = m_center.observe("outer", nullptr, record("late"));
        // A nested post runs to its end inside the outer handler, so inner is heard before the
        // outer post returns.
        m_center.post("inner");
    });
    auto inner = m_center.observe("inner", nullptr, record("inner"));
    m_center.post("outer");
    // An observer added during a post hears the next post, not this one.
    EXPECT_EQ(m_heard, (std::vector<std::string> { "outer", "inner:inner" }));
}

TEST(NotificationCenterDefaultTest, DefaultCenterIsOneObject)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

} // namespace
