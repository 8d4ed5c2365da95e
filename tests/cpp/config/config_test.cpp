/*
 * Tests the configuration module. It covers finding the file in the working directory, HOME or the
 * password entry, and checking whether a path exists. It covers reading a file that hits OS or
 * UTF-8 failures, parsing TOML documents into profiles, and the exact wording and position of each
 * rejection. It checks that no error text carries any piece of a secret value from the document,
 * and that profiles are selected by exact name, with a log line written on a miss. Helpers give
 * each test a scratch directory, temporary environment variables and working directory, and a
 * forked child for steps that change process-wide state.
 */
#include "morvex/config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "morvex/log.hpp"

namespace fs = std::filesystem;
using morvex::config::Config;
using morvex::config::Profile;
using morvex::Result;

namespace {

// ---------------------------------------------------------------- helpers

class ScratchDir {
public:
    // Creates a fresh, uniquely named directory under the system temp directory; mkdtemp rewrites
    // the trailing XXXXXX in place, which is why the pattern is a mutable string passed through
    // data().
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "morvex-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        // Searchable by everyone, so an unprivileged child meets only the
        // modes of the entries inside.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
    }
    // Errors are ignored so the destructor never throws, even after a test has already removed the
    // directory itself.
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying is deleted because two copies would both try to remove the same directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class ScopedEnv {
public:
    // The previous value is saved before anything changes, and a null value unsets the variable
    // instead of setting it to the empty string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    // Puts back the exact earlier state, which includes unsetting a variable that did not exist
    // before.
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1); else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    // nullopt records that the variable was unset, which is a different state from being set to
    // "".
    std::optional<std::string> old_;
};

