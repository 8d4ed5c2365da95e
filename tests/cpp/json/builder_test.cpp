// Reading into a builder must make exactly what reading into a value makes:
// the same values from the same input, the same error text and position from
// broken input, and nothing more once the builder says stop.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "damaged_text.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/query.hpp"

namespace {

namespace json = morvex::json;

// Reference outcome: the value is parsed, then written back out, or the result is "error: " plus
// the error text. That lets the builder path be compared against it as one string.
std::string by_value(std::string_view input, json::Input mode) {
    auto parsed = json::parse_value(input, mode);
    return parsed ? json::to_json(*parsed) : "error: " + parsed.error().text();
}

// Same outcome produced through Reader and ValueBuilder. finish is only called after build_value
// succeeded, so bytes trailing a complete value are judged here as well.
std::string by_builder(std::string_view input, json::Input mode) {
    json::Reader reader(input, mode);
    json::ValueBuilder builder;
    if (!reader.build_value(builder) || !reader.finish()) {
        // ValueBuilder never says stop, so any failure here must come from the input itself.
        EXPECT_FALSE(reader.stopped());
        return "error: " + reader.error().text();
    }
    // A successful read of one top-level value must leave exactly one finished value in the
    // builder.
    EXPECT_EQ(builder.values().size(), 1u);
    return builder.values().empty() ? "nothing built" : json::to_json(builder.values().front());
}

// Reads a page and prints total/page: followed by every item. UnifiedAssetsBuilt sends items to a
// ValueBuilder, while UnifiedAssets keeps them as json::Object, so equal strings mean both typed
// paths agree.
template <class Page>
std::string page_outcome(std::string_view input, json::Input mode) {
    json::ValueBuilder items;
    Page page{};
    // Only the builder page type has items.builder to point at the local ValueBuilder, which is
    // why both uses sit behind if constexpr.
    if constexpr (std::is_same_v<Page, morvex::UnifiedAssetsBuilt>) page.items.builder = &items;
    auto read = json::read_into(input, mode, page);
    if (!read) return "error: " + read.error().message();
    std::string out = std::to_string(page.pagination.total) + "/" + std::to_string(page.pagination.page) + ":";
    if constexpr (std::is_same_v<Page, morvex::UnifiedAssetsBuilt>) {
        // The count the page keeps must match how many values actually reached the builder.
        EXPECT_EQ(page.items.count, items.values().size());
        for (const json::Value& item : items.values()) out += json::to_json(item);
    } else {
        for (const json::Object& item : page.items) out += json::to_json(json::Value(item));
    }
    return out;
}

// Runs both comparisons in both input modes. The first mismatch ends the test and prints the
// input.
void expect_agreement(std::string_view input) {
    for (json::Input mode : {json::Input::Bytes, json::Input::Text}) {
        // Text mode takes its input as valid UTF-8, so inputs that are not valid UTF-8 are only
        // tried as bytes.
        if (mode == json::Input::Text && !json::is_valid_utf8(input)) continue;
        ASSERT_EQ(by_builder(input, mode), by_value(input, mode)) << input;
        ASSERT_EQ(page_outcome<morvex::UnifiedAssetsBuilt>(input, mode), page_outcome<morvex::UnifiedAssets>(input, mode))
            << input;
    }
}

// Two items of the same shape (the second is read by the key-sequence path),
// one with its keys in another order, one with a repeated key.
const std::string kPage =
    R"({"items":[{"id":"dev-1","hostname":"web-01","os":{"name":"Linux","version":"6.1","kernel":[6,1,0]},)"
    R"("tags":["prod","eu-west"],"score":9.75,"risk":-3,"seen":1.5e-7,"big":18446744073709551615,)"
    R"("owner":"Zoë \"ops\" Müller\n\u00e9\ud83d\ude00","active":true,"retired":false,"notes":null,)"
    R"("ports":[{"port":443,"proto":"tcp"},{"port":53,"proto":"udp"}],"empty":{},"none":[]},)"
    R"({"id":"dev-2","hostname":"web-02","os":{"name":"BSD","version":"14","kernel":[]},)"
    R"("tags":[],"score":-0.0,"risk":0,"seen":1e300,"big":-9223372036854775808,)"
    R"("owner":"","active":false,"retired":true,"notes":"n",)"
    R"("ports":[{"proto":"tcp","port":22}],"empty":{},"none":[]},)"
    R"({"hostname":"db-01","id":"dev-3","score":0.0,"tags":[],"id":"dev-3b"}],)"
    R"("pagination":{"total":3,"page":0,"per_page":250},"extra":{"skipped":[1,{"deep":"x\t"}]}})";

TEST(BuilderAgreement, RealisticPage) {
    // rfind from position 0 only tests for a prefix. npos means the reference result does not
    // start with "error", so the page itself parses.
    ASSERT_EQ(by_value(kPage, json::Input::Bytes).rfind("error", 0), std::string::npos);
    expect_agreement(kPage);
}

