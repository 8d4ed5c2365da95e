// Building the items of a page while the page arrives.
//
// The page is an object whose first member holds an array of maps,
// `{"items":[{...},{...},...],...}`. Each time more of it has arrived, the
// maps now complete are read with the caller's builder and shape memory, by
// a reader over the same bytes at the same offsets, so they come out exactly
// as a read of the whole page makes them. The whole page is then read as
// usual, passing over those maps (BuiltObjects::built_ends): it checks the
// rest and gives every error. Anything unexpected (another first member,
// a map that does not read, text that is not valid UTF-8) ends the early
// reading, and the whole read takes over from the first map not built.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "morvex/json/builder.hpp"
#include "morvex/json/item_ends.hpp"
#include "morvex/json/reader.hpp"
#include "morvex/json/shape_memory.hpp"

namespace morvex::json {

class PageFeeder {
public:
    PageFeeder(std::string_view items_key, Builder& builder, ShapeMemory& shapes) noexcept;
    PageFeeder(const PageFeeder&) = delete;
    PageFeeder& operator=(const PageFeeder&) = delete;

    // The page so far: the same bytes at the front each time, possibly at
    // another address, not yet checked as UTF-8. False when the builder
    // stopped (its error stands; read nothing more with it).
    bool arrived(std::string_view page) noexcept;

    // Ends the early reading and the UTF-8 check (the page needs decoding).
    void give_up() noexcept;

    bool builder_stopped() const noexcept { return state_ == State::BuilderStopped; }
    // Where each map built so far ends, in page order.
    std::span<const std::size_t> built_ends() const noexcept { return ends_; }
    // The page's bytes before this offset, as last seen, are valid UTF-8
    // (unless it gave up).
    std::size_t valid_end() const noexcept { return valid_end_; }

private:
    // Ended: no more items are read early, but the text is still checked.
    enum class State { Reading, Ended, GaveUp, BuilderStopped };

    bool open_page();  // the front of the page, up to the array's bracket
    void build_complete_maps(std::size_t limit);

    std::string_view items_key_;
    Builder& builder_;
    ShapeMemory& shapes_;
    State state_ = State::Reading;
    ItemEnds item_ends_{2};
    std::size_t valid_end_ = 0;
    std::optional<Reader> reader_;
    bool first_ = true;
    std::vector<std::size_t> ends_;
};

}  // namespace morvex::json
