# morvex-api: build, test and demo. Every target installs what it needs first.
SHELL := /bin/bash
.DEFAULT_GOAL := test

# The target interpreter: pyenv's 3.12 unless PYTHON312 names another one.
PYENV_ROOT ?= $(shell pyenv root 2>/dev/null || echo $$HOME/.pyenv)
PYENV_PYTHON312 := $(lastword $(sort $(wildcard $(PYENV_ROOT)/versions/3.12.*/bin/python3.12)))
PYTHON312 ?= $(if $(PYENV_PYTHON312),$(PYENV_PYTHON312),$(shell command -v python3.12 2>/dev/null))
VENV := .venv
PY := $(VENV)/bin/python
CPP_BUILD := build/cpp
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

DEBIAN_PACKAGES := g++ make pkg-config ca-certificates openssl libcurl4-openssl-dev libssl-dev \
	libtomlplusplus-dev libfmt-dev libgtest-dev libbenchmark-dev libsimdjson-dev $(COMPONENT_PACKAGES)

# The servers and proxies the suite puts between the client and the fake platform (README
# "Reliability"). mitmproxy comes from PyPI, in a venv of its own so the test venv stays lean.
COMPONENT_PACKAGES := nginx squid tinyproxy
MITM_VENV := .venv-mitmproxy
MITM_PACKAGE := "mitmproxy>=11,<13"
# The tests fail rather than skip when a component is missing.
COMPONENT_ENV = MORVEX_MITMDUMP=$(abspath $(MITM_VENV))/bin/mitmdump MORVEX_REQUIRE_COMPONENTS=1

# Installs those of the Debian packages named in $(1) that are missing (apt-get update first).
define install-debian-packages
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

.PHONY: test demo deps venv mitmproxy build cpp-test py-test bench clean diagram

deps:
	$(call install-debian-packages,$(DEBIAN_PACKAGES))

$(VENV)/.ready: pyproject.toml
	@test -n "$(PYTHON312)" || { echo "Python 3.12 not found: set PYTHON312=/path/to/python3.12"; exit 1; }
	$(PYTHON312) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.24" ninja "pytest>=8" "mypy>=1.10"
	touch $@

venv: deps $(VENV)/.ready

$(MITM_VENV)/.ready:
	@test -n "$(PYTHON312)" || { echo "Python 3.12 not found: set PYTHON312=/path/to/python3.12"; exit 1; }
	$(PYTHON312) -m venv $(MITM_VENV)
	$(MITM_VENV)/bin/python -m pip install -q --upgrade pip
	$(MITM_VENV)/bin/python -m pip install -q $(MITM_PACKAGE)
	$(MITM_VENV)/bin/mitmdump --version
	touch $@

mitmproxy: $(MITM_VENV)/.ready

build: venv
	$(PY) -m pip install -q --no-build-isolation .

cpp-test: venv
	$(VENV)/bin/cmake -S . -B $(CPP_BUILD) -G Ninja -DMORVEX_BUILD_EXTENSION=OFF -DMORVEX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(VENV)/bin/cmake --build $(CPP_BUILD) -j $(JOBS)
	cd $(CPP_BUILD) && ../../$(VENV)/bin/ctest --output-on-failure -j $(JOBS)

py-test: build mitmproxy
	$(COMPONENT_ENV) $(PY) -m pytest -q tests/python
	$(VENV)/bin/mypy --strict examples/

test: cpp-test py-test

demo: build
	$(PY) examples/demo.py

# The end-to-end benchmark and the peers it measures against (the "bench" extras).
BENCH_PACKAGES := "requests>=2.31" "orjson>=3.10" "matplotlib>=3.8"

bench: build
	$(PY) -m pip install -q $(BENCH_PACKAGES)
	$(PY) benchmarks/e2e/run.py

clean:
	rm -rf build $(VENV) $(MITM_VENV) _skbuild dist *.egg-info

# The architecture diagram in the README, drawn from its Graphviz source.
DIAGRAM_PACKAGES := graphviz

diagram:
	$(call install-debian-packages,$(DIAGRAM_PACKAGES))
	dot -Tsvg docs/architecture.dot -o docs/architecture.svg

# ---- Hardening: sanitizers, valgrind, fuzzing (see README "Reliability") ----
# clang 19 for libFuzzer: Debian 12's plain clang (14) lacks what C++23 code here needs.
HARDENING_PACKAGES := valgrind clang-19 libclang-rt-19-dev
FUZZ_CXX := clang++-19
SANITIZE_FLAGS := -fsanitize=address,undefined
# Sanitized builds at -O1 with line tables only: half the compile time of -O2 -g, full stack traces.
SANITIZE_OPT := -O1 -g1 -DNDEBUG
ASAN_VENV := .venv-asan
ASAN_PY := $(ASAN_VENV)/bin/python
ASAN_BUILD := build/asan
ASAN_CPP_BUILD := build/asan-cpp
VALGRIND_BUILD ?= build/valgrind
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 60
# Targets run side by side; each is one process.
FUZZ_PARALLEL ?= 2
# Every C++ test runs under valgrind (about half a minute), so nothing is filtered out.
VALGRIND := valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite \
	--error-exitcode=1 --num-callers=30 --quiet --suppressions=tests/valgrind.supp
