// A serial dispatch queue stand-in: one real thread with the queue's label as its name, running
// blocks one at a time in the order they were added. Dropping the last reference lets the thread
// finish the blocks already added and end; nobody waits for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace capture {

class DispatchQueue {
public:
    static std::shared_ptr<DispatchQueue> create(std::string label);
    ~DispatchQueue();
    DispatchQueue(DispatchQueue const&) = delete;
    DispatchQueue& operator=(DispatchQueue const&) = delete;

    std::string const& label() const { return m_label; }
    void async(std::function<void()>);
    // Whether the calling thread is this queue's thread.
    bool isCurrent() const;

private:
    struct State;
    explicit DispatchQueue(std::string label);
    std::string m_label;
    std::shared_ptr<State> m_state;
};

} // namespace capture
