// Random damage to a JSON text: one to four bytes replaced, inserted or
// erased, picked among the bytes that matter to a reader.
#pragma once

#include <random>
#include <string>

namespace test_support {

inline std::string damaged_copy(const std::string& text, std::mt19937& random) {
    static constexpr char alphabet[] = "{}[],:\"\\ \n0123456789-+.eEtrufalsn\x00\x1f\x80\xC3\xFF";
    std::string damaged = text;
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
        const std::size_t at = random() % damaged.size();
        const char byte = alphabet[random() % (sizeof alphabet - 1)];
        switch (random() % 3) {
            case 0: damaged[at] = byte; break;
            case 1: damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
            default: damaged.erase(at, 1 + random() % 8); break;
        }
        if (damaged.empty()) damaged = "{";
    }
    return damaged;
}

}  // namespace test_support
