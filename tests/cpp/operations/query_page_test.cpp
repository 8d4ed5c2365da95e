// Pages read while they arrive, in any chunking, come to exactly what a read
// of the whole page comes to: the same calls to the builder (values, keys,
// member order, shape numbers), the same item count and pagination, the same
// error text and position.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../json/damaged_text.hpp"
#include "../golden/support.hpp"
#include "morvex/http/charset.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/query_page.hpp"

namespace {

namespace json = morvex::json;
using morvex::ArrivingPage;
using morvex::UnifiedAssetsBuilt;

// The content type every test uses unless it passes another.
constexpr std::string_view kJson = "application/json";

// Writes down every call; what an unfinished item was handed is forgotten
// when the builder is told to discard it. Stops at its `stop_at`-th call.
class Recorder final : public json::Builder {
public:
    // The default -1 never equals `calls_`, which counts up from 0, so such a recorder never
    // stops.
    explicit Recorder(int stop_at = -1) : stop_at_(stop_at) {}

    bool null() override { return add("null"); }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    // Numbers are tagged "#" and written through `to_json`, so events for differently held numbers
    // differ only where their written text does.
    bool number(const json::Number& value) override { return add("#" + json::to_json(json::Value(value))); }
    bool string(std::string_view text) override { return add("s:" + std::string(text)); }
    bool begin_array() override { return open("["); }
    bool end_array(std::size_t count) override { return close("]" + std::to_string(count)); }
    bool begin_object() override { return open("{"); }
    // Keys, then "|", then the order indices, then the shape: keys {"a","b"}, order {1,0} and
    // shape 3 give "}a,b,|1,0,#3".
    bool end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                    std::uint64_t shape) override {
        std::string event = "}";
        for (const std::string& key : keys) event += key + ",";
        event += "|";
        for (std::uint32_t i : order) event += std::to_string(i) + ",";
        return close(event + "#" + std::to_string(shape));
    }
    // Truncates back to the count saved when depth was last zero, dropping the events of the
    // partly built top-level value.
    void discard_unfinished() noexcept override {
        events.resize(finished_);
        depth_ = 0;
    }

    std::vector<std::string> events;

private:
    // On the `stop_at_`-th call (0-based) it returns false and records nothing, though that call
    // is still counted. Events pushed at depth 0 are marked finished.
    bool add(std::string event) {
        if (calls_++ == stop_at_) return false;
        events.push_back(std::move(event));
        if (depth_ == 0) finished_ = events.size();
        return true;
    }
    // Depth rises before recording, so an opening event never marks the events finished. If
    // recording fails, the comma expression undoes the increment and still yields false.
    bool open(std::string event) {
        ++depth_;
        return add(std::move(event)) || (--depth_, false);
    }
    // Depth drops before recording, so closing the outermost container brings it to 0 and marks
    // everything so far finished.
    bool close(std::string event) {
        --depth_;
        return add(std::move(event));
    }

    int stop_at_;
    int calls_ = 0;
    int depth_ = 0;
    std::size_t finished_ = 0;
};

// Everything compared between a whole read and an arriving read. The defaulted `==` compares every
// field.
struct Outcome {
    std::string error;  // empty when the page read
    std::vector<std::string> events;
    std::size_t items = 0;
    std::string pagination;

    bool operator==(const Outcome&) const = default;
};

// Lets gtest print a full outcome when an equality check fails.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << "error: " << outcome.error << "\nitems: " << outcome.items << " " << outcome.pagination << "\n";
    for (const std::string& event : outcome.events) out << "  " << event << "\n";
    return out;
}

// Takes the events out of the recorder. Pagination is written only when the read succeeded, so
// failed reads compare by error text, events and item count.
Outcome outcome_of(const morvex::Result<void>& read, Recorder& recorder, const UnifiedAssetsBuilt& page) {
    Outcome outcome{read ? "" : read.error().message(), std::move(recorder.events), page.items.count, ""};
    if (read) outcome.pagination = json::write(page.pagination);
    return outcome;
}

