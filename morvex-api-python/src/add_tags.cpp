/*
 * Exposes add_tags as a fastcall method on the client. It binds the four arguments, takes a shared
 * hold on the client's access marker, and converts the arguments to C++ strings. It then runs the
 * library's tag operation on the async runtime and turns a failed result into a Python error with
 * an "Error adding tags: " prefix.
 */
#include "binder.hpp"
#include "client_object.hpp"
#include "execute.hpp"
#include "methods.hpp"
#include "morvex/operations/tag.hpp"
#include "operation_error.hpp"

namespace morvex::py {
namespace {

// tag_value is the only optional parameter, so a positional call takes three or four arguments;
// this order is also the order of the bound slots read below.
constexpr Parameter parameters[] = {
    {"org_id", true}, {"asset_ids", true}, {"tag_name", true}, {"tag_value", false}};
constexpr Signature signature{"MorvexAPI.add_tags()", parameters};

}  // namespace

PyObject* add_tags(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        BoundArguments bound = bind_fastcall(signature, args, nargsf, kwnames);
        ClientObject* client = as_client(self);
        // Held until the lambda returns, so Python code run while converting asset_ids (a user
        // sequence's iteration) cannot take the client exclusively; if the client is already held
        // exclusively, this raises RuntimeError.
        SharedAccess access(client->access);
        std::string org_id = to_text(bound[0], "org_id");
        std::vector<std::string> asset_ids = to_text_list(bound[1], "asset_ids");
        std::string tag_name = to_text(bound[2], "tag_name");
        std::optional<std::string> tag_value = to_optional_text(bound[3], "tag_value");
        if (asset_ids.empty()) Py_RETURN_NONE;  // nothing to send, nothing to log

        // The task lambda captures the connection and the converted strings by reference; they
        // stay alive until execute_async_task returns.
        http::Connection connection = client->state->connection();
        Result<void> result = execute_async_task([&](Runtime& runtime) {
            return morvex::add_tags(runtime, connection, org_id, asset_ids, tag_name, tag_value);
        });
        if (!result) raise_operation_error("Error adding tags: ", result.error());
        Py_RETURN_NONE;
    });
}

}  // namespace morvex::py
