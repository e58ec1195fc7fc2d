# The two commands of the README: the product, and `make test`.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)

.PHONY: run all deps build test test-release test-asan test-tsan test-fuzz bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j $(JOBS)

test-release: build
	cd build/release && $(CTEST)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build build/tsan -j $(JOBS) --target tavro_tsan_tests
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L tsan

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target tavro_fuzzers

test-fuzz: fuzz
	cd build/fuzz && $(CTEST) -L fuzz

# Every engine test once normally, once under ASan+UBSan, the threaded ones under TSan, and every
# fuzz target briefly on its seeds. The release run comes last so its summary closes the output.
test: test-asan test-tsan test-fuzz test-release

bench: build
	cmake --build build/release -j $(JOBS) --target tavro_benchmarks
	bash scripts/run-benchmarks.sh build/release

clean:
	rm -rf build

run: build
	@echo "The desktop host program is not part of this build yet; the engine library is at build/release/engine/tavro-ffi/libtavro_ffi.so"
