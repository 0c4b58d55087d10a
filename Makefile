# Front door: `make run` builds and runs the game headless, `make test`
# builds under the sanitizers and runs every test, `make play` runs the game
# in a window.
FRAMES ?= 300
JOBS ?= $(shell nproc)

.PHONY: run play test deps build-release build-asan bench fuzz tsan clean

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

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
