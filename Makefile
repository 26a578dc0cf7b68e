# Thin wrapper over CMake. `make test` and `make demo` work on a fresh Debian 12
# machine: each target first installs the Debian packages it needs.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
STATIC_BUILD ?= build-static
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps build test test-plain test-asan test-static static install package demo bench fuzz clean

all: build

build:
	@scripts/deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTPA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# Every test, once plainly and once under AddressSanitizer + UndefinedBehaviorSanitizer.
test:
	@scripts/deps.sh test
	$(MAKE) --no-print-directory test-plain test-asan

test-plain:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTPA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTPA_SANITIZE=ON -DTPA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# A fully static teleport-adapter (gzip through zlib): $(STATIC_BUILD)/teleport-adapter.
static:
	@scripts/deps.sh static
	cmake -S . -B $(STATIC_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTATIC=ON -DTPA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(STATIC_BUILD) -j$(JOBS)

# Every test against the static build, so the zlib inflate path too; not part of `make test`.
test-static:
	@scripts/deps.sh test-static
	cmake -S . -B $(STATIC_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTATIC=ON -DTPA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(STATIC_BUILD) -j$(JOBS)
	ctest --test-dir $(STATIC_BUILD) --output-on-failure -j$(JOBS)

# The program, the runtime libraries, headers and CMake package of a finished
# build, under PREFIX (with DESTDIR in front when set); all or nothing.
install:
	@scripts/install.sh $(BUILD) $(PREFIX)

# The Debian package of a finished build: $(BUILD)/teleport-adapter_VERSION_ARCH.deb.
package:
	@scripts/deps.sh package
	@scripts/package.sh $(BUILD)

# The whole job on a bundled sample: install a generated release, then execute it.
demo: build
	scripts/demo.sh $(BUILD)/teleport-adapter

bench:
	@scripts/deps.sh bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTPA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	bench/run.sh $(BUILD)

# libFuzzer targets (clang); FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTPA_FUZZ=ON -DTPA_TESTS=OFF
	cmake --build build-fuzz -j$(JOBS) --target fuzzers
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(STATIC_BUILD) build-fuzz
