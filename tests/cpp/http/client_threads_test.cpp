// One client handle used by calls on several threads at once, each with a
// runtime of its own: what a MorvexAPI object shared by threads does.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "morvex/http/http.hpp"
#include "morvex/operations/orgs.hpp"
#include "../support/loopback_server.hpp"

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 25;

TEST(ClientThreads, OneHandleServesCallsOnManyThreads) {
    morvex::testing::LoopbackServer server(
        R"({"orgs":[{"created":"c","id":"org-1","mfa_enabled":true,"org_name":"Ñame","org_slug":"s"}]})");
    const std::string url = server.url();
    morvex::Result<morvex::http::Client> client = morvex::http::Client::create();
    ASSERT_TRUE(client) << client.error().render();

    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            morvex::Result<morvex::Runtime> runtime = morvex::Runtime::create();
            if (!runtime) {
                failures[t] = runtime.error().render();
                return;
            }
            const morvex::http::Connection connection{*client, url, "tok"};
            for (int i = 0; i < kCallsPerThread; ++i) {
                auto result = morvex::get_org_list(*runtime, connection);
                if (!result) {
                    failures[t] = result.error().render();
                    return;
                }
                if (result->orgs.size() != 1 || result->orgs[0].id != "org-1" || result->orgs[0].org_name != "Ñame") {
                    failures[t] = "unexpected organisations";
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(server.requests(), static_cast<std::size_t>(kThreads * kCallsPerThread));
}

}  // namespace
