# Front door: `make run` builds and runs the game headless, `make test`
# builds under the sanitizers and runs every test, `make play` runs the game
# in a window, `make soak` runs SOAK races in a row in one process.
FRAMES ?= 300
SOAK ?= 100
JOBS ?= $(shell nproc)

.PHONY: run play test deps build-release build-asan bench fuzz tsan soak clean

deps:
	@tools/install-deps

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build-release
	./build/release/torvik --disc build/release/disc --save build/release/save --frames $(FRAMES)

play: build-release
	./build/release/torvik --disc build/release/disc --save build/release/save --window

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

test: build-asan
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target threaded_tests
	ctest --preset tsan -j $(JOBS)

# The soak runs in an optimised build with the test programs.
soak: deps
	cmake -S . -B build/reltest -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON >/dev/null
	cmake --build build/reltest -j $(JOBS) --target race_headless
	./build/reltest/race_headless --disc build/reltest/disc --soak $(SOAK)

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
