#include "morvex/json/page_feeder.hpp"

#include <new>

#include "morvex/json/utf8.hpp"
#include "morvex/text/utf8_sequence.hpp"

namespace morvex::json {
namespace {

// Whether the bytes after the valid part may still become a whole sequence.
bool may_be_cut_sequence(std::string_view page, std::size_t valid_end) noexcept {
    const std::size_t rest = page.size() - valid_end;
    const auto* p = reinterpret_cast<const unsigned char*>(page.data() + valid_end);
    return rest < 4 && text::utf8_maximal_subpart(p, rest) == rest;
}

}  // namespace

PageFeeder::PageFeeder(std::string_view items_key, Builder& builder, ShapeMemory& shapes) noexcept
    : items_key_(items_key), builder_(builder), shapes_(shapes) {}

void PageFeeder::give_up() noexcept {
    if (state_ != State::BuilderStopped) state_ = State::GaveUp;
}

bool PageFeeder::arrived(std::string_view page) noexcept {
    if (state_ == State::BuilderStopped) return false;
    if (state_ == State::GaveUp) return true;
    // The check goes on to the last byte, so that the whole read need not repeat it.
    valid_end_ = valid_utf8_end(page, valid_end_);
    if (state_ == State::Ended) return true;
    const bool invalid = valid_end_ < page.size() && !may_be_cut_sequence(page, valid_end_);
    // Only checked text is scanned and read.
    const std::string_view valid = page.substr(0, valid_end_);
    item_ends_.scan(valid);
    const std::size_t limit = item_ends_.last_end();
    if (limit > 0 && (!reader_ || limit > reader_->position())) {
        try {
            if (reader_) {
                reader_->extend(valid.substr(0, limit));
                build_complete_maps(limit);
            } else if (reader_.emplace(valid.substr(0, limit), Input::Text, shapes_); open_page()) {
                build_complete_maps(limit);
            } else {
                state_ = State::Ended;
            }
        } catch (const std::bad_alloc&) {
            // The whole read meets the same shortage and says so.
            builder_.discard_unfinished();
            state_ = State::Ended;
        }
    }
    if (invalid && state_ == State::Reading) state_ = State::Ended;
    return state_ != State::BuilderStopped;
}

bool PageFeeder::open_page() {
    // The calls of the record routine up to its first member's value, with
    // nothing handed to the builder: a failure here costs nothing.
    Reader& reader = *reader_;
    if (reader.open(true, true, {"struct"}) != Reader::Opened::Object) return false;
    bool first_key = true;
    if (reader.next_key(first_key) != 1) return false;
    std::string_view key;
    if (!reader.read_key(key) || key != items_key_ || !reader.read_colon()) return false;
    return reader.open(true, false, {"a sequence"}) == Reader::Opened::Array;
}

void PageFeeder::build_complete_maps(std::size_t limit) {
    Reader& reader = *reader_;
    // The reader sees the page up to the end of the last complete item: past
    // the last map built there is at least one more closing bracket, so a
    // map it starts ends within what it sees, and it never meets the end of
    // what it sees (that would fail it as if the page ended there).
    while (reader.position() < limit) {
        const int more = reader.next_element(first_);
        if (more <= 0) {  // the array ended, or the whole read will say what is wrong
            state_ = State::Ended;
            return;
        }
        if (!reader.build_object(builder_)) {
            if (reader.stopped()) {
                state_ = State::BuilderStopped;
            } else {
                builder_.discard_unfinished();
                state_ = State::Ended;
            }
            return;
        }
        ends_.push_back(reader.position());
    }
}

}  // namespace morvex::json