// Each page in turn, read whole with one builder (pages share its shapes).
Outcome read_whole(const std::vector<std::string>& bodies, std::string_view content_type = kJson, int stop_at = -1) {
    Recorder recorder(stop_at);
    UnifiedAssetsBuilt page{{&recorder}, {}};
    morvex::Result<void> read;
    for (const std::string& body : bodies) {
        page = UnifiedAssetsBuilt{{&recorder}, {}};
        const std::string text = morvex::http::decode_body_text(body, content_type);
        // Every page reads with the same recorder's shapes, so a later page can reuse shapes found
        // earlier.
        read = json::read_into(text, json::Input::Text, page, &recorder.shapes());
        if (!read) break;
    }
    return outcome_of(read, recorder, page);
}

// The same pages, each arriving in parts ending at the given offsets.
Outcome read_arriving(const std::vector<std::string>& bodies, const std::vector<std::vector<std::size_t>>& cuts,
                      std::string_view content_type = kJson, int stop_at = -1) {
    Recorder recorder(stop_at);
    UnifiedAssetsBuilt page{{&recorder}, {}};
    morvex::Result<void> read;
    for (std::size_t p = 0; p < bodies.size(); ++p) {
        page = UnifiedAssetsBuilt{{&recorder}, {}};
        // A new `ArrivingPage` for each page, tied to the one recorder and its shapes.
        ArrivingPage arriving(recorder, recorder.shapes());
        std::string body;
        // Cut offsets increase, and each one appends the bytes from the current size up to that
        // offset.
        for (std::size_t end : cuts[p]) {
            // A fresh buffer each time: the bytes move, as they may in a growing one.
            std::string longer;
            // Reserving before the copy gives a new allocation, so text handed to `arrived`
            // earlier may now sit at a different address.
            longer.reserve(end + 1);
            longer = body;
            longer.append(bodies[p], body.size(), end - body.size());
            body = std::move(longer);
            // A false from `arrived` stops feeding. The final read then gets its own copy of only
            // the prefix that arrived.
            if (!arriving.arrived(body, content_type)) break;
        }
        read = morvex::read_arrived_page(bodies[p].substr(0, body.size()), content_type, arriving, page,
                                         recorder.shapes());
        if (!read) break;
    }
    return outcome_of(read, recorder, page);
}

// Ends 1 to size; size 0 gives no cuts.
std::vector<std::size_t> every_byte(std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t end = 1; end <= size; ++end) cuts.push_back(end);
    return cuts;
}

// Each part is 1 to `largest` bytes, and the last end is clamped to `size`. For example, size 10
// and largest 3 could give 2, 5, 6, 9, 10.
std::vector<std::size_t> random_parts(std::size_t size, std::mt19937& random, std::size_t largest) {
    std::vector<std::size_t> cuts;
    for (std::size_t end = 0; end < size;) {
        end = std::min(size, end + 1 + random() % largest);
        cuts.push_back(end);
    }
    return cuts;
}

// Every chunking the tests use: two parts split at every offset, one byte
// at a time, and random part sizes.
std::vector<std::vector<std::size_t>> chunkings(std::size_t size, unsigned seed) {
    std::vector<std::vector<std::size_t>> all;
    for (std::size_t cut = 1; cut < size; ++cut) all.push_back({cut, size});
    all.push_back(every_byte(size));
    std::mt19937 random(seed);
    for (std::size_t largest : {3u, 17u, 64u}) all.push_back(random_parts(size, random, largest));
    if (size == 0) all.push_back({0});
    return all;
}

// Six items covering escapes, a surrogate pair, 2^64 (one past the u64 range), the i64 minimum,
// exponents, CR LF and tab whitespace, repeated keys within an item, an empty object, and the
// first item's keys in another order.
const std::string kItems =
    R"({"id":"a1","n":12,"f":-0.5e-3,"big":18446744073709551616,"ok":true,"no":false,"none":null,)"
    R"("text":"caf\u00e9 \"q\" \\ \/ \ud83d\ude00 é€😀","list":[1,[2,{"x":[]}],{}],"o":{"k":"v","l":[true]}},)"
    "\n  { \"id\" : \"a2\" , \"n\" : -7 , \"f\" : 1E+2 , \"big\" : -9223372036854775808 , \"ok\" : false ,"
    " \"no\" : true , \"none\" : null , \"text\" : \"\" , \"list\" : [ ] , \"o\" : { } } ,\r\n\t"
    R"({"n":3,"id":"a3","o":{"l":[],"k":"w"},"text":"\u0000\t\u001f"},)"
    R"({"id":"a4","n":1,"n":2,"id":"a5"},{},{"id":"a6","n":12,"f":-0.5e-3,"big":1,"ok":true,"no":false,"none":null,)"
    R"("text":"é","list":[],"o":{"k":"v","l":[]}})";