TEST(BuilderAgreement, EveryCutOfAPage) {
    // Covers every prefix, from empty to one byte short, so each place a read can end early is
    // compared.
    for (std::size_t cut = 0; cut < kPage.size(); ++cut) expect_agreement(std::string_view(kPage.data(), cut));
}

TEST(BuilderAgreement, DamagedPages) {
    // The fixed seed gives the same 5000 damaged pages on every run, so a failure can be replayed.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::string damaged = test_support::damaged_copy(kPage, random);
        expect_agreement(damaged);
    }
}

struct Sample {
    const char* name;
    std::string input;
};

class BuilderSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(BuilderSamples, AgreeWithValuePath) { expect_agreement(GetParam().input); }

std::string repeat_text(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Builds kinds times rounds objects, each with a key kN and a nested shared object. With kinds 2
// and rounds 1 it gives [{"k0":0,"shared":{"v":0}},{"k1":0,"shared":{"v":1}}]. Each round repeats
// the same key sequences.
std::string numbered_objects(int kinds, int rounds) {
    std::string out = "[";
    for (int round = 0; round < rounds; ++round) {
        for (int kind = 0; kind < kinds; ++kind) {
            // out holds only "[" before the first object, so every object but the first is
            // preceded by a comma.
            if (out.size() > 1) out += ',';
            out += "{\"k" + std::to_string(kind) + "\":" + std::to_string(round) + ",\"shared\":{\"v\":" +
                   std::to_string(kind) + "}}";
        }
    }
    return out + "]";
}

// too_deep has one bracket pair more than nested_deep. too_deep_in_objects opens an object and an
// array 64 times, 128 containers in all, and the input then ends unclosed.
INSTANTIATE_TEST_SUITE_P(
    Reader, BuilderSamples,
    ::testing::Values(Sample{"scalars", R"([null,true,false,0,-0,1.5,"",{},[]])"},
                      Sample{"repeated_keys", R"({"b":1,"a":2,"b":{"x":3},"a":[4],"b":5})"},
                      Sample{"unsigned_byte_order", "{\"\xc3\xa9\":1,\"z\":2,\"A\":3,\"\":4}"},
                      Sample{"shape_then_repeat", R"([{"b":1,"a":2},{"b":3,"a":4,"b":5},{"b":6,"a":7}])"},
                      Sample{"shape_then_extra", R"([{"b":1,"a":2},{"b":3,"a":4,"c":5},{"b":6}])"},
                      // more kinds of objects than the reader keeps shapes for
                      Sample{"many_shapes", numbered_objects(40, 3)},
                      Sample{"nested_deep", std::string(127, '[') + std::string(127, ']')},
                      Sample{"too_deep", std::string(128, '[') + std::string(128, ']')},
                      Sample{"too_deep_in_objects", repeat_text("{\"a\":[", 64) + "1"},
                      Sample{"top_level_scalar", "  42  "},
                      Sample{"trailing", "{} x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps what it is handed of objects: the kept members in order, and the
// shape number.
class OrderRecorder final : public json::Builder {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number(const json::Number&) override { return true; }
    bool string(std::string_view) override { return true; }
    bool begin_array() override { return true; }
    bool end_array(std::size_t) override { return true; }
    bool begin_object() override { return true; }
    // order lists indices into keys in sorted key order. Keys c,a,b arrive with order 1,2,0 and
    // are recorded as "a@1 b@2 c@0 ".
    bool end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                    std::uint64_t shape) override {
        std::string sorted;
        for (std::uint32_t i : order) sorted += keys[i] + "@" + std::to_string(i) + " ";
        orders.push_back(sorted);
        numbers.push_back(shape);
        return true;
    }
    // Nothing is kept of unfinished values, so there is nothing to drop.
    void discard_unfinished() noexcept override {}
    // One entry per finished object, in the order the ends were reported.
    std::vector<std::string> orders;
    // Runs parallel to orders: the shape number handed over with each object.
    std::vector<std::uint64_t> numbers;
};

TEST(BuilderOrder, SortedByKeyWithTheLastOfARepeat) {
    // The second object repeats the first one's keys and takes the shape path.
    json::Reader reader(R"([{"c":1,"a":2,"b":3},{"c":1,"a":2,"b":3},{"b":1,"a":2,"b":3}])", json::Input::Text);
    OrderRecorder recorder;
    ASSERT_TRUE(reader.build_value(recorder) && reader.finish());
    // The third object has keys b,a,b at indices 0,1,2. Only a@1 and b@2 appear, so the later b
    // replaces the first and its index is the one reported.
    EXPECT_EQ(recorder.orders, (std::vector<std::string>{"a@1 b@2 c@0 ", "a@1 b@2 c@0 ", "a@1 b@2 "}));
}

TEST(BuilderOrder, ShapeNumbersNameOneKeySequence) {
    OrderRecorder recorder;
    const char* pages[] = {R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":1,"b":2},{}])",
                           R"([{"a":7,"b":8},{"b":9,"a":0},{"\u0062":1,"a":2}])"};
    for (const char* page : pages) {
        // Both readers get the recorder's shapes(), so the key sequences the first page learns are
        // known when the second page is read.
        json::Reader reader(page, json::Input::Text, recorder.shapes());
        ASSERT_TRUE(reader.build_value(recorder) && reader.finish());
    }
    const std::vector<std::uint64_t>& s = recorder.numbers;
    // Five objects on the first page and three on the second.
    ASSERT_EQ(s.size(), 8u);
    EXPECT_NE(s[0], 0u);
    EXPECT_EQ(s[1], s[0]);  // same keys, same order
    EXPECT_NE(s[2], 0u);
    EXPECT_NE(s[2], s[0]);  // same keys, another order
    EXPECT_EQ(s[3], 0u);    // a repeated key
    EXPECT_EQ(s[4], 0u);    // no key
    EXPECT_EQ(s[5], s[2]);  // the next page sharing the memory
    EXPECT_EQ(s[6], s[0]);
    EXPECT_NE(s[7], 0u);  // an escaped key: the same keys, learnt again under a new number
    EXPECT_NE(s[7], s[0]);
    EXPECT_NE(s[7], s[2]);
}

TEST(BuilderOrder, NoShapeNumbersFromAnotherMemory) {
    // Numbers of another memory could name other keys in this builder's eyes.
    OrderRecorder recorder;
    json::Reader reader(R"([{"b":1,"a":2},{"b":3,"a":4}])", json::Input::Text);
    ASSERT_TRUE(reader.build_value(recorder) && reader.finish());
    // Without shapes() the reader has no memory to share, so even the repeated key sequence is
    // reported as 0.
    EXPECT_EQ(recorder.numbers, (std::vector<std::uint64_t>{0, 0}));
}

// Forwards to a ValueBuilder and says stop at its `stop_at`-th call.
class StoppingBuilder final : public json::Builder {
public:
    explicit StoppingBuilder(int stop_at) : stop_at_(stop_at) {}
    // next() is checked first, so once a stop has been given the inner builder is not called.
    bool null() override { return next() && inner_.null(); }
    bool boolean(bool value) override { return next() && inner_.boolean(value); }
    bool number(const json::Number& value) override { return next() && inner_.number(value); }
    bool string(std::string_view text) override { return next() && inner_.string(text); }
    bool begin_array() override { return next() && inner_.begin_array(); }
    bool end_array(std::size_t count) override { return next() && inner_.end_array(count); }
    bool begin_object() override { return next() && inner_.begin_object(); }
    bool end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                    std::uint64_t shape) override {
        return next() && inner_.end_object(keys, order, shape);
    }
    // Forwarded regardless of any stop, so the inner builder always gets to drop what it had
    // started.
    void discard_unfinished() noexcept override { inner_.discard_unfinished(); }
    int calls = 0;
    int calls_after_stop = 0;

private:
    // Counts every call. The first stop_at calls return true and every later call returns false.
    // calls_after_stop counts the refused calls, the stopping one included: with stop_at 0 the
    // very first call already makes it 1. So a value of 1 means nothing was called after the
    // refusal.
    bool next() {
        if (calls >= stop_at_) ++calls_after_stop;
        return ++calls <= stop_at_;
    }
    int stop_at_;
    json::ValueBuilder inner_;
};

TEST(BuilderStop, EveryStopEndsTheReadAsInterrupted) {
    // 1 << 30 is never reached, so this read covers the whole page and only counts how many calls
    // it takes.
    StoppingBuilder counting(1 << 30);
    morvex::UnifiedAssetsBuilt whole{{&counting}, {}};
    ASSERT_TRUE(json::read_into(kPage, json::Input::Text, whole).has_value());
    ASSERT_GT(counting.calls, 50);
    // Each stop_at places the refusal on a different call, from the first call to the last.
    for (int stop_at = 0; stop_at < counting.calls; ++stop_at) {
        StoppingBuilder stopping(stop_at);
        morvex::UnifiedAssetsBuilt page{{&stopping}, {}};
        auto read = json::read_into(kPage, json::Input::Text, page);
        ASSERT_FALSE(read.has_value()) << stop_at;
        // A stop is not a parse error: the read fails with kind Interrupted.
        EXPECT_EQ(read.error().kind(), morvex::ErrorKind::Interrupted) << stop_at;
        EXPECT_EQ(stopping.calls_after_stop, 1) << "called again after stop at " << stop_at;
    }
}

TEST(BuilderStop, AnEarlierReadErrorIsKept) {
    // The input is broken before the builder would stop: the error stands.
    StoppingBuilder stopping(1000);
    // The x sits at column 6, and the builder would only refuse call 1001. So the reader's own
    // error is the one kept, and stopped() stays false.
    json::Reader reader(R"([1,2,x])", json::Input::Text);
    EXPECT_FALSE(reader.build_value(stopping));
    EXPECT_FALSE(reader.stopped());
    EXPECT_EQ(reader.error().text(), "expected value at line 1 column 6");
}

}  // namespace