# The interpreter is not instrumented: the sanitizer runtime is preloaded into it and leak
# detection is left to test_leaks.py and valgrind (CPython keeps memory until exit by design).
# PYTHONMALLOC=malloc hands Python objects to the sanitizer's allocator, so a reference the
# extension drops once too often shows as a use after free instead of passing unnoticed.
# libstdc++ is preloaded too: the runtime finds the C++ throw it intercepts only in libraries
# loaded before it starts, and the interpreter itself is plain C.
ASAN_RUNTIME = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so.6)
# Reports go to files (pytest holds standard error, and a crashing process takes its copy along).
ASAN_REPORTS = $(abspath $(ASAN_BUILD))/sanitizer-report
ASAN_ENV = ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:strict_init_order=1:detect_stack_use_after_return=0:log_path=$(ASAN_REPORTS) \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(ASAN_REPORTS) PYTHONMALLOC=malloc
ASAN_CPP_ENV = ASAN_OPTIONS=detect_leaks=1:strict_init_order=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: hardening-deps test-asan test-valgrind fuzz hardening

hardening-deps: deps
	$(call install-debian-packages,$(HARDENING_PACKAGES))

$(ASAN_VENV)/.ready: pyproject.toml
	@test -n "$(PYTHON312)" || { echo "Python 3.12 not found: set PYTHON312=/path/to/python3.12"; exit 1; }
	$(PYTHON312) -m venv $(ASAN_VENV)
	$(ASAN_PY) -m pip install -q --upgrade pip
	$(ASAN_PY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.24" ninja "pytest>=8"
	touch $@

# The C++ tests and the whole pytest suite with AddressSanitizer and UBSan.
test-asan: hardening-deps $(ASAN_VENV)/.ready mitmproxy
	$(ASAN_VENV)/bin/cmake -S . -B $(ASAN_CPP_BUILD) -G Ninja -DMORVEX_BUILD_EXTENSION=OFF -DMORVEX_BUILD_TESTS=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" \
	  "-DMORVEX_SANITIZE=$(SANITIZE_FLAGS)"
	$(ASAN_VENV)/bin/cmake --build $(ASAN_CPP_BUILD) -j $(JOBS) --target morvex_unit_tests
	$(ASAN_CPP_ENV) MORVEX_SANITIZED=1 $(ASAN_CPP_BUILD)/morvex_unit_tests --gtest_brief=1
	$(ASAN_PY) -m pip install -q --no-build-isolation \
	  --config-settings=build-dir=$(ASAN_BUILD) \
	  --config-settings=cmake.build-type=RelWithDebInfo \
	  "--config-settings=cmake.define.CMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" \
	  --config-settings=install.strip=false \
	  "--config-settings=cmake.define.MORVEX_SANITIZE=$(SANITIZE_FLAGS)" .
	rm -f $(ASAN_REPORTS).*
	LD_PRELOAD="$(ASAN_RUNTIME)" $(ASAN_ENV) $(COMPONENT_ENV) MORVEX_SANITIZED=1 $(ASAN_PY) -m pytest -q -p no:cacheprovider tests/python; \
	status=$$?; \
	if ls $(ASAN_REPORTS).* >/dev/null 2>&1; then cat $(ASAN_REPORTS).*; echo "sanitizer reports above"; exit 1; fi; \
	exit $$status

# The C++ unit tests once under memcheck: no memory errors, no definite leaks.
test-valgrind: hardening-deps venv
	$(VENV)/bin/cmake -S . -B $(VALGRIND_BUILD) -G Ninja -DMORVEX_BUILD_EXTENSION=OFF -DMORVEX_BUILD_TESTS=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(VENV)/bin/cmake --build $(VALGRIND_BUILD) -j $(JOBS) --target morvex_unit_tests
	$(VALGRIND) $(VALGRIND_BUILD)/morvex_unit_tests --gtest_brief=1

# libFuzzer targets with ASan and UBSan, each for FUZZ_SECONDS.
fuzz: hardening-deps venv
	$(VENV)/bin/cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DMORVEX_BUILD_EXTENSION=OFF \
	  -DMORVEX_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" \
	  -DPython_EXECUTABLE=$(abspath $(PY)) \
	  "-DMORVEX_SANITIZE=$(SANITIZE_FLAGS);-fno-sanitize-recover=undefined"
	$(VENV)/bin/cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

hardening: test-asan test-valgrind fuzz
