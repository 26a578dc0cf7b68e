# Thin wrapper over CMake. `make test` and `make demo` work on a fresh Debian 12
# machine: each target first installs the Debian packages it needs.
JOBS ?= $(shell nproc)
# ARCH=arm64 on another host: `make build`, `package`, `check-package` and
# `install` cross-build for arm64, in $(ARM64_BUILD) by default
# (cmake/toolchain-aarch64-linux-gnu.cmake), with the arm64 libraries in a
# private sysroot there (scripts/sysroot.sh); `make test-arm64` tests that
# build under qemu-user. Without ARCH, or with the host's own, they build for
# the host.
ARCH ?=
ARM64_BUILD ?= build-arm64
ifneq ($(ARCH),)
HOST_ARCH := $(shell dpkg --print-architecture)
ifeq ($(ARCH),$(HOST_ARCH))
else ifeq ($(ARCH),arm64)
BUILD ?= $(ARM64_BUILD)
CROSS := -arm64
ifneq ($(filter-out all build install package check-package clean,$(or $(MAKECMDGOALS),all)),)
$(error ARCH=arm64 is for build, install, package and check-package; the arm64 tests are `make test-arm64`)
endif
else
$(error ARCH=$(ARCH): only arm64 or the host's own architecture ($(HOST_ARCH)))
endif
endif
BUILD ?= build
ASAN_BUILD ?= build-asan
STATIC_BUILD ?= build-static
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# `make package MAINTAINER="Name <address>"` sets the packages' Maintainer
# (kept in the build's cache); scripts/package.sh reads it from the environment.
export MAINTAINER

# Each step prints one line ("  BUILD    build/"). The standard output of the
# commands under it shows only when they fail; their errors and warnings always
# show. V=1 shows every command and all that it prints.
MAKEFLAGS += --no-print-directory
ifeq ($(V),)
Q := @
say = printf '  %-9s%s\n' '$(1)' '$(2)';
quiet = out=$$($(1)) || { printf '%s\n' "$$out"; exit 1; }
else
Q :=
say :=
quiet = $(1)
endif
# $(call cmake_build,DIR,OPTIONS): configures and builds DIR.
cmake_build = $(call say,BUILD,$(1)/)$(call quiet,cmake -S . -B $(1) $(2) $(CMAKE_FLAGS) && cmake --build $(1) -j$(JOBS))
# $(call run_tests,DIR): every test of DIR, with ctest's report.
run_tests = $(call say,TEST,$(1)/)ctest --test-dir $(1) --output-on-failure -j$(JOBS)
# $(call arm64_sysroot,DIR): the arm64 sysroot of the build in DIR, made once
# (and again when its list of packages changes).
arm64_sysroot = $(call say,SYSROOT,$(1)/sysroot/)scripts/sysroot.sh arm64 $(1)/sysroot
# $(call arm64_options,DIR): the CMake options of an arm64 build in DIR.
arm64_options = --toolchain $(abspath cmake/toolchain-aarch64-linux-gnu.cmake) -DTPA_SYSROOT=$(abspath $(1))/sysroot
# Before a cross build in $(BUILD): its sysroot; then its CMake options.
ifdef CROSS
cross_setup = $(call arm64_sysroot,$(BUILD))
cross_options = $(call arm64_options,$(BUILD))
else
cross_setup = :
cross_options =
endif

.PHONY: all deps build test test-plain test-asan test-arm64 test-static static install package check-package demo bench fuzz clean

all: build

build:
	@scripts/deps.sh build$(CROSS)
	$(Q)$(cross_setup)
	$(Q)$(call cmake_build,$(BUILD),$(cross_options) -DCMAKE_BUILD_TYPE=Release -DTPA_TESTS=OFF)

# Every test, once plainly and once under AddressSanitizer + UndefinedBehaviorSanitizer.
test:
	@scripts/deps.sh test
	$(Q)$(MAKE) test-plain test-asan

test-plain:
	$(Q)$(call cmake_build,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DTPA_TESTS=ON)
	$(Q)$(call run_tests,$(BUILD))

test-asan:
	$(Q)$(call cmake_build,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DTPA_SANITIZE=ON -DTPA_TESTS=ON)
	$(Q)$(call run_tests,$(ASAN_BUILD))

# Every test of the arm64 build in $(ARM64_BUILD), under qemu-user: the unit
# and end-to-end tests and the package checks. The kernel runs the arm64
# programs that the tests start through binfmt_misc (scripts/qemu-binfmt.sh).
# Not part of `make test`.
test-arm64:
	@scripts/deps.sh test-arm64
	$(Q)scripts/qemu-binfmt.sh aarch64
	$(Q)$(call arm64_sysroot,$(ARM64_BUILD))
	$(Q)$(call cmake_build,$(ARM64_BUILD),$(call arm64_options,$(ARM64_BUILD)) -DCMAKE_BUILD_TYPE=Release -DTPA_TESTS=ON)
	$(Q)$(call run_tests,$(ARM64_BUILD))

# A fully static teleport-adapter (gzip through zlib): $(STATIC_BUILD)/teleport-adapter.
static:
	@scripts/deps.sh static
	$(Q)$(call cmake_build,$(STATIC_BUILD),-DCMAKE_BUILD_TYPE=Release -DSTATIC=ON -DTPA_TESTS=OFF)

# Every test against the static build, so the zlib inflate path too; not part of `make test`.
test-static:
	@scripts/deps.sh test-static
	$(Q)$(call cmake_build,$(STATIC_BUILD),-DCMAKE_BUILD_TYPE=Release -DSTATIC=ON -DTPA_TESTS=ON)
	$(Q)$(call run_tests,$(STATIC_BUILD))

# The program, its manual page, the runtime libraries, headers and CMake
# package of a finished build, under PREFIX (with DESTDIR in front when set);
# all or nothing.
install:
	$(Q)$(call say,INSTALL,$(DESTDIR)$(PREFIX))scripts/install.sh $(BUILD) $(PREFIX)

# The Debian packages of a finished build, the program and the runtime for
# adapter authors: $(BUILD)/teleport-adapter{,-dev}_VERSION_ARCH.deb.
package:
	@scripts/deps.sh package$(CROSS)
	$(Q)$(call say,PACKAGE,$(BUILD)/)scripts/package.sh $(BUILD)

# lintian on both packages of a finished build (made in a scratch directory):
# any error or warning fails.
check-package:
	@scripts/deps.sh check-package$(CROSS)
	$(Q)$(call say,LINTIAN,$(BUILD)/)scripts/check-package.sh $(BUILD)

# The whole job on a bundled sample: install a generated release, then execute it.
demo: build
	@scripts/demo.sh $(BUILD)/teleport-adapter

bench:
	@scripts/deps.sh bench
	$(Q)$(call cmake_build,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DTPA_BENCH=ON)
	$(Q)bench/run.sh $(BUILD)

# libFuzzer targets (clang); FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/deps.sh fuzz
	$(Q)$(call say,BUILD,build-fuzz/)$(call quiet,CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTPA_FUZZ=ON -DTPA_TESTS=OFF && cmake --build build-fuzz -j$(JOBS) --target fuzzers)
	$(Q)fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Style and checks (doc/development.md): the layout of the changed lines,
# clang-tidy over the sources, shellcheck over the scripts; any finding fails.
# BASE: what format-check compares with (by default where HEAD left main).
.PHONY: format-check tidy shellcheck
format-check:
	@scripts/deps.sh format-check
	$(Q)$(call say,FORMAT,changed lines)scripts/format-check.sh $(BASE)

# clang-tidy reads the compile commands of $(BUILD), configured as for the tests.
tidy: shellcheck
	@scripts/deps.sh tidy
	$(Q)$(call say,CONFIG,$(BUILD)/)$(call quiet,cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTPA_TESTS=ON $(CMAKE_FLAGS))
	$(Q)$(call say,TIDY,$(BUILD)/)scripts/tidy.sh $(BUILD) $(JOBS)

SHELL_SCRIPTS = $(wildcard scripts/*.sh fuzz/*.sh bench/*.sh tests/*.sh tests/*/*.sh) .ci/run
shellcheck:
	@scripts/deps.sh shellcheck
	$(Q)$(call say,CHECK,shell scripts)shellcheck $(SHELL_SCRIPTS)

clean:
	$(Q)$(call say,CLEAN,$(BUILD)/ $(ASAN_BUILD)/ $(STATIC_BUILD)/ $(ARM64_BUILD)/ build-fuzz/)rm -rf $(BUILD) $(ASAN_BUILD) $(STATIC_BUILD) $(ARM64_BUILD) build-fuzz
