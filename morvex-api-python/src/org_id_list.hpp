// The organisation ids kept on one object. On free-threaded builds calls on
// other threads may append while one reads, so every access takes the lock
// and readers work on a copy; no Python code runs while it is held.
#pragma once

#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvex::py {

class OrgIdList {
public:
    OrgIdList() = default;
    OrgIdList(const OrgIdList&) = delete;
    OrgIdList& operator=(const OrgIdList&) = delete;

    std::vector<std::string> snapshot() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }

    std::optional<std::string> first() const {
        std::lock_guard lock(mutex_);
        if (ids_.empty()) return std::nullopt;
        return ids_.front();
    }

    // Where an append went, so that a call failing afterwards can take it back.
    struct Appended {
        std::size_t at = 0;
        std::size_t count = 0;
    };

    // Appends `added` in order; returns where it went and the whole list after it.
    std::pair<Appended, std::vector<std::string>> append(std::vector<std::string> added) {
        std::lock_guard lock(mutex_);
        const Appended appended{ids_.size(), added.size()};
        ids_.insert(ids_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        try {
            return {appended, ids_};
        } catch (...) {
            ids_.resize(appended.at);
            throw;
        }
    }

    // Takes back an append; others made since stay, in their order.
    void take_back(const Appended& appended) noexcept {
        std::lock_guard lock(mutex_);
        const auto begin = ids_.begin() + static_cast<std::ptrdiff_t>(appended.at);
        ids_.erase(begin, begin + static_cast<std::ptrdiff_t>(appended.count));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
};

}  // namespace morvex::py
