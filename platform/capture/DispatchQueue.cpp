#include "platform/capture/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/foundation/Thread.h"

namespace capture {

struct DispatchQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    bool closing = false;
    std::thread::id thread;
};

DispatchQueue::DispatchQueue(std::string label)
    : m_label(std::move(label))
    , m_state(std::make_shared<State>())
{
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label)
{
    std::shared_ptr<DispatchQueue> queue(new DispatchQueue(label));
    auto state = queue->m_state;
    // The thread owns only the state: the queue may go while a block runs on it.
    std::thread worker = foundation::startThread(label, 0.5, [state] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->closing || !state->blocks.empty(); });
            if (state->blocks.empty())
                return;
            auto block = std::move(state->blocks.front());
            state->blocks.pop_front();
            lock.unlock();
            block();
            block = nullptr; // what the block captured goes on this thread, outside the lock
            lock.lock();
        }
    });
    {
        std::lock_guard lock(state->mutex);
        state->thread = worker.get_id();
    }
    // Nobody joins: the main thread never waits for a block that may itself wait for main.
    worker.detach();
    return queue;
}

DispatchQueue::~DispatchQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
    }
    m_state->wake.notify_all();
}

void DispatchQueue::async(std::function<void()> block)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->blocks.push_back(std::move(block));
    }
    m_state->wake.notify_one();
}

bool DispatchQueue::isCurrent() const
{
    std::lock_guard lock(m_state->mutex);
    return std::this_thread::get_id() == m_state->thread;
}

} // namespace capture