class ScopedChdir {
public:
    // old_ is set before the body changes directory, so the destructor knows where to return.
    explicit ScopedChdir(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    // Errors are ignored so that restoring the directory can never throw from a destructor.
    ~ScopedChdir() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    fs::path old_;
};

// Binary mode writes the bytes unchanged, including the invalid UTF-8 and control bytes that the
// cases below depend on.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string describe(const std::optional<fs::path>& path) { return path ? path->string() : "<none>"; }

std::string read_all(int fd) {
    std::string output;
    char buffer[512];
    // Reads until end of file (0) or an error (-1); the caller must first close every write end it
    // holds, or this loop never ends.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
    return output;
}

// Runs `work` in a forked child and returns what it produced, so that
// process-wide changes (user id, the installed log facility, standard
// output) never reach the other tests. With `uid`, the child first becomes
// that user, for whom file modes apply (they do not for root). nullopt when
// the child could not be run as asked.
std::optional<std::string> run_in_child(const std::function<std::string()>& work, std::optional<uid_t> uid = {}) {
    int pipe_fds[2];
    // A failed pipe or fork reports nullopt, just as a failed child does.
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Groups are cleared first, then the group id is set, and the user id is set last, because
        // a process that has given up root can no longer change the other two; any failure exits
        // with status 3.
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(3);
        std::string result;
        try {
            // The child leaves only through _exit, so no destructors or test-runner state copied
            // from the parent run in it.
            result = work();
        } catch (...) {
            ::_exit(5);  // never unwind into the parent's test runner
        }
        // A write may take only part of the text, so the loop resumes with whatever is left.
        for (std::string_view rest = result; !rest.empty();) {
            ssize_t put = ::write(pipe_fds[1], rest.data(), rest.size());
            if (put <= 0) ::_exit(4);
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent closed its copy of the write end just before, so the read ends when the child
    // exits; it reads everything before waitpid, so a child with more output than the pipe holds
    // is not left blocked.
    std::string output = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal, or any non-zero status (3 for the user switch, 4 for a failed write, 5
    // for an exception), is reported as nullopt.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// Only inside run_in_child: installs the log facility, runs `work` and
// returns what it wrote to standard output.
std::string standard_output_of(const std::function<void()>& work) {
    // Standard output is pointed at the pipe and the pipe's own write end is closed, so the only
    // write end left is standard output.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "<no pipe>";
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
    // The logger is installed after standard output is redirected, and the tests below expect its
    // lines in the captured text.
    morvex::log::install({morvex::log::Level::Info, false});
    work();
    ::close(STDOUT_FILENO);
    // Closing standard output removed the last write end in this process, so this read ends at end
    // of file.
    std::string output = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    return output;
}

// Removes colour escape sequences such as ESC "[31m", so the expected log line can be compared as
// plain text.
std::string strip_ansi(std::string text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""); }

// True when any run of four characters of `secret` shows up in `text`.
bool leaks(std::string_view text, std::string_view secret) {
    // Slides a four-character window along the secret: a 10-character secret gives seven windows
    // (i from 0 to 6), and one match in text is enough. A secret shorter than four characters can
    // never leak.
    for (std::size_t i = 0; i + 4 <= secret.size(); ++i) {
        if (text.find(secret.substr(i, 4)) != std::string_view::npos) return true;
    }
    return false;
}

// Failing cases print by name rather than as raw bytes.
template <class Case>
concept NamedCase = requires(const Case& c) { c.name; };
// gtest prints parameters through a PrintTo overload found by argument-dependent lookup, and the
// concept restricts this overload to case structs that have a name field.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ---------------------------------------------------------------- locating the file

enum class CwdEntry { Nothing, File, Directory, DanglingLink, LinkToFile };
enum class HomeSetting { Directory, Empty, Unset };
enum class Expect { WorkingDirectory, Home, PasswordHome };

// One row of the search table: what sits at config.toml in the working directory, how HOME is set,
// and which candidate the search must return.
struct LocateCase {
    const char* name;
    CwdEntry cwd_entry;
    HomeSetting home;
    Expect expect;
};

class FindConfigFile : public ::testing::TestWithParam<LocateCase> {};

// The home directory in the password database for the real user id, or an empty path when that
// user has no entry.
fs::path password_home() {
    passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

TEST_P(FindConfigFile, ChoosesTheExpectedCandidate) {
    const LocateCase& c = GetParam();
    // Two separate scratch directories serve as the working directory and as HOME, so a result
    // that points into the wrong one is easy to spot.
    ScratchDir cwd, home;
    // Where the working directory should win, a valid per-user file must not
    // draw the search away; elsewhere the per-user path is returned although
    // nothing exists there.
    if (c.expect == Expect::WorkingDirectory) {
        fs::create_directories(home.path() / ".morvex");
        write_file(home.path() / ".morvex" / "config.toml", "profiles = {}\n");
    }
    const fs::path candidate = cwd.path() / "config.toml";
    switch (c.cwd_entry) {
        case CwdEntry::Nothing: break;
        case CwdEntry::File: write_file(candidate, ""); break;
        case CwdEntry::Directory: fs::create_directory(candidate); break;
        // The link points at a name that is never created, so following it fails.
        case CwdEntry::DanglingLink: fs::create_symlink(cwd.path() / "missing", candidate); break;
        case CwdEntry::LinkToFile:
            write_file(cwd.path() / "real.toml", "");
            fs::create_symlink(cwd.path() / "real.toml", candidate);
            break;
    }
    std::string home_text = home.path().string();
    // Directory points HOME at the scratch directory, Empty sets it to "", and Unset passes
    // nullptr so the variable is removed.
    ScopedEnv home_env("HOME", c.home == HomeSetting::Directory ? home_text.c_str()
                               : c.home == HomeSetting::Empty  ? ""
                                                               : nullptr);
    // The directory changes only after every file has been made by absolute path; because of
    // declaration order, it is restored before either scratch directory is removed.
    ScopedChdir in(cwd.path());

    fs::path expected;
    switch (c.expect) {
        case Expect::WorkingDirectory: expected = candidate; break;
        case Expect::Home: expected = home.path() / ".morvex" / "config.toml"; break;
        case Expect::PasswordHome:
            // An ASSERT here returns from the test at once, so expected is never compared while
            // still empty.
            ASSERT_FALSE(password_home().empty()) << "this user has no password entry";
            expected = password_home() / ".morvex" / "config.toml";
            break;
    }
    EXPECT_EQ(describe(morvex::config::find_config_file()), expected.string());
}

// Under these cases, a directory and a link to a file both count as present in the working
// directory, while a dangling link counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Candidates, FindConfigFile,
    ::testing::Values(
        LocateCase{"working_directory_file_wins", CwdEntry::File, HomeSetting::Directory, Expect::WorkingDirectory},
        LocateCase{"directory_named_config_toml", CwdEntry::Directory, HomeSetting::Directory, Expect::WorkingDirectory},
        LocateCase{"link_to_file", CwdEntry::LinkToFile, HomeSetting::Directory, Expect::WorkingDirectory},
        LocateCase{"dangling_link_is_absent", CwdEntry::DanglingLink, HomeSetting::Directory, Expect::Home},
        LocateCase{"nothing_falls_to_home", CwdEntry::Nothing, HomeSetting::Directory, Expect::Home},
        LocateCase{"empty_home_uses_password_entry", CwdEntry::Nothing, HomeSetting::Empty, Expect::PasswordHome},
        LocateCase{"unset_home_uses_password_entry", CwdEntry::Nothing, HomeSetting::Unset, Expect::PasswordHome}),
    [](const auto& info) { return std::string(info.param.name); });

// When the working directory no longer exists, the search must not fail; it falls back to HOME.
TEST(FindConfigFileEdges, RemovedWorkingDirectoryFallsToHome) {
    ScopedEnv home_env("HOME", "/some/home/");
    auto gone = std::make_unique<ScratchDir>();
    ScopedChdir in(gone->path());
    // Destroying the ScratchDir removes the directory while the process is still inside it.
    gone.reset();  // the process now sits in a deleted directory
    // HOME ends in a slash, yet the expected path has only one separator before ".morvex".
    EXPECT_EQ(describe(morvex::config::find_config_file()), "/some/home/.morvex/config.toml");
}

TEST(FindConfigFileEdges, NoPathWithoutConfigInCwdAndWithoutAnyHome) {
    // Only root can switch the child to an arbitrary user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
    uid_t stranger = 4000321;
    // The chosen uid must have no password entry, so the last fallback has no home to offer;
    // otherwise the test is skipped.
    if (::getpwuid(stranger) != nullptr) GTEST_SKIP() << "uid " << stranger << " has a password entry here";
    ScratchDir cwd;
    // HOME is unset and the directory is changed in the parent, and the forked child inherits
    // both.
    ScopedEnv home_env("HOME", nullptr);
    ScopedChdir in(cwd.path());
    std::optional<std::string> result =
        run_in_child([] { return describe(morvex::config::find_config_file()); }, stranger);
    ASSERT_TRUE(result.has_value()) << "could not switch user";
    // With nothing in the working directory, no HOME and no password entry, the search returns
    // nullopt.
    EXPECT_EQ(*result, "<none>");
}

struct ExistsCase {
    const char* name;
    // Builds an entry inside the scratch directory and returns the path to ask about.
    std::function<fs::path(const fs::path&)> make;
    bool exists;
};

class ConfigPathExists : public ::testing::TestWithParam<ExistsCase> {};

// A link loop and a path below a regular file both make the check fail; these cases show that such
// a failure counts as absence, and that links are followed to their target.
TEST_P(ConfigPathExists, FollowsLinksAndTreatsFailureAsAbsence) {
    ScratchDir dir;
    EXPECT_EQ(morvex::config::config_path_exists(GetParam().make(dir.path())), GetParam().exists);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ConfigPathExists,
    ::testing::Values(
        ExistsCase{"file", [](const fs::path& d) { write_file(d / "f", "x"); return d / "f"; }, true},
        ExistsCase{"directory", [](const fs::path& d) { return d; }, true},
        ExistsCase{"missing", [](const fs::path& d) { return d / "nope"; }, false},
        ExistsCase{"below_a_file", [](const fs::path& d) { write_file(d / "f", "x"); return d / "f" / "g"; }, false},
        ExistsCase{"dangling_link", [](const fs::path& d) { fs::create_symlink(d / "nope", d / "l"); return d / "l"; }, false},
        ExistsCase{"link_loop", [](const fs::path& d) { fs::create_symlink(d / "l", d / "l"); return d / "l"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- reading the file

struct ReadFailureCase {
    const char* name;
    std::function<fs::path(const fs::path&)> make;
    // The exact message expected from from_file.
    std::string error;
};

class FromFileFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(FromFileFailure, ReportsTheUnderlyingFailure) {
    ScratchDir dir;
    // Each case's make returns a path that reading will fail on.
    auto loaded = Config::from_file(GetParam().make(dir.path()));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), GetParam().error);
    // Each failure is a single message with no chained causes.
    EXPECT_TRUE(loaded.error().causes().empty());
}

// Writes the bytes as config.toml inside dir and returns that path.
fs::path file_with(const fs::path& dir, std::string_view bytes) {
    write_file(dir / "config.toml", bytes);
    return dir / "config.toml";
}

// Every kind of malformed UTF-8 gets this same message.
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// The cases cover a directory, a missing file, a device with no end and several malformed UTF-8
// sequences; reading the endless device must stop with the "File too large" message instead of
// running forever.
INSTANTIATE_TEST_SUITE_P(
    Files, FromFileFailure,
    ::testing::Values(
        ReadFailureCase{"directory", [](const fs::path& d) { fs::create_directory(d / "config.toml"); return d / "config.toml"; },
                        "Is a directory (os error 21)"},
        ReadFailureCase{"missing", [](const fs::path& d) { return d / "config.toml"; }, "No such file or directory (os error 2)"},
        ReadFailureCase{"endless_device", [](const fs::path&) { return fs::path("/dev/zero"); }, "File too large (os error 27)"},
        ReadFailureCase{"invalid_byte", [](const fs::path& d) { return file_with(d, "profiles = {}\n# \xff\n"); }, kNotUtf8},
        ReadFailureCase{"overlong", [](const fs::path& d) { return file_with(d, "x = \"\xc0\xaf\""); }, kNotUtf8},
        ReadFailureCase{"surrogate", [](const fs::path& d) { return file_with(d, "x = \"\xed\xa0\x80\""); }, kNotUtf8},
        ReadFailureCase{"above_max", [](const fs::path& d) { return file_with(d, "x = \"\xf4\x90\x80\x80\""); }, kNotUtf8},
        ReadFailureCase{"truncated_at_end", [](const fs::path& d) { return file_with(d, "profiles = {}\n\xe2\x82"); }, kNotUtf8},
        // The UTF-8 check comes before parsing: a token next to the bad byte never reaches a syntax error.
        ReadFailureCase{"bad_byte_in_token", [](const fs::path& d) { return file_with(d, "[profiles.p]\napi_token = \"Zq9X\x80vK7w\"\n"); },
                        kNotUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromFile, UnreadableFileIsPermissionDenied) {
    ScratchDir dir;
    fs::path path = file_with(dir.path(), "[profiles.p]\napi_token = \"t\"\napi_host = \"h\"\n");
    // With mode none, only a process that ignores file modes can read the file.
    fs::permissions(path, fs::perms::none);
    auto attempt = [&] {
        auto loaded = Config::from_file(path);
        return loaded ? std::string("loaded") : loaded.error().message();
    };
    // Root ignores file modes, so under root the attempt runs in a child that has switched to a
    // non-root uid; otherwise it runs directly in this process.
    std::optional<std::string> result = ::geteuid() == 0 ? run_in_child(attempt, 65534) : attempt();
    // nullopt means the child could not switch users or did not finish, so the test is skipped
    // rather than failed.
    if (!result) GTEST_SKIP() << "could not drop root to make the mode count";
    EXPECT_EQ(*result, "Permission denied (os error 13)");
}

TEST(FromFile, LoadsNonAsciiValuesAndLeavesThemAsWritten) {
    ScratchDir dir;
    // The profile name, the token and the TOML quoting all hold non-ASCII text.
    fs::path path = file_with(dir.path(), "[profiles.\"ü\"]\napi_token = \"ключ✓🙂\"\napi_host = \"https://example.test/\"\n");
    auto loaded = Config::from_file(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    auto profile = loaded->get_profile("ü");
    ASSERT_TRUE(profile.has_value());
    // The values must come back byte for byte as written in UTF-8.
    EXPECT_EQ((*profile)->api_token, "ключ✓🙂");
    EXPECT_EQ((*profile)->api_host, "https://example.test/");
}

// ---------------------------------------------------------------- accepted documents

struct LoadCase {
    const char* name;
    std::string document;
    std::string profile;
    // The expected token and host, in the order Profile's aggregate initialiser takes them.
    Profile expected;
};

class ParseAccepts : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ParseAccepts, YieldsTheProfile) {
    const LoadCase& c = GetParam();
    // parse takes the document text directly, with no file involved.
    auto config = Config::parse(c.document);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    auto profile = config->get_profile(c.profile);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ((*profile)->api_token, c.expected.api_token);
    EXPECT_EQ((*profile)->api_host, c.expected.api_host);
}

// Sections, inline tables, dotted keys and all four TOML string kinds give the same profile, and
// unknown keys of any type are ignored. A profile may also be an array whose first two elements
// are the token and host, with later elements ignored. Names are matched case-sensitively, so
// "prod" picks the lower-case profile.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseAccepts,
    ::testing::Values(
        LoadCase{"sections", "[profiles.prod]\napi_token = \"t\"\napi_host = \"https://h\"\n", "prod", {"t", "https://h"}},
        LoadCase{"inline_table", "profiles = { prod = { api_token = \"t\", api_host = \"h\" } }", "prod", {"t", "h"}},
        LoadCase{"dotted_keys", "profiles.prod.api_host = \"h\"\nprofiles.prod.api_token = \"t\"\n", "prod", {"t", "h"}},
        LoadCase{"string_forms", "[profiles.p]\napi_token = 'C:\\raw'\napi_host = \"\"\"\nline1\nline2\"\"\"\n", "p",
                 {"C:\\raw", "line1\nline2"}},
        LoadCase{"literal_multiline", "[profiles.p]\napi_token = '''a\\b'''\napi_host = \"esc\\u00e9\\t\"\n", "p",
                 {"a\\b", "esc\u00e9\t"}},
        LoadCase{"empty_values_and_trailing_slash", "[profiles.p]\napi_token = \"\"\napi_host = \"https://h/\"\n", "p",
                 {"", "https://h/"}},
        LoadCase{"extra_keys_of_any_type_ignored",
                 "version = 3\n[other]\nx = [1, {a = 2}]\n[profiles.p]\napi_token = \"t\"\napi_host = \"h\"\n"
                 "timeout = 1.5\nwhen = 2024-01-01T00:00:00Z\nnested = { deep = [true] }\n",
                 "p", {"t", "h"}},
        LoadCase{"array_of_two", "[profiles]\np = [\"t\", \"h\"]\n", "p", {"t", "h"}},
        LoadCase{"array_of_three_ignores_the_rest", "[profiles]\np = [\"t\", \"h\", 7, {x = 1}]\n", "p", {"t", "h"}},
        LoadCase{"quoted_name_with_dot", "[profiles.\"eu.prod\"]\napi_token = \"t\"\napi_host = \"h\"\n", "eu.prod", {"t", "h"}},
        LoadCase{"names_differ_by_case",
                 "[profiles.Prod]\napi_token = \"upper\"\napi_host = \"h\"\n[profiles.prod]\napi_token = \"lower\"\napi_host = \"h\"\n",
                 "prod", {"lower", "h"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rejected documents

struct RejectCase {
    const char* name;
    std::string document;
    std::string error;
};

class ParseRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ParseRejects, WithTheMismatchAndWhereItIs) {
    auto config = Config::parse(GetParam().document);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), GetParam().error);
    // A rejection is one message holding both the mismatch and its line and column, with no
    // chained causes.
    EXPECT_TRUE(config.error().causes().empty());
}

// The cases fix the wording and location of each rejection. A missing profiles table is reported
// at 1:1, and a wrong type is reported before a missing field. The first problem in file order
// wins, even when a later profile's name sorts first. An array profile needs at least two
// elements, and a name that needs quotes appears quoted in the key path. Duplicate keys and tables
// fail in the TOML reader itself.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, ParseRejects,
    ::testing::Values(
        RejectCase{"empty_file", "", "missing field `profiles` at line 1 column 1"},
        RejectCase{"no_profiles", "[profile.p]\napi_token = \"t\"\napi_host = \"h\"\n", "missing field `profiles` at line 1 column 1"},
        RejectCase{"profiles_string", "profiles = \"x\"", "invalid type: string, expected a map for key `profiles` at line 1 column 12"},
        RejectCase{"profiles_array_of_tables", "[[profiles]]\napi_token = \"t\"\napi_host = \"h\"\n",
                   "invalid type: array, expected a map for key `profiles` at line 1 column 1"},
        RejectCase{"profile_integer", "[profiles]\np = 5\n", "invalid type: integer, expected struct Profile for key `profiles.p` at line 2 column 5"},
        RejectCase{"profile_datetime", "[profiles]\np = 1979-05-27\n",
                   "invalid type: datetime, expected struct Profile for key `profiles.p` at line 2 column 5"},
        RejectCase{"both_missing_reports_token", "[profiles.p]\nother = 1\n", "missing field `api_token` for key `profiles.p` at line 1 column 1"},
        RejectCase{"host_missing", "profiles = { p = { api_token = \"t\" } }",
                   "missing field `api_host` for key `profiles.p` at line 1 column 18"},
        RejectCase{"host_integer", "[profiles.prod]\napi_token = \"t\"\napi_host = 12\n",
                   "invalid type: integer, expected a string for key `profiles.prod.api_host` at line 3 column 12"},
        RejectCase{"token_table", "[profiles.p]\napi_host = \"h\"\n[profiles.p.api_token]\nx = 1\n",
                   "invalid type: table, expected a string for key `profiles.p.api_token` at line 3 column 1"},
        RejectCase{"wrong_type_beats_missing_field", "[profiles.p]\napi_host = false\n",
                   "invalid type: boolean, expected a string for key `profiles.p.api_host` at line 2 column 12"},
        RejectCase{"first_problem_in_file_order", "[profiles.p]\napi_host = 1.5\napi_token = [1]\n",
                   "invalid type: float, expected a string for key `profiles.p.api_host` at line 2 column 12"},
        RejectCase{"first_profile_in_file_order", "[profiles.zeta]\napi_token = 1\n[profiles.alpha]\napi_token = 2\n",
                   "invalid type: integer, expected a string for key `profiles.zeta.api_token` at line 2 column 13"},
        RejectCase{"array_of_one", "profiles = { prod = [\"t\"] }",
                   "invalid length 1, expected struct Profile with 2 elements for key `profiles.prod` at line 1 column 21"},
        RejectCase{"empty_array", "profiles = { prod = [] }",
                   "invalid length 0, expected struct Profile with 2 elements for key `profiles.prod` at line 1 column 21"},
        RejectCase{"array_element_wrong_type", "profiles = { prod = [\"t\", 2] }",
                   "invalid type: integer, expected a string for key `profiles.prod[1]` at line 1 column 27"},
        RejectCase{"name_needing_quotes_in_path", "[profiles.\"a.b\\n\"]\napi_token = \"t\"\n",
                   "missing field `api_host` for key `profiles.\"a.b\\n\"` at line 1 column 1"},
        RejectCase{"duplicate_key", "[profiles.p]\napi_token = \"t\"\napi_token = \"u\"\napi_host = \"h\"\n",
                   "Error while parsing key-value pair: cannot redefine existing string at line 3 column 13"},
        RejectCase{"duplicate_table", "[profiles.p]\n[profiles.p]\n",
                   "Error while parsing table header: cannot redefine existing table at line 2 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- no error text repeats the file

struct SecretCase {
    const char* name;
    std::string document;
    std::string secret;
    std::string error;
};

class ErrorsNeverEchoTheFile : public ::testing::TestWithParam<SecretCase> {};

TEST_P(ErrorsNeverEchoTheFile, NorAnyPieceOfTheSecret) {
    const SecretCase& c = GetParam();
    // This guard makes sure the secret really appears in the document, so a pass means something.
    ASSERT_NE(c.document.find(c.secret), std::string::npos);
    auto config = Config::parse(c.document);
    ASSERT_FALSE(config.has_value());
    // The whole rendered error must contain no four-character piece of the secret, and the message
    // must also match exactly.
    EXPECT_FALSE(leaks(config.error().render(), c.secret)) << config.error().render();
    EXPECT_EQ(config.error().message(), c.error);
}

// Ten characters, which gives leaks seven windows to look for.
const std::string kSecret = "Zq9XvK7wQj";
const std::string kHeader = "[profiles.prod]\n";

// Each case puts the secret where the TOML reader's message might quote it: inside a bad string,
// as a bare value, key or table name, after a value, or as a number or date. The expected messages
// give only a kind of error and a line and column. The last case's secret is forty 'k' characters
// followed by kSecret, so even a run of "kkkk" in the error counts as a leak.
INSTANTIATE_TEST_SUITE_P(
    Secrets, ErrorsNeverEchoTheFile,
    ::testing::Values(
        SecretCase{"unterminated_string", kHeader + "api_token = \"" + kSecret + "\n", kSecret,
                   "Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly "
                   "prohibited at line 2 column 24"},
        SecretCase{"unquoted_token", kHeader + "api_token = " + kSecret + "\n", kSecret,
                   "Error while parsing value: could not determine value type at line 2 column 13"},
        SecretCase{"garbage_after_token", kHeader + "api_token = \"t\"" + kSecret + "\n", kSecret,
                   "Error while parsing key-value pair: expected a comment or whitespace at line 2 column 16"},
        SecretCase{"token_as_a_bare_line", kHeader + kSecret + "\n", kSecret,
                   "Error while parsing key-value pair: expected '=' at line 2 column 11"},
        SecretCase{"token_as_repeated_key", kHeader + kSecret + " = 1\n" + kSecret + " = 2\n", kSecret,
                   "Error while parsing key-value pair: cannot redefine existing integer at line 3 column 14"},
        SecretCase{"token_as_repeated_table", "[profiles." + kSecret + "]\n[profiles." + kSecret + "]\n", kSecret,
                   "Error while parsing table header: cannot redefine existing table at line 2 column 1"},
        SecretCase{"token_in_inline_table_key", "x = { " + kSecret + " = 1, " + kSecret + " = 2 }\n", kSecret,
                   "Error while parsing key-value pair: cannot redefine existing integer at line 1 column 36"},
        SecretCase{"unknown_escape", kHeader + "api_token = \"Zq9X\\qvK7wQj\"\n", "vK7wQj",
                   "Error while parsing string: unknown escape sequence at line 2 column 19"},
        SecretCase{"control_character", kHeader + "api_token = \"Zq9X\x01vK7wQj\"\n", "vK7wQj",
                   "Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly "
                   "prohibited at line 2 column 18"},
        SecretCase{"numeric_token_too_large", kHeader + "api_token = 83619427053816942705\n", "83619427053816942705",
                   "Error while parsing decimal integer: integer is not representable in 64 bits at line 2 column 33"},
        SecretCase{"numeric_token_in_wrong_type", kHeader + "api_token = 8361942705\napi_host = \"h\"\n", "8361942705",
                   "invalid type: integer, expected a string for key `profiles.prod.api_token` at line 2 column 13"},
        SecretCase{"token_in_array", kHeader + "api_token = [\"" + kSecret + "\"]\napi_host = \"h\"\n", kSecret,
                   "invalid type: array, expected a string for key `profiles.prod.api_token` at line 2 column 13"},
        SecretCase{"token_as_profiles", "profiles = \"" + kSecret + "\"\n", kSecret,
                   "invalid type: string, expected a map for key `profiles` at line 1 column 12"},
        SecretCase{"token_as_profile", "[profiles]\nprod = \"" + kSecret + "\"\n", kSecret,
                   "invalid type: string, expected struct Profile for key `profiles.prod` at line 2 column 8"},
        SecretCase{"token_as_short_array", "[profiles]\nprod = [\"" + kSecret + "\"]\n", kSecret,
                   "invalid length 1, expected struct Profile with 2 elements for key `profiles.prod` at line 2 column 8"},
        SecretCase{"token_looks_like_boolean", kHeader + "api_token = true" + kSecret + "\n", kSecret,
                   "Error while parsing boolean: expected value-terminator at line 2 column 17"},
        SecretCase{"token_looks_like_date", kHeader + "api_token = 2024-13-01\n", "2024-13-01",
                   "Error while parsing date: expected month between 1 and 12 (inclusive) at line 2 column 20"},
        SecretCase{"token_in_array_syntax_error", "x = [1, 2 " + kSecret + "]\n", kSecret,
                   "Error while parsing array: expected comma or closing ']' at line 1 column 11"},
        SecretCase{"token_after_host_value", kHeader + "api_host = \"h\" " + kSecret + "\n", kSecret,
                   "Error while parsing key-value pair: expected a comment or whitespace at line 2 column 16"},
        // Long enough that the reader's own message is cut short.
        SecretCase{"long_token_as_repeated_key", std::string(600, 'k') + kSecret + " = 1\n" + std::string(600, 'k') + kSecret + " = 2\n",
                   std::string(40, 'k') + kSecret, "Error while parsing key-value pair: cannot redefine existing integer at line 2 column 614"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- selecting a profile

struct SelectCase {
    const char* name;
    std::optional<std::string> document;  // none: the built-in configuration
    std::string wanted;
    std::optional<Profile> found;         // none: not found
};

class GetProfile : public ::testing::TestWithParam<SelectCase> {};

TEST_P(GetProfile, FindsExactNamesAndLogsMisses) {
    const SelectCase& c = GetParam();
    // This runs in a child because standard_output_of redirects standard output and installs the
    // logger for the whole process.
    std::optional<std::string> outcome = run_in_child([&] {
        // With no document the built-in configuration is used, wrapped as a successful Result.
        Result<Config> config = c.document ? Config::parse(*c.document) : Result<Config>(Config::default_config());
        if (!config) return "parse failed: " + config.error().message();
        std::string result;
        std::string logged = standard_output_of([&] {
            auto profile = config->get_profile(c.wanted);
            // A hit becomes "found token|host"; a miss becomes "error " followed by the rendered
            // error.
            result = profile ? "found " + (*profile)->api_token + "|" + (*profile)->api_host : "error " + profile.error().render();
        });
        // The outcome is the result line, then a newline, then the logged text with colours
        // removed, so a hit must log nothing at all.
        return result + "\n" + strip_ansi(logged);
    });
    ASSERT_TRUE(outcome.has_value());
    if (c.found) {
        EXPECT_EQ(*outcome, "found " + c.found->api_token + "|" + c.found->api_host + "\n");
    } else {
        std::string message = fmt::format("Profile '{}' not found", c.wanted);
        // A miss must render as exactly the message and log one ERROR line with that same message
        // under the config target.
        EXPECT_EQ(*outcome, "error " + message + "\nERROR morvex_api_utils::config: " + message + "\n");
    }
}

// The file's only profile is spelled with a capital P.
const std::string kProd = "[profiles.Prod]\napi_token = \"t\"\napi_host = \"h\"\n";

// Names must match exactly: a different case, a trailing space, an empty name and "default" all
// miss against a file holding only "Prod". The built-in configuration offers only "default", with
// an empty token and the public API host.
INSTANTIATE_TEST_SUITE_P(
    Names, GetProfile,
    ::testing::Values(
        SelectCase{"exact_name", kProd, "Prod", Profile{"t", "h"}},
        SelectCase{"other_case", kProd, "prod", std::nullopt},
        SelectCase{"trailing_space", kProd, "Prod ", std::nullopt},
        SelectCase{"empty_name", kProd, "", std::nullopt},
        SelectCase{"file_has_no_default", kProd, "default", std::nullopt},
        SelectCase{"empty_profiles", "profiles = {}\n", "default", std::nullopt},
        SelectCase{"built_in_default", std::nullopt, "default", Profile{"", "https://api.morvex.com"}},
        SelectCase{"built_in_other_case", std::nullopt, "Default", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
