/*
 * Makes str objects from validated UTF-8, and compares a str with UTF-8 bytes without making one.
 * ASCII takes a fast path in both: new_str fills a one-byte str with memcpy, and the comparison is
 * a length check plus memcmp.
 */
#include "text_objects.hpp"

#include <cstdint>
#include <cstring>

#include "morvex/text/utf8_sequence.hpp"
#include "pyref.hpp"

namespace morvex::py {
namespace {

bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = 0;
    // Eight bytes at a time: any byte with its top bit set makes the word fail the 0x80 mask.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool str_equals_utf8(PyObject* str, std::string_view utf8) noexcept {
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    if (PyUnicode_IS_ASCII(str)) {
        return length == utf8.size() && std::memcmp(PyUnicode_1BYTE_DATA(str), utf8.data(), length) == 0;
    }
    // Each code point takes at least one byte.
    if (length > utf8.size()) return false;
    const int kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* const end = p + utf8.size();
    // One code point is decoded per character. A decode failure, a mismatch, running out of bytes
    // early, or bytes left over at the end all give false.
    for (std::size_t i = 0; i < length; ++i) {
        if (p == end) return false;
        char32_t code = 0;
        const std::size_t taken = text::utf8_decode(p, static_cast<std::size_t>(end - p), code);
        if (taken == 0 || code != PyUnicode_READ(kind, data, static_cast<Py_ssize_t>(i))) return false;
        p += taken;
    }
    return p == end;
}

PyObject* new_str(std::string_view text) {
    auto size = static_cast<Py_ssize_t>(text.size());
    if (is_ascii(text)) {
        PyObject* str = require(PyUnicode_New(size, 127));
        std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), text.size());
        return str;
    }
    // The reader only ever yields valid UTF-8.
    return require(PyUnicode_DecodeUTF8(text.data(), size, "strict"));
}

}  // namespace morvex::py
