// MorvexAPI(profile_name): logging, configuration, profile, HTTP client.
#include <memory>

#include "binder.hpp"
#include "client_object.hpp"
#include "methods.hpp"
#include "morvex/config/config.hpp"
#include "morvex/log.hpp"
#include "quoting.hpp"

namespace morvex::py {
namespace {

// The only parameter is required; the "__new__()" name is what binding errors show.
constexpr Parameter parameters[] = {{"profile_name", true}};
constexpr Signature signature{"MorvexAPI.__new__()", parameters};

// A missing or unparsable file only logs a warning and falls back to the default configuration, so
// construction fails here only later, if the profile isn't found.
config::Config load_configuration(const std::filesystem::path& path) {
    if (!config::config_path_exists(path)) {
        log::warn(log::target::api, "Could not find a config file: {}", quote_path(path));
        return config::Config::default_config();
    }
    Result<config::Config> loaded = config::Config::from_file(path);
    if (!loaded) {
        log::warn(log::target::api, "Failed to parse the config file: {}", loaded.error().render());
        return config::Config::default_config();
    }
    return std::move(*loaded);
}

}  // namespace

PyObject* construct_client(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        BoundArguments bound = bind_tuple(signature, args, kwargs);
        std::string profile_name = to_text(bound[0], "profile_name");

        // Only the first construction in the process installs the facility;
        // later ones find it in place and go on exactly alike.
        log::install(log::settings_from_environment());

        // find_config_file returning no path is reported as a missing home directory.
        std::optional<std::filesystem::path> path = config::find_config_file();
        if (!path) raise_runtime_error("Could not find home directory");
        config::Config configuration = load_configuration(*path);

        Result<const config::Profile*> profile = configuration.get_profile(profile_name);
        if (!profile) {
            log::error(log::target::api, "Profile '{}' not found", profile_name);
            raise_library_error(profile.error());
        }

        Result<http::Client> client = http::Client::create();
        if (!client) raise_library_error(client.error());
        // The state stays in a unique_ptr, so any raise from here until the object exists frees
        // it.
        auto state = std::make_unique<ClientState>(std::move(*client), (*profile)->api_host, (*profile)->api_token);

        // If tp_alloc fails, the unique_ptr still owns the state and frees it while unwinding.
        // Ownership passes to the object only after allocation succeeds, and the marker is built
        // in place because tp_alloc runs no C++ constructors.
        PyObject* object = type->tp_alloc(type, 0);
        if (object == nullptr) throw PythonErrorSet{};
        as_client(object)->state = state.release();
        new (&as_client(object)->access) AccessMarker();
        return object;
    });
}

}  // namespace morvex::py
