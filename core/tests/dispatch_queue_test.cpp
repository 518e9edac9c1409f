// The dispatch queue and its drain: order, passes, the lock, throwing tasks and closing.
#include "core/dispatch_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{
// One call of runAll runs the tasks that were waiting when it began. The task that queues "d"
// leaves it for the next call, so a task that queues itself again cannot keep one call running
// forever.
TEST(DispatchQueue, RunsQueuedTasksInOrderAndDefersTasksTheyQueue)
{
    std::mutex lock;
    // The queue works with the caller's mutex, so the mutex is declared first and outlives it.
    DispatchQueue queue(lock);
    std::string trace;
    queue.push([&] { trace += "a"; });
    queue.push(
        [&]
        {
            trace += "b";
            queue.push([&] { trace += "d"; });
        });
    queue.push([&] { trace += "c"; });
    queue.runAll();
    EXPECT_EQ(trace, "abc");
    EXPECT_TRUE(queue.hasPending());
    queue.runAll();
    EXPECT_EQ(trace, "abcd");
    EXPECT_FALSE(queue.hasPending());
}

TEST(DispatchQueue, TaskMayTakeTheWindowLock)
{
    std::mutex lock;
    DispatchQueue queue(lock);
    bool ran = false;
    queue.push(
        [&]
        {
            std::lock_guard guard(lock); // would deadlock if runAll held the lock
            ran = true;
        });
    queue.runAll();
    EXPECT_TRUE(ran);
}

TEST(DispatchQueue, AThrowingTaskIsLoggedAndTheRestStillRun)
{
    std::mutex lock;
    DispatchQueue queue(lock);
    std::string trace;
    queue.push([&] { trace += "a"; });
    queue.push([] { throw std::runtime_error("no such page"); });
    queue.push([&] { trace += "b"; });
    // An int has no what() to log, so its line ends after "task failed".
    queue.push([] { throw 42; });
    queue.push([&] { trace += "c"; });
    ::testing::internal::CaptureStderr();
    queue.runAll();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace, "abc");
    // regex_match has to cover the whole text, so these two lines must be all that was logged;
    // date and time are checked by shape only.
    EXPECT_TRUE(std::regex_match(logged, std::regex("[0-9/]+ [0-9:]+ task failed: no such page\n"
                                                    "[0-9/]+ [0-9:]+ task failed\n")))
        << logged;
}

// "b" was already part of the running pass and "c" comes after closing; neither may run, so the
// trace stays at "a".
TEST(DispatchQueue, ClosingDropsWaitingTasksLaterTasksAndTheRestOfARunningPass)
{
    std::mutex lock;
    DispatchQueue queue(lock);
    std::string trace;
    queue.push(
        [&]
        {
            trace += "a";
            queue.close(); // as a task that frees its window does
        });
    queue.push([&] { trace += "b"; });
    queue.runAll();
    queue.push([&] { trace += "c"; });
    EXPECT_FALSE(queue.hasPending());
    queue.runAll();
    EXPECT_EQ(trace, "a");

    // Tasks dropped by closing go outside the lock: their captures may take it as they go.
    DispatchQueue other(lock);
    struct TakesTheLock
    {
        std::mutex* lock;
        // If close destroyed a task while holding the lock, this would lock the same mutex twice
        // on one thread, and the test would hang rather than fail.
        ~TakesTheLock() { std::lock_guard guard(*lock); }
    };
    auto capture = std::make_shared<TakesTheLock>(TakesTheLock{&lock});
    other.push([capture] {});
    // Leaves the queued task as the only owner, so that dropping it in close is what runs the
    // destructor.
    capture.reset();
    other.close();
}

TEST(DispatchQueue, AcceptsTasksFromOtherThreads)
{
    std::mutex lock;
    DispatchQueue queue(lock);
    std::vector<int> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Only push runs on several threads. The tasks themselves run after the joins, on
                // the test's own thread, so `seen` needs no lock.
                for (int i = 0; i < 1000; ++i)
                    queue.push([&seen, t] { seen.push_back(t); });
            });
    for (auto& thread : threads)
        thread.join();
    queue.runAll();
    // The order between threads is not fixed, so only the count is checked: 4 threads of 1000
    // tasks.
    EXPECT_EQ(seen.size(), 4000u);
}
} // namespace
} // namespace quillmere
