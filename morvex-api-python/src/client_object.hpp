// The Python object behind MorvexAPI and the C++ state it owns.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

#include "access_marker.hpp"
#include "org_id_list.hpp"
#include "morvex/http/http.hpp"

namespace morvex::py {

struct ClientState {
    http::Client client;
    std::string api_host;
    std::string api_token;
    OrgIdList org_ids;

    http::Connection connection() const noexcept { return {client, api_host, api_token}; }
};

struct ClientObject {
    PyObject_HEAD
    ClientState* state;  // owned; never null once construction returned
    AccessMarker access;
};

inline ClientObject* as_client(PyObject* self) noexcept { return reinterpret_cast<ClientObject*>(self); }

// The class, created once per process by the module's initialisation.
PyTypeObject* client_type();
PyTypeObject* create_client_type();

// A new list of str holding `texts`, in order.
PyObject* new_text_list(const std::vector<std::string>& texts);

}  // namespace morvex::py
