/*
 * Runs a text query for the object's first organisation id and returns the matching device records
 * as a Python list. The argument is checked as str, then a runtime is created, then the text is
 * parsed, and only then is the organisation read; each step raises before the next one runs.
 * Paging turns records straight into Python objects through the builder, which shares one set of
 * value caches for the whole call.
 */
#include <cstdlib>

#include "binder.hpp"
#include "client_object.hpp"
#include "collector_pause.hpp"
#include "convert.hpp"
#include "execute.hpp"
#include "methods.hpp"
#include "object_builder.hpp"
#include "morvex/operations/query.hpp"
#include "operation_error.hpp"
#include "os_error.hpp"

namespace morvex::py {
namespace {

constexpr Parameter parameters[] = {{"query", true}};
constexpr Signature signature{"MorvexAPI.query_with_string()", parameters};

// MORVEX_QUERY_PAGE_LIMIT (a positive integer) overrides the page bound.
std::int64_t page_limit() {
    const char* text = std::getenv("MORVEX_QUERY_PAGE_LIMIT");
    if (text == nullptr || *text == '\0') return default_query_page_limit;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // For example, "50x" leaves end on 'x' and "-3" fails the positive check, so both give the
    // default; "200" gives 200.
    if (*end != '\0' || value <= 0) return default_query_page_limit;
    return value;
}

}  // namespace

PyObject* query_with_string(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        BoundArguments bound = bind_fastcall(signature, args, nargsf, kwnames);
        ClientObject* client = as_client(self);
        SharedAccess access(client->access);
        if (!PyUnicode_Check(bound[0])) to_text(bound[0], "query");  // raises the argument error
        std::string_view document = utf8_view(bound[0]);

        Result<Runtime> runtime = Runtime::create(&python_signal_raised, python_wait_hooks());
        if (!runtime) {
            log::error(log::target::api, "Runtime creation failed: {}", runtime.error().message());
            raise_os_error(runtime.error());
        }

        Result<Query> query = parse_query(document);
        if (!query) {
            log::error(log::target::api, "Error parsing query: {}", query.error().message());
            raise_library_error(query.error());
        }
        // A copy: on free-threaded builds other threads may append meanwhile.
        std::optional<std::string> org_id = client->state->org_ids.first();
        // This is checked after parsing, so a malformed query is reported even when no
        // organisation id has been added.
        if (!org_id) {
            raise_runtime_error("no organisation id to query: add one with add_org_id() or add_org_ids() first");
        }

        // Items become Python objects as their page is read; no page is kept.
        CollectorPause collector_pause;
        // The caches are declared before the item list and the builder, so both of those are
        // destroyed before the caches they use.
        ValueCaches caches;
        ListBuilder items;
        ObjectBuilder builder(caches, items);
        Result<void> run = cas_query_with_paging(*runtime, client->state->connection(), *org_id,
                                                 std::move(*query), AssetType::Device, builder, page_limit());
        if (!run) raise_operation_error("Error querying assets: ", run.error());
        return items.finish();
    });
}

}  // namespace morvex::py
