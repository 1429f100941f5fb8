# A thin layer over the CMake presets: the two commands a newcomer needs.
JOBS ?= $(shell nproc)

.PHONY: all deps build test run screenshot format tidy bench fuzz clean package

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The Debian package of the release build: build/release/kestrune_<version>_<arch>.deb.
package: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target package

run: build
	./build/release/kestrune

screenshot: build
	bash scripts/screenshot

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy:
	cmake --preset test
	git ls-files 'app/*.cpp' 'reservation/*.cpp' 'mail/*.cpp' 'platform/*.cpp' | xargs clang-tidy -p build/test --quiet

# Builds the benchmark programs, then prints the window's start-up against a bare
# Qt window (time to first paint and peak memory), what a send costs from the press
# to "送信完了", and how late the window's event loop runs while a send waits on slow
# servers (budget: one frame, 16 ms). The Google Benchmark programs in
# build/bench/bench/ are run by hand.
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	/usr/bin/python3 bench/startup-ratio build/bench
	./build/bench/bench/send_bench

# Coverage-guided fuzzing of every reader of untrusted bytes, built with clang-14's
# libFuzzer. Each target runs FUZZ_SECONDS on its seeds in fuzz/corpus/.
FUZZ_SECONDS ?= 30
fuzz:
	@bash scripts/install-deps --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run-all build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
