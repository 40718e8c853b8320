// The whole tool on a virtual clock with every port faked but its registry, whose posts to the event loop
// the test drains itself: the rig of the tests of the registry in the tool, on SQLite or on PostgreSQL.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "assembly/ToolAssembly.h"
#include "support/FakePorts.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk::test {

// The event loop's queue of the registry's posts, drained by the test.
struct PostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    void Post(std::function<void()> f) {
        std::lock_guard<std::mutex> lock(mutex);
        work.push_back(std::move(f));
    }
    void Drain() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(work);
        }
        for (auto& f : now)
            f();
    }
};

struct RegistryTool : FakePorts {
    explicit RegistryTool(std::map<std::string, std::string> deployment, std::string registry = ":memory:")
        : FakePorts(WithValues(std::move(deployment))),
          tool(Describe(folder, std::move(registry)),
               ToolPorts{{Services(), view, dialog},
                         wallClock,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         [this](std::function<void()> f) { posts.Post(std::move(f)); }}) {
        tool.Start();
    }
    static test::MemoryProfile WithValues(std::map<std::string, std::string> values) {
        test::MemoryProfile p;
        p.values = std::move(values);
        return p;
    }
    static ToolDescription Describe(const test::TempFolder& folder, std::string registry) {
        ToolDescription d;
        d.configFolder = folder.Path();
        d.stateFolder = folder.Path();
        d.registry = std::move(registry);
        d.controller.languageFolder = test::EnglishIn(folder);
        return d;
    }
    void LogIn() {
        test::EditSettings(tool.Core(), [](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "4711";
            s.annonce = "No tanks";
            s.autokick = true;
            s.conquest = true;
            s.tank = true;
        });
        tool.Core().Connect();
        AcceptLogIn();
    }
    void Poll(const std::vector<test::PlayerRow>& players) {
        const auto polls = clock.TickCount(Task::Poller);
        while (clock.TickCount(Task::Poller) == polls)
            clock.Advance(1);
        rcon.Receive(test::ServerInfoRow().Name("Registry Test").Reply());
        rcon.Receive(test::PlayerListReply(players));
        AnswerBansCheck();
        clock.Advance(20);
    }
    // The list of a poll waits for the bans' check the poll asked the registry for: the check runs on the
    // writer's thread, so once a job behind it has run its answer is among the posts.
    void AnswerBansCheck() {
        if (!tool.PlayerRecords()) return;
        OnWriter([](RegistryStore*) {});
        posts.Drain();
    }
    // Runs a job on the registry's writer (behind every record queued before it) and waits for it.
    void OnWriter(const std::function<void(RegistryStore*)>& job) {
        std::mutex m;
        std::condition_variable done;
        bool ran = false;
        tool.PlayerRecords()->Edit([&](RegistryStore* s) -> Registry::Answer {
            job(s);
            std::lock_guard<std::mutex> lock(m);
            ran = true;
            done.notify_all();
            return nullptr;
        });
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    }

    test::TempFolder folder{"registry-tool"};
    test::FakeView view;
    test::FakeDialog dialog;
    PostQueue posts;
    Tool tool;
};

}  // namespace vk::test
