// A page bridge wired to a recording host: start-up scripts, queued tasks and evaluated scripts.
#pragma once

#include "bridge/page_bridge.hpp"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testing
{
struct RecordingHost
{
    std::mutex lock;
    std::vector<std::string> initScripts;
    std::vector<std::string> evaluated;
    std::deque<Task> tasks;
    // Both callbacks take the window lock (the window's dispatch queue does), so a bridge that
    // called them while holding it would deadlock here.
    PageBridge bridge{lock, PageBridge::Host{[this](std::string script)
                                             {
                                                 std::lock_guard guard(lock);
                                                 initScripts.push_back(std::move(script));
                                             },
                                             [this](std::string script)
                                             { evaluated.push_back(std::move(script)); },
                                             [this](Task task)
                                             {
                                                 std::lock_guard guard(lock);
                                                 tasks.push_back(std::move(task));
                                             }}};

    // Runs the queued tasks and returns what they evaluated.
    std::vector<std::string> runTasks()
    {
        const std::size_t before = evaluated.size();
        while (!tasks.empty())
        {
            Task task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
        return {evaluated.begin() + static_cast<std::ptrdiff_t>(before), evaluated.end()};
    }

    // Handles one message and returns the scripts its tasks evaluated.
    std::vector<std::string> exchange(std::string_view text)
    {
        bridge.handleMessage(text);
        return runTasks();
    }
};
} // namespace quillmere::testing
