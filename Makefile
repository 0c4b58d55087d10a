# Front door: `make run` builds and plays the quick-race session headless,
# `make test` builds under the sanitizers and runs every test, `make play`
# runs the game in a window, `make soak` runs SOAK races in a row in one
# process.
# FRAMES guards `make run`: reset is pressed after that many fields.
FRAMES ?= 9000
# The quick race, recorded through the controller.
SESSION ?= data/sessions/quickrace.txt
SOAK ?= 100
JOBS ?= $(shell nproc)

.PHONY: run play test deps build-release build-asan bench fuzz tsan soak clean

deps:
	@tools/install-deps

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The session from power-on on the built disc, with a fresh save folder:
# a picture every 60 fields, the mix, the flow trace and the race results.
run: build-release
	rm -rf build/release/save build/release/frames
	mkdir -p build/release/save build/release/frames
	./build/release/torvik --input $(SESSION) --save build/release/save --frames $(FRAMES) \
	  --frames-out build/release/frames --every 60 --audio-out build/release/session.wav --trace-flow -

# The game in a window, keyboard and pads live, saves in the user's data folder.
play: build-release
	./build/release/torvik --window

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

test: build-asan
	ctest --preset asan -j $(JOBS)

# The rows that start threads, under ThreadSanitizer (the tsan presets say
# which: the race_headless rows and the longer sessions are left out).
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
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