// The total of 6 matches the six items of `kItems`.
const std::string kPagination = R"("pagination":{"total":6,"page":0,"per_page":250})";

std::string page_of(const std::string& items) { return "{\"items\":[" + items + "]," + kPagination + "}"; }

struct PageCase {
    const char* name;
    std::string body;
};

// Names a failing case by its name instead of printing its whole body.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

// The cases cover good pages, member orders, every kind of damage inside and around items, and
// encodings. The explicit length 6 in the UTF-16 case keeps its NUL bytes.
std::vector<PageCase> page_cases() {
    const std::string good = page_of(kItems);
    const std::string deep = std::string(126, '[') + std::string(126, ']');
    return {
        {"varied_tokens", good},
        {"whitespace_around", " \n{ \"items\" : [ " + kItems + " ] , " + kPagination + " } \n"},
        {"no_items", page_of("")},
        {"pagination_first", "{" + kPagination + ",\"items\":[" + kItems + "]}"},
        {"other_member_first", "{\"extra\":{\"a\":[{}]},\"items\":[" + kItems + "]," + kPagination + "}"},
        {"items_twice", "{\"items\":[{\"a\":1}],\"items\":[{\"b\":2}]," + kPagination + "}"},
        {"missing_pagination", "{\"items\":[" + kItems + "]}"},
        {"unknown_member_after", "{\"items\":[{\"a\":1},{\"a\":2}],\"x\":[{\"y\":1}]," + kPagination + "}"},
        {"bad_literal_in_second_item", page_of(R"({"a":1},{"a":tru},{"a":3})")},
        {"bad_number_in_last_item", page_of(R"({"a":1},{"a":2},{"a":1.})")},
        {"missing_comma_between_items", page_of(R"({"a":1} {"a":2},{"a":3})")},
        {"trailing_comma", page_of(R"({"a":1},{"a":2},)")},
        {"scalar_item", page_of(R"({"a":1},5,{"a":3})")},
        {"array_item", page_of(R"({"a":1},[{"a":2}],{"a":3})")},
        {"string_item_with_brackets", page_of(R"({"a":1},"]}{[",{"a":3})")},
        {"brackets_in_strings", page_of(R"({"a":"}]"},{"b":"\"}]\\"},{"c":"\\\""})")},
        {"mismatched_brackets", page_of(R"({"a":[1}},{"a":2})")},
        {"control_byte_in_text", page_of("{\"a\":\"x\x01y\"},{\"a\":2}")},
        {"bad_escape", page_of(R"({"a":1},{"a":"\x"},{"a":3})")},
        {"too_deep_item", page_of("{\"a\":1},{\"d\":" + deep + "},{\"a\":3}")},
        {"deep_but_allowed", page_of("{\"a\":1},{\"d\":" + std::string(124, '[') + std::string(124, ']') + "}")},
        {"cut_in_second_item", "{\"items\":[{\"a\":1},{\"a\":\"x"},
        {"cut_after_items", "{\"items\":[{\"a\":1},{\"a\":2}"},
        {"trailing_characters", page_of(R"({"a":1})") + " x"},
        {"invalid_utf8_in_second_item", page_of("{\"a\":\"\xC3\"},{\"a\":\"\xFF\xFE\"},{\"a\":\"ok\"}")},
        {"invalid_utf8_at_end", page_of(R"({"a":1},{"a":2})") + "\xE2\x82"},
        {"invalid_utf8_in_key", page_of("{\"a\":1},{\"\xF0\x9F\x98\":2}")},
        {"utf8_byte_order_mark", "\xEF\xBB\xBF" + page_of(R"({"a":"é"},{"a":2})")},
        {"utf16_byte_order_mark", std::string("\xFF\xFE{\0\"\0", 6)},
        {"not_an_object", "[" + kItems + "]"},
        {"empty_body", ""},
    };
}

