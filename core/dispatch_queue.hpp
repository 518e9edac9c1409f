// The window's queue of tasks for the UI thread. It shares the window lock with the page
// bridge's registry, so it holds a reference to that lock rather than a lock of its own.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace quillmere
{
using Task = std::function<void()>;

class DispatchQueue
{
  public:
    explicit DispatchQueue(std::mutex& lock) : lock_(lock) {}

    // Appends a task; callable from any thread.
    void push(Task task)
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
        pending_.store(true, std::memory_order_release);
    }

    // Takes every queued task, leaving the queue empty. The lock is held only for the swap.
    std::deque<Task> takeAll()
    {
        std::deque<Task> taken;
        std::lock_guard guard(lock_);
        taken.swap(tasks_);
        pending_.store(false, std::memory_order_release);
        return taken;
    }

    // Runs every task queued so far, in order, without holding the lock; tasks they queue wait
    // for a later pass.
    void runAll()
    {
        for (Task& task : takeAll())
            if (task)
                task();
    }

    // Whether tasks are waiting; a hint that may be stale by the time it is read.
    bool hasPending() const noexcept { return pending_.load(std::memory_order_acquire); }

  private:
    std::mutex& lock_;
    std::deque<Task> tasks_;
    std::atomic<bool> pending_{false};
};
} // namespace quillmere
