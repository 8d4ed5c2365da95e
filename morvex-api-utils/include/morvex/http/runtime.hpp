// The per-call runtime: one libcurl multi handle driven on the calling
// thread through an epoll instance. It is built at the start of a Python
// call and torn down before the call returns, taking every connection (and
// any resolver thread) with it, so nothing outlives the call.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>

#include "morvex/error.hpp"

namespace morvex {

// Asked at least every 100 ms while a transfer waits; returning true
// abandons the transfer (the result is then Error::interrupted()).
using InterruptCheck = std::function<bool()>;

// Called on the calling thread right before the runtime blocks in the kernel
// waiting for the network and right after (`resume` gets what `pause`
// returned); nothing runs on that thread in between. Either may be null.
struct WaitHooks {
    void* (*pause)() = nullptr;
    void (*resume)(void* token) = nullptr;
};

class Runtime {
public:
    // Fails with the operating system's error (e.g. "Too many open files
    // (os error 24)") when a resource the runtime needs is refused.
    static Result<Runtime> create(InterruptCheck interrupt_check = {}, WaitHooks wait_hooks = {});

    Runtime(Runtime&&) noexcept;
    Runtime& operator=(Runtime&&) noexcept;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // Runs one prepared transfer to completion and returns curl's result
    // for it; connections stay in the runtime for the next transfer.
    Result<CURLcode> perform(CURL* transfer);

    struct State;

private:
    explicit Runtime(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace morvex