class ArrivingPages : public ::testing::TestWithParam<PageCase> {};

// Errors must also match, including their text and position.
TEST_P(ArrivingPages, AnyChunkingReadsAsTheWholePage) {
    const std::string& body = GetParam().body;
    const Outcome whole = read_whole({body});
    for (const std::vector<std::size_t>& cuts : chunkings(body.size(), 7)) {
        ASSERT_EQ(read_arriving({body}, {cuts}), whole) << "parts ending at " << ::testing::PrintToString(cuts);
    }
}

// The first page's shapes are kept, so the second page reads with them. In round 0 `1 + round *
// 20` is 1, so the second page arrives one byte at a time; in later rounds parts are up to 21, 41
// and 61 bytes.
TEST_P(ArrivingPages, SecondPageBuildsOnTheFirstPagesShapes) {
    const std::string first = page_of(kItems);
    const std::string& body = GetParam().body;
    const Outcome whole = read_whole({first, body});
    std::mt19937 random(11);
    for (int round = 0; round < 4; ++round) {
        const std::vector<std::vector<std::size_t>> cuts{random_parts(first.size(), random, 40),
                                                         random_parts(body.size(), random, 1 + round * 20)};
        ASSERT_EQ(read_arriving({first, body}, cuts), whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ArrivingPages, ::testing::ValuesIn(page_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where each item of a well-formed page ends, by the reader.
std::vector<std::size_t> item_ends(const std::string& body) {
    // Drives the reader by hand: the page object, its first key "items", then the array. After
    // each skipped element the reader's position is that item's end offset.
    json::Reader reader(body, json::Input::Text);
    bool first = true;
    std::string_view key;
    EXPECT_EQ(reader.open(true, true, {"a page"}), json::Reader::Opened::Object);
    EXPECT_EQ(reader.next_key(first), 1);
    EXPECT_TRUE(reader.read_key(key) && key == "items" && reader.read_colon());
    EXPECT_EQ(reader.open(true, false, {"items"}), json::Reader::Opened::Array);
    std::vector<std::size_t> ends;
    first = true;
    while (reader.next_element(first) == 1 && reader.skip_value()) ends.push_back(reader.position());
    return ends;
}

class ItemsOfWellFormedPages : public ::testing::TestWithParam<PageCase> {};

// For every prefix, the built ends must be exactly the item ends no greater than the prefix
// length. With ends {10, 25}, a cut at 24 expects one, and a cut at 25 expects both.
TEST_P(ItemsOfWellFormedPages, AreBuiltAsSoonAsTheyAreComplete) {
    // The point of it all: complete items are built while the rest is on its way.
    const std::string& body = GetParam().body;
    const std::vector<std::size_t> ends = item_ends(body);
    ASSERT_FALSE(ends.empty());
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        Recorder recorder;
        ArrivingPage arriving(recorder, recorder.shapes());
        ASSERT_TRUE(arriving.arrived(body.substr(0, cut), kJson));
        const std::span<const std::size_t> built = arriving.feeder().built_ends();
        const std::size_t complete =
            static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        ASSERT_EQ(std::vector<std::size_t>(built.begin(), built.end()),
                  std::vector<std::size_t>(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(complete)))
            << "after " << cut << " bytes";
    }
}

// Only well-formed pages, since `item_ends` needs to walk them. The third case ends an item with a
// string holding just a backslash.
INSTANTIATE_TEST_SUITE_P(Pages, ItemsOfWellFormedPages,
                         ::testing::Values(PageCase{"varied_tokens", page_of(kItems)},
                                           PageCase{"whitespace_around", " \n{ \"items\" : [ " + kItems + " ] }"},
                                           PageCase{"brackets_in_strings", page_of(R"({"a":"}]"},{"b":"\"}]\\"},)"
                                                                                   R"({"c":"\\\""},{"d":"\\"})")},
                                           PageCase{"deep", page_of("{\"d\":" + std::string(124, '[') +
                                                                    std::string(124, ']') + "},{}")}),
                         [](const auto& info) { return std::string(info.param.name); });

