#include "text_objects.hpp"

#include <cstdint>
#include <cstring>

#include "pyref.hpp"

namespace morvex::py {
namespace {

bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = 0;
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

// The code point that starts at `p`, which moves past it; -1 where the bytes
// up to `end` do not hold a well-formed sequence (none at or past `end` is read).
long decode_one(const unsigned char*& p, const unsigned char* end) noexcept {
    const unsigned lead = *p++;
    if (lead < 0x80) return static_cast<long>(lead);
    int follow = 0;
    unsigned long code = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        code = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
        code = lead & 0x1F;
    } else {
        return -1;
    }
    if (end - p < follow) return -1;
    for (int i = 0; i < follow; ++i) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        code = (code << 6) | (p[i] & 0x3F);
    }
    p += follow;
    return static_cast<long>(code);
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
    for (std::size_t i = 0; i < length; ++i) {
        if (p == end) return false;
        const long code = decode_one(p, end);
        if (code < 0 || static_cast<Py_UCS4>(code) != PyUnicode_READ(kind, data, static_cast<Py_ssize_t>(i))) return false;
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
