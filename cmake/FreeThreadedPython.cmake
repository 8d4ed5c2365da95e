# Free-threaded CPython (Py_GIL_DISABLED) lays out objects differently and runs
# calls side by side. The module is built for the free-threaded versions whose
# path has been checked; any other one stops the build here, since a module
# that compiles against it could still corrupt memory at run time.
set(MORVEX_FREE_THREADED_VERSIONS 3.13 3.14)

function(morvex_refuse_unverified_free_threading)
  set(free_threaded FALSE)
  foreach(dir IN LISTS Python_INCLUDE_DIRS)
    if(EXISTS "${dir}/pyconfig.h")
      file(STRINGS "${dir}/pyconfig.h" gil_disabled REGEX "^#define Py_GIL_DISABLED 1")
      if(gil_disabled)
        set(free_threaded TRUE)
      endif()
    endif()
  endforeach()
  if(Python_SOABI MATCHES "^cpython-[0-9]+td?-")
    set(free_threaded TRUE)
  endif()
  if(NOT free_threaded)
    return()
  endif()
  set(version "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
  if(NOT version IN_LIST MORVEX_FREE_THREADED_VERSIONS)
    list(JOIN MORVEX_FREE_THREADED_VERSIONS "t, " supported)
    message(FATAL_ERROR
      "morvex_api does not support free-threaded CPython ${version}t (${Python_EXECUTABLE}) yet: "
      "its object layout has not been checked against the module. "
      "Supported free-threaded versions: ${supported}t; any CPython with the GIL works.")
  endif()
  message(STATUS "Building for free-threaded CPython ${version}t")
endfunction()
