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
	libtomlplusplus-dev libfmt-dev libgtest-dev libbenchmark-dev libsimdjson-dev

.PHONY: test demo deps venv build cpp-test py-test bench clean

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(VENV)/.ready: pyproject.toml
	@test -n "$(PYTHON312)" || { echo "Python 3.12 not found: set PYTHON312=/path/to/python3.12"; exit 1; }
	$(PYTHON312) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.24" ninja "pytest>=8" "mypy>=1.10"
	touch $@

venv: deps $(VENV)/.ready

build: venv
	$(PY) -m pip install -q --no-build-isolation .

cpp-test: venv
	$(VENV)/bin/cmake -S . -B $(CPP_BUILD) -G Ninja -DMORVEX_BUILD_EXTENSION=OFF -DMORVEX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(VENV)/bin/cmake --build $(CPP_BUILD) -j $(JOBS)
	cd $(CPP_BUILD) && ../../$(VENV)/bin/ctest --output-on-failure -j $(JOBS)

py-test: build
	$(PY) -m pytest -q tests/python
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
	rm -rf build $(VENV) _skbuild dist *.egg-info

# ---- Hardening: sanitizers, valgrind, fuzzing (see README "Reliability") ----
HARDENING_PACKAGES := valgrind clang
SANITIZE_FLAGS := -fsanitize=address,undefined
ASAN_VENV := .venv-asan
ASAN_PY := $(ASAN_VENV)/bin/python
ASAN_BUILD := build/asan
ASAN_CPP_BUILD := build/asan-cpp
VALGRIND_BUILD := build/valgrind
# The interpreter is not instrumented: the sanitizer runtime is preloaded into it and leak
# detection is left to test_leaks.py and valgrind (CPython keeps memory until exit by design).
ASAN_RUNTIME = $(shell g++ -print-file-name=libasan.so)
ASAN_ENV = ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:strict_init_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ASAN_CPP_ENV = ASAN_OPTIONS=detect_leaks=1:strict_init_order=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: hardening-deps test-asan test-valgrind fuzz

hardening-deps: deps
	@missing=$$(for p in $(HARDENING_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@# libFuzzer and the clang sanitizer runtimes ship in the package matching clang's major version.
	@major=$$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n1); \
	pkg=libclang-rt-$$major-dev; \
	if ! dpkg-query -W -f='$${Status}\n' $$pkg 2>/dev/null | grep -q 'install ok installed'; then \
	  echo "installing Debian package: $$pkg"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$pkg; \
	fi

$(ASAN_VENV)/.ready: pyproject.toml
	@test -n "$(PYTHON312)" || { echo "Python 3.12 not found: set PYTHON312=/path/to/python3.12"; exit 1; }
	$(PYTHON312) -m venv $(ASAN_VENV)
	$(ASAN_PY) -m pip install -q --upgrade pip
	$(ASAN_PY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.24" ninja "pytest>=8"
	touch $@

test-asan: hardening-deps $(ASAN_VENV)/.ready
	$(ASAN_VENV)/bin/cmake -S . -B $(ASAN_CPP_BUILD) -G Ninja -DMORVEX_BUILD_EXTENSION=OFF -DMORVEX_BUILD_TESTS=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DMORVEX_SANITIZE=$(SANITIZE_FLAGS)"
	$(ASAN_VENV)/bin/cmake --build $(ASAN_CPP_BUILD) -j $(JOBS)
	cd $(ASAN_CPP_BUILD) && $(ASAN_CPP_ENV) ../../$(ASAN_VENV)/bin/ctest --output-on-failure -j $(JOBS)
	$(ASAN_PY) -m pip install -q --no-build-isolation \
	  --config-settings=build-dir=$(ASAN_BUILD) \
	  --config-settings=cmake.build-type=RelWithDebInfo \
	  --config-settings=install.strip=false \
	  "--config-settings=cmake.define.MORVEX_SANITIZE=$(SANITIZE_FLAGS)" .
	LD_PRELOAD=$(ASAN_RUNTIME) $(ASAN_ENV) MORVEX_SANITIZED=1 $(ASAN_PY) -m pytest -q -p no:cacheprovider tests/python
