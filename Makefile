# The two commands of the README: the product, and `make test`.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)

.PHONY: run all deps build build-asan test test-release test-asan test-tsan test-fuzz bench fuzz clean screenshots world

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j $(JOBS)

test-release: build
	cd build/release && $(CTEST)

# The sanitizer build (clang) also holds the fuzz targets, over the same engine libraries.
build-asan: deps
	@# A build folder configured before with another compiler starts afresh (CMake's own compiler switch
	@# would drop the preset's settings).
	@if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-19$$' build/asan/CMakeCache.txt; then \
	  echo "build/asan: configuring afresh for clang-19"; cmake --preset asan --fresh >/dev/null; fi
	cmake --preset asan >/dev/null
	cmake --build build/asan -j $(JOBS)

test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) -LE '^fuzz$$'

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build build/tsan -j $(JOBS) --target tavro_tsan_tests
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L tsan

# Optimised fuzz targets for long sessions (build/fuzz; run one with its corpus folder, see cmake/RunFuzzer.cmake).
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target tavro_fuzzers

# Each fuzz target of the sanitizer build, a few seconds on its seeds.
test-fuzz: build-asan
	cd build/asan && $(CTEST) -L '^fuzz$$'

# Every engine test once normally, once under ASan+UBSan, the threaded ones under TSan, and every
# fuzz target briefly on its seeds (built with the ASan+UBSan engine). The release run comes last so
# its summary closes the output.
test: test-asan test-tsan test-fuzz test-release

bench: build
	cmake --build build/release -j $(JOBS) --target tavro_benchmarks
	bash scripts/run-benchmarks.sh build/release

clean:
	rm -rf build

PRODUCT = build/release/product/ostrel_tv

# Starts the product on this machine's display; without one, says how to run it on a virtual display.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY is not set); run it on a virtual one with: xvfb-run -a $(PRODUCT)"; \
	else \
	  exec $(PRODUCT); \
	fi

# Renders the window under Xvfb and saves PNG files to build/release/screenshots/ for review.
screenshots: build
	cd build/release && $(CTEST) -L screenshots
	@find build/release/screenshots -name '*.png' | sort

# The whole product offline, against the fixture world (tests/world/): see scripts/world.sh.
world: deps
	bash scripts/world.sh run
