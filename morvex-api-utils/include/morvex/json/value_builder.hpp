// A builder that makes json::Value trees: what the value path of the reader
// makes, through the builder path (for callers that want both kinds of
// reading from one routine, and to check that the two agree).
#pragma once

#include <string>
#include <vector>

#include "morvex/json/builder.hpp"
#include "morvex/json/value.hpp"

namespace morvex::json {

class ValueBuilder final : public Builder {
public:
    bool null() override;
    bool boolean(bool value) override;
    bool number(const Number& value) override;
    bool string(std::string_view text) override;
    bool begin_array() override;
    bool end_array(std::size_t count) override;
    bool begin_object() override;
    bool end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                    std::uint64_t shape) override;
    void discard_unfinished() noexcept override {
        pending_.clear();
        depth_ = 0;
    }

    // The values completed at the outermost level, in order.
    std::vector<Value>& values() noexcept { return done_; }

private:
    bool push(Value value);

    int depth_ = 0;
    std::vector<Value> pending_;  // elements and member values of open containers
    std::vector<Value> done_;
};

}  // namespace morvex::json
