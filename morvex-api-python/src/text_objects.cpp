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

}  // namespace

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
