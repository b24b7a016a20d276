#pragma once

#include "base/fileworkqueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// Holds the FileWorkQueue's worker at a step until released, so a test sees the queue
// while its steps wait. The step is on a path of its own: a read of that path would
// wait for it. The step may run after the gate is gone: it shares the state.
class FileWorkGate
{
public:
    void hold(const QString &path)
    {
        std::shared_ptr<State> state = m_state;
        FileWorkQueue::instance().run(path, [state] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->reached = true;
            state->opened.notify_all();
            state->opened.wait(lock, [&state] { return state->open; });
            return true;
        }, nullptr);
    }
    // Until the worker waits at the gate (it must have been woken: see FileWorkQueue).
    void waitUntilReached()
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->opened.wait(lock, [this] { return m_state->reached; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->opened.notify_all();
    }
    ~FileWorkGate() { release(); }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool reached = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
