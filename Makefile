# A thin layer over the CMake presets: the two commands a newcomer needs.
JOBS ?= $(shell nproc)

.PHONY: all deps build test run screenshot format tidy bench clean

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

run: build
	./build/release/kestrune

screenshot: build
	bash scripts/screenshot

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy:
	cmake --preset test
	git ls-files 'app/*.cpp' 'reservation/*.cpp' 'mail/*.cpp' 'platform/*.cpp' | xargs clang-tidy -p build/test --quiet

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

clean:
	rm -rf build
