# ada, the WHATWG URL parser, compiled into the library from the single-file
# source that PyPI's ada-url package ships. The version is the one pinned in
# pyproject.toml's build requirements, and the building Python says where its
# files lie; MORVEX_ADA_DIR points at another folder holding ada.h and ada.cpp.
set(MORVEX_ADA_DIR "" CACHE PATH "Folder holding ada.h and ada.cpp (default: the building Python's ada-url package)")

file(STRINGS "${CMAKE_SOURCE_DIR}/pyproject.toml" ada_requirement REGEX "\"ada-url==[^\"]+\"")
string(REGEX MATCH "ada-url==[^\"]+" ada_requirement "${ada_requirement}")
if(NOT ada_requirement)
  message(FATAL_ERROR "pyproject.toml pins no ada-url version in its build requirements")
endif()

if(MORVEX_ADA_DIR)
  set(ada_dir "${MORVEX_ADA_DIR}")
else()
  if(NOT Python_EXECUTABLE)
    find_package(Python 3.10 COMPONENTS Interpreter REQUIRED)
  endif()
  # find_spec and metadata only: the package itself (a cffi binding) is never imported.
  execute_process(
    COMMAND "${Python_EXECUTABLE}" -c
      "import importlib.metadata as m, importlib.util as u; s = u.find_spec('ada_url'); print(s.submodule_search_locations[0] if s else ''); print(m.version('ada-url') if s else '')"
    OUTPUT_VARIABLE ada_found
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE ada_status)
  string(REPLACE "\n" ";" ada_found "${ada_found}")
  list(LENGTH ada_found ada_found_count)
  if(NOT ada_status EQUAL 0 OR NOT ada_found_count EQUAL 2)
    message(FATAL_ERROR "${Python_EXECUTABLE} has no ada-url package: pip install \"${ada_requirement}\" "
                        "(or set MORVEX_ADA_DIR to a folder holding ada.h and ada.cpp)")
  endif()
  list(GET ada_found 0 ada_dir)
  list(GET ada_found 1 ada_installed)
  if(NOT ada_requirement STREQUAL "ada-url==${ada_installed}")
    message(FATAL_ERROR "${Python_EXECUTABLE} has ada-url ${ada_installed}, the build needs ${ada_requirement}")
  endif()
endif()

if(NOT EXISTS "${ada_dir}/ada.h" OR NOT EXISTS "${ada_dir}/ada.cpp")
  message(FATAL_ERROR "no ada.h and ada.cpp in ${ada_dir}")
endif()
file(STRINGS "${ada_dir}/ada.h" ada_version REGEX "^#define ADA_VERSION \"")
string(REGEX MATCH "[0-9][^\"]*" ada_version "${ada_version}")
message(STATUS "ada ${ada_version} from ${ada_dir}")

# Copied into the build tree, so that the compile lines are the same whichever
# venv provided the files: building from another one then recompiles nothing.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/ada")
file(COPY_FILE "${ada_dir}/ada.h" "${CMAKE_BINARY_DIR}/ada/ada.h" ONLY_IF_DIFFERENT)
file(COPY_FILE "${ada_dir}/ada.cpp" "${CMAKE_BINARY_DIR}/ada/ada.cpp" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ada_dir}/ada.h" "${ada_dir}/ada.cpp")
set(MORVEX_ADA_INCLUDE_DIR "${CMAKE_BINARY_DIR}/ada")
set(MORVEX_ADA_SOURCE "${CMAKE_BINARY_DIR}/ada/ada.cpp")
