#include "core/dispatch_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{
TEST(DispatchQueue, RunsQueuedTasksInOrderAndDefersTasksTheyQueue)
{
    std::mutex lock;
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
                for (int i = 0; i < 1000; ++i)
                    queue.push([&seen, t] { seen.push_back(t); });
            });
    for (auto& thread : threads)
        thread.join();
    queue.runAll();
    EXPECT_EQ(seen.size(), 4000u);
}
} // namespace
} // namespace quillmere