// A body in a single-byte charset must read the same in parts as whole, under both declared
// charsets.
TEST(ArrivingPage, TextOfAnotherCharsetIsReadWhole) {
    const std::string body = page_of("{\"a\":\"caf\xE9\"},{\"b\":\"\xE9\"}");  // windows-1252
    for (std::string_view type : {"application/json; charset=latin1", "application/json; charset=utf-8"}) {
        const Outcome whole = read_whole({body}, type);
        for (const std::vector<std::size_t>& cuts : chunkings(body.size(), 3)) {
            ASSERT_EQ(read_arriving({body}, {cuts}, type), whole) << type;
        }
    }
    Recorder recorder;
    ArrivingPage arriving(recorder, recorder.shapes());
    // Even after every byte has arrived as latin1, no item has been built early.
    ASSERT_TRUE(arriving.arrived(body, "application/json; charset=latin1"));
    EXPECT_TRUE(arriving.feeder().built_ends().empty());
}

// The stop points fall at various depths of the page. Only the error text is compared, since whole
// and arriving reads may have made different calls before stopping.
TEST(ArrivingPage, BuilderThatStopsEndsTheCallAsInterrupted) {
    const std::string body = page_of(kItems);
    const std::string interrupted = morvex::Error::interrupted().message();
    for (int stop_at : {0, 1, 5, 30, 60, 75}) {
        const Outcome whole = read_whole({body}, kJson, stop_at);
        ASSERT_EQ(whole.error, interrupted) << stop_at;
        for (const std::vector<std::size_t>& cuts : {every_byte(body.size()), std::vector<std::size_t>{body.size()}}) {
            const Outcome arriving = read_arriving({body}, {cuts}, kJson, stop_at);
            EXPECT_EQ(arriving.error, interrupted) << stop_at;
        }
    }
}

// A fixed seed with 1500 damaged copies of the good page. Each is split into random parts of up to
// 1 to 50 bytes.
TEST(ArrivingPage, DamagedPagesInRandomPartsReadAsWhole) {
    std::mt19937 random(2024);
    const std::string good = page_of(kItems);
    for (int round = 0; round < 1500; ++round) {
        const std::string body = test_support::damaged_copy(good, random);
        const Outcome whole = read_whole({body});
        const std::vector<std::size_t> cuts = random_parts(body.size(), random, 1 + random() % 50);
        ASSERT_EQ(read_arriving({body}, {cuts}), whole) << body;
    }
}

// Every golden page, one byte at a time and in random parts.
class GoldenPagesArriving : public ::testing::TestWithParam<golden::Case> {};

// A load failure is reported here through the empty `load_error` check rather than silently
// skipped.
TEST_P(GoldenPagesArriving, ReadAsWhole) {
    const golden::Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    const std::string body = golden::input_bytes(c);
    const Outcome whole = read_whole({body});
    // The golden outcome itself is checked by the golden tests; a mismatch here is ours.
    std::mt19937 random(5);
    for (const std::vector<std::size_t>& cuts : {every_byte(body.size()), random_parts(body.size(), random, 9),
                                                 random_parts(body.size(), random, 200)}) {
        ASSERT_EQ(read_arriving({body}, {cuts}), whole);
    }
}

// Cases that failed to load are kept so their test fails. Otherwise only "UnifiedAssets" records
// are pages.
std::vector<golden::Case> golden_pages() {
    std::vector<golden::Case> pages;
    for (golden::Case& c : golden::load("post_bodies.jsonl")) {
        if (!c.load_error.empty() || golden::text(c.data, "record") == "UnifiedAssets") pages.push_back(std::move(c));
    }
    return pages;
}

// Each test is named by its golden case.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenPagesArriving, ::testing::ValuesIn(golden_pages()), golden::case_name);

}  // namespace
