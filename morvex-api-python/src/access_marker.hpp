// The per-object access marker: any number of shared users or one exclusive
// user. Re-entering an object from Python code that runs inside a call (a
// user-defined sequence, a signal handler) is refused instead of mutating
// state that the outer call is reading.
#pragma once

#include "exceptions.hpp"

namespace morvex::py {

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
