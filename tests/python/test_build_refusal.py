"""The build stops for a free-threaded CPython whose path has not been checked, and only then.

Runs the CMake check alone (cmake -P) with the variables FindPython would have set.
"""
import pathlib
import shutil
import subprocess
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
CMAKE = shutil.which("cmake", path=str(pathlib.Path(sys.executable).parent)) or shutil.which("cmake")


@pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")
@pytest.mark.parametrize(
    "version, soabi, gil_disabled_in_pyconfig, refused",
    [
        ("3.12", "cpython-312-x86_64-linux-gnu", False, False),
        ("3.15", "cpython-315-x86_64-linux-gnu", False, False),  # with the GIL, any version builds
        ("3.13", "cpython-313t-x86_64-linux-gnu", True, False),
        ("3.14", "cpython-314t-aarch64-linux-gnu", True, False),
        ("3.13", "cpython-313td-x86_64-linux-gnu", True, False),  # a debug build of 3.13t
        ("3.15", "cpython-315t-x86_64-linux-gnu", True, True),
        ("3.15", "", True, True),  # no SOABI known: pyconfig.h alone tells
        ("3.16", "cpython-316t-x86_64-linux-gnu", False, True),  # SOABI alone tells
    ],
)
def test_unverified_free_threaded_versions_stop_the_build(tmp_path, version, soabi, gil_disabled_in_pyconfig, refused):
    include = tmp_path / "include"
    include.mkdir()
    (include / "pyconfig.h").write_text("#define HAVE_UNISTD_H 1\n" +
                                        ("#define Py_GIL_DISABLED 1\n" if gil_disabled_in_pyconfig else ""))
    major, minor = version.split(".")
    script = tmp_path / "check.cmake"
    script.write_text(
        f'set(Python_INCLUDE_DIRS "{include}")\nset(Python_SOABI "{soabi}")\n'
        f'set(Python_VERSION_MAJOR {major})\nset(Python_VERSION_MINOR {minor})\n'
        f'set(Python_EXECUTABLE "/opt/python{version}")\n'
        f'include("{REPO}/cmake/FreeThreadedPython.cmake")\nmorvex_refuse_unverified_free_threading()\n'
        'message(STATUS "configured")\n')
    completed = subprocess.run([CMAKE, "-P", str(script)], capture_output=True, text=True, timeout=60)
    if refused:
        message = " ".join(completed.stderr.split())  # CMake wraps long messages
        assert completed.returncode != 0
        assert f"does not support free-threaded CPython {version}t" in message
        assert "Supported free-threaded versions: 3.13t, 3.14t" in message
    else:
        assert completed.returncode == 0, completed.stderr
        assert "configured" in completed.stdout
