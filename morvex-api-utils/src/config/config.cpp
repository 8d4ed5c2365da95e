/*
 * Loads the configuration: the file is read whole through a descriptor that closes itself, checked
 * to be strict UTF-8, then handed to Config::parse. A built-in default with a single profile is
 * also available. get_profile returns a pointer into the Config's own profile map, so the Config
 * must outlive that pointer.
 */
#include "morvex/config/config.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "morvex/log.hpp"

namespace morvex::config {
namespace {

constexpr std::string_view kDefaultProfileName = "default";
constexpr std::string_view kDefaultApiHost = "https://api.morvex.com";

// A configuration file is a few lines; the cap keeps a link to an endless
// device (/dev/zero) from eating all memory.
constexpr std::size_t kLargestConfigFile = std::size_t{16} << 20;

// Owns one descriptor and closes it on destruction. Copying is deleted so it is closed once, and a
// negative value from a failed open is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// The fstat size is only a hint for reserve; the cap is enforced while reading. A file that grows,
// or a non-regular file, still stops at 16 << 20 = 16777216 bytes with EFBIG. An empty file yields
// an empty string.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail(Error::from_errno(errno));

    std::string content;
    struct stat status {};
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        static_cast<std::size_t>(status.st_size) <= kLargestConfigFile) {
        content.reserve(static_cast<std::size_t>(status.st_size));
    }
    char chunk[8192];
    for (;;) {
        ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            // A read cut short by a signal is retried instead of failing.
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        if (got == 0) break;
        // Checked before appending, so content never exceeds the cap.
        if (content.size() + static_cast<std::size_t>(got) > kLargestConfigFile) {
            return fail(Error::from_errno(EFBIG));
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
    return content;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        // The narrowed second-byte ranges do the strict checks. E0 needs A0..BF, which excludes
        // overlong three-byte forms; ED needs 80..9F, which excludes surrogates. F0 needs 90..BF,
        // which excludes overlong four-byte forms; F4 needs 80..8F, which allows nothing past
        // U+10FFFF. For example, E0 80 80 fails because 80 is below A0.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Leads C0, C1, F5 to FF and stray continuation bytes 80 to BF all end up here.
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += length;
    }
    return true;
}

}  // namespace

Result<Config> Config::from_file(const std::filesystem::path& path) {
    Result<std::string> content = read_whole_file(path);
    if (!content) return fail(std::move(content.error()));
    // Validation comes first, so parse only ever sees valid UTF-8 from a file.
    if (!is_valid_utf8(*content)) return fail(Error("stream did not contain valid UTF-8"));
    return parse(*content);
}

Config Config::default_config() {
    Config config;
    // One profile under the default name, with an empty token and the default host.
    config.profiles_.emplace(std::string(kDefaultProfileName), Profile{"", std::string(kDefaultApiHost)});
    return config;
}

Result<const Profile*> Config::get_profile(std::string_view name) const {
    auto found = profiles_.find(name);
    if (found != profiles_.end()) return &found->second;
    // A miss is both logged and returned as an error carrying the same text.
    log::error(log::target::config, "Profile '{}' not found", name);
    return fail(Error(fmt::format("Profile '{}' not found", name)));
}

}  // namespace morvex::config
