// The window's queue of tasks for the UI thread, and the one drain that runs them. It shares the
// window lock with the page bridge's registry, so it holds a reference to that lock rather than a
// lock of its own.
#pragma once

#include "core/log.hpp"

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace quillmere
{
using Task = std::function<void()>;

class DispatchQueue
{
  public:
    explicit DispatchQueue(std::mutex& lock) : lock_(lock) {}

    // Appends a task; callable from any thread. A closed queue drops it.
    void push(Task task)
    {
        std::lock_guard guard(lock_);
        if (closed_.load(std::memory_order_relaxed))
            return;
        tasks_.push_back(std::move(task));
        pending_.store(true, std::memory_order_release);
    }

    // Runs every task queued so far, in order, on the calling thread. The lock is held only to
    // take the queue, so a task may take it too, and tasks it queues wait for a later pass. A task
    // that throws is logged and the rest still run. Once the queue is closed (by a task of this
    // pass, say one that frees the window), the tasks not yet run are dropped.
    void runAll() noexcept
    {
        std::deque<Task> taken;
        {
            std::lock_guard guard(lock_);
            taken.swap(tasks_);
            pending_.store(false, std::memory_order_release);
        }
        for (Task& task : taken)
        {
            if (closed_.load(std::memory_order_acquire))
                return;
            runOne(task);
        }
    }

    // Drops every queued task and every task pushed from now on; a pass that is running stops
    // before its next task. For a window that is going away.
    void close() noexcept
    {
        std::deque<Task> dropped;
        {
            std::lock_guard guard(lock_);
            closed_.store(true, std::memory_order_release);
            dropped.swap(tasks_);
            pending_.store(false, std::memory_order_release);
        }
        // `dropped` goes here, outside the lock: a task's captures may take it as they go.
    }

    // Whether tasks are waiting; a hint that may be stale by the time it is read.
    bool hasPending() const noexcept { return pending_.load(std::memory_order_acquire); }

  private:
    // Nothing a task throws may take the rest of the pass, or the caller's loop, with it.
    static void runOne(Task& task) noexcept
    {
        try
        {
            if (task)
                task();
        }
        catch (const std::exception& error)
        {
            logLine(std::string("task failed: ") + error.what());
        }
        catch (...)
        {
            logLine("task failed");
        }
    }

    std::mutex& lock_;
    std::deque<Task> tasks_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> closed_{false};
};
} // namespace quillmere
