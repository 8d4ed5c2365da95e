// The scan that finds where the items of a page end while the page arrives:
// against a byte-by-byte reference, over pages whose strings put escapes,
// quotes and brackets at every place around the scan's block boundaries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "morvex/json/item_ends.hpp"

namespace {

using morvex::json::ItemEnds;

// Just past the last item of the page's array (depth 2) that `prefix` holds whole.
std::size_t reference_last_end(std::string_view prefix) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t last = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = prefix[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 2) {
            last = i + 1;
        }
    }
    return last;
}

// A string full of what the scan must see through: runs of backslashes of
// every length, escaped quotes, brackets and UTF-8.
std::string tricky_string(std::mt19937& random) {
    static const char* const kPieces[] = {"\\\\", "\\\"", "\\\\\\\"", "\\\\\\\\", "{", "}", "[", "]", "]}",
                                          "a", "word ", "\xC3\xA9", "\\n", "\\u005c", "\\/", ",", ":"};
    std::string text = "\"";
    const int pieces = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < pieces; ++i) text += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
    return text + "\"";
}

std::string value(std::mt19937& random, int depth) {
    switch (std::uniform_int_distribution<int>(0, depth > 3 ? 2 : 4)(random)) {
        case 0: return tricky_string(random);
        case 1: return "12.5e3";
        case 2: return "null";
        case 3: {
            std::string array = "[";
            const int n = std::uniform_int_distribution<int>(0, 4)(random);
            for (int i = 0; i < n; ++i) array += (i ? "," : "") + value(random, depth + 1);
            return array + "]";
        }
        default: {
            std::string object = "{";
            const int n = std::uniform_int_distribution<int>(0, 4)(random);
            for (int i = 0; i < n; ++i) object += (i ? ", " : "") + tricky_string(random) + ":" + value(random, depth + 1);
            return object + "}";
        }
    }
}

std::string page(unsigned seed) {
    std::mt19937 random(seed);
    std::string text = "{\"items\": [";
    // A leading run shifts everything after it against the blocks.
    text.append(seed % 67, ' ');
    const int items = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < items; ++i) {
        text += (i ? "," : "");
        text += i % 3 == 0 ? "[" + value(random, 3) + "]" : "{\"k\":" + value(random, 3) + ",\"s\":" + tricky_string(random) + "}";
    }
    return text + "], \"pagination\": {\"total\": 1}}";
}

// Feeds `text` in pieces of the given sizes (the rest at the end), each
// time from a fresh copy, and checks the answer after every piece.
void expect_ends_in_pieces(const std::string& text, const std::vector<std::size_t>& sizes) {
    ItemEnds ends(2);
    std::size_t given = 0;
    for (std::size_t k = 0; given < text.size(); ++k) {
        given = k < sizes.size() ? std::min(text.size(), given + sizes[k]) : text.size();
        const std::string arrived = text.substr(0, given);
        ends.scan(arrived);
        ASSERT_EQ(ends.last_end(), reference_last_end(arrived)) << "after " << given << " of " << text;
    }
}

class ItemEndsOfPages : public ::testing::TestWithParam<unsigned> {};

TEST_P(ItemEndsOfPages, MatchTheReferenceInEveryChunking) {
    const std::string text = page(GetParam());
    expect_ends_in_pieces(text, {text.size()});
    expect_ends_in_pieces(text, std::vector<std::size_t>(text.size(), 1));
    for (std::size_t cut = 1; cut < text.size(); ++cut) expect_ends_in_pieces(text, {cut});
    std::mt19937 random(GetParam() * 7919u + 1);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::size_t> sizes;
        for (std::size_t total = 0; total < text.size();) {
            sizes.push_back(std::uniform_int_distribution<std::size_t>(1, 200)(random));
            total += sizes.back();
        }
        expect_ends_in_pieces(text, sizes);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ItemEndsOfPages, ::testing::Range(0u, 150u));

// Each escape and quote placed on every byte of a block and across its end.
TEST(ItemEnds, EscapesAndQuotesAtEveryOffset) {
    const std::string_view strings[] = {R"("\\")", R"("\"")", R"("\\\"]")", R"("a\\\\")", R"("]}")", R"("\\\\\"}")"};
    for (const std::string_view string : strings) {
        for (std::size_t offset = 0; offset < 140; ++offset) {
            const std::string text = "{\"items\":[{\"a\":" + std::string(offset, ' ') + std::string(string) +
                                     "},{\"b\":[" + std::string(string) + "]}],\"n\":1}";
            expect_ends_in_pieces(text, {text.size()});
            expect_ends_in_pieces(text, {64 - offset % 64});
            expect_ends_in_pieces(text, {offset + 1, 3});
        }
    }
}

}  // namespace
