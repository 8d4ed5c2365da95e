// The per-object access marker: any number of shared users or one exclusive
// user. Re-entering an object from Python code that runs inside a call (a
// user-defined sequence, a signal handler) is refused instead of mutating
// state that the outer call is reading.
//
// With the GIL only one thread runs a call at a time, so a count is enough.
// On free-threaded builds calls on other threads run alongside and are not
// re-entry: the marker then counts users per thread and refuses only the
// thread that already holds it. What those calls share is safe by itself
// (OrgIdList), so they never wait for one another here.
#pragma once

#include "exceptions.hpp"

#ifdef Py_GIL_DISABLED
#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace morvex::py {

#ifndef Py_GIL_DISABLED

class AccessMarker {
public:
    bool try_acquire_shared() noexcept {
        if (state_ < 0) return false;
        ++state_;
        return true;
    }
    bool try_acquire_exclusive() noexcept {
        if (state_ != 0) return false;
        state_ = -1;
        return true;
    }
    void release_shared() noexcept { --state_; }
    void release_exclusive() noexcept { state_ = 0; }

private:
    int state_ = 0;  // > 0: shared users; -1: one exclusive user
};

#else

class AccessMarker {
public:
    // Throws std::bad_alloc when the entry cannot be kept.
    bool try_acquire_shared() {
        std::lock_guard lock(mutex_);
        Holder* mine = find(std::this_thread::get_id());
        if (mine != nullptr && mine->state < 0) return false;
        if (mine == nullptr) mine = &holders_.emplace_back(Holder{std::this_thread::get_id(), 0});
        ++mine->state;
        return true;
    }
    bool try_acquire_exclusive() {
        std::lock_guard lock(mutex_);
        if (find(std::this_thread::get_id()) != nullptr) return false;
        holders_.push_back(Holder{std::this_thread::get_id(), -1});
        return true;
    }
    void release_shared() noexcept {
        std::lock_guard lock(mutex_);
        Holder* mine = find(std::this_thread::get_id());
        if (--mine->state == 0) forget(mine);
    }
    void release_exclusive() noexcept {
        std::lock_guard lock(mutex_);
        forget(find(std::this_thread::get_id()));
    }

private:
    struct Holder {
        std::thread::id thread;
        int state;  // > 0: shared uses by this thread; -1: its exclusive use
    };
    Holder* find(std::thread::id thread) noexcept {
        auto it = std::find_if(holders_.begin(), holders_.end(), [&](const Holder& h) { return h.thread == thread; });
        return it == holders_.end() ? nullptr : &*it;
    }
    void forget(Holder* holder) noexcept {
        *holder = holders_.back();
        holders_.pop_back();
    }

    std::mutex mutex_;  // held for a few instructions, never around Python code
    std::vector<Holder> holders_;  // one entry per thread using the object
};

#endif

class SharedAccess {
public:
    explicit SharedAccess(AccessMarker& marker) : marker_(marker) {
        if (!marker_.try_acquire_shared()) raise_runtime_error("Already mutably borrowed");
    }
    ~SharedAccess() { marker_.release_shared(); }
    SharedAccess(const SharedAccess&) = delete;
    SharedAccess& operator=(const SharedAccess&) = delete;

private:
    AccessMarker& marker_;
};

class ExclusiveAccess {
public:
    explicit ExclusiveAccess(AccessMarker& marker) : marker_(marker) {
        if (!marker_.try_acquire_exclusive()) raise_runtime_error("Already borrowed");
    }
    ~ExclusiveAccess() { marker_.release_exclusive(); }
    ExclusiveAccess(const ExclusiveAccess&) = delete;
    ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

private:
    AccessMarker& marker_;
};

}  // namespace morvex::py
