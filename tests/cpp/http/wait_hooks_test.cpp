// The runtime's wait hooks: called in pairs around each wait on the network,
// and never around the code that hands a body over or asks about interrupts
// (the extension runs Python code there).
#include <gtest/gtest.h>

#include <string>

#include "morvex/http/http.hpp"
#include "../support/loopback_server.hpp"

namespace {

struct HookLog {
    int pauses = 0;
    int resumes = 0;
    bool paused = false;
    bool token_lost = false;
    bool ran_while_paused = false;
};
thread_local HookLog hook_log;  // the hooks are plain functions; each test thread has its own
int token_target = 0;

void* pause_hook() {
    ++hook_log.pauses;
    hook_log.paused = true;
    return &token_target;
}

void resume_hook(void* token) {
    ++hook_log.resumes;
    hook_log.paused = false;
    if (token != &token_target) hook_log.token_lost = true;
}

class CheckingListener final : public morvex::http::BodyListener {
public:
    bool arrived(std::string_view, std::string_view) override {
        if (hook_log.paused) hook_log.ran_while_paused = true;
        return true;
    }
};

TEST(WaitHooks, PairedAroundWaitsOnly) {
    morvex::testing::LoopbackServer server(std::string(300000, 'a'));  // several reads
    morvex::Result<morvex::http::Client> client = morvex::http::Client::create();
    ASSERT_TRUE(client) << client.error().render();
    hook_log = {};
    auto interrupt_check = [] {
        if (hook_log.paused) hook_log.ran_while_paused = true;
        return false;
    };
    morvex::Result<morvex::Runtime> runtime =
        morvex::Runtime::create(interrupt_check, morvex::WaitHooks{&pause_hook, &resume_hook});
    ASSERT_TRUE(runtime) << runtime.error().render();
    CheckingListener listener;
    const morvex::http::Connection connection{*client, server.url(), "tok"};
    for (int i = 0; i < 3; ++i) {
        auto response = morvex::http::send(*runtime, connection, morvex::http::Method::Get, server.url() + "/x", "*",
                                           {}, &listener);
        ASSERT_TRUE(response) << response.error().render();
        EXPECT_EQ(response->body.size(), 300000u);
    }
    EXPECT_GT(hook_log.pauses, 0);
    EXPECT_EQ(hook_log.pauses, hook_log.resumes);
    EXPECT_FALSE(hook_log.paused);
    EXPECT_FALSE(hook_log.token_lost);
    EXPECT_FALSE(hook_log.ran_while_paused);
}

}  // namespace
