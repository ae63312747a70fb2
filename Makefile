# Thin wrapper over CMake and Ninja. `make test` is what CI runs.
BUILD       ?= build
RUN_BUILD   ?= build-release
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
JOBS        ?= $(shell nproc)

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@scripts/install-deps

# The test build checks with the sanitizers, and a new warning in our code fails it.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_WERROR=ON

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds the program alone, optimized and without the sanitizers, in a folder of its own, and
# starts it (it needs a display; QT_QPA_PLATFORM=offscreen runs it without one).
$(RUN_BUILD)/build.ninja: | deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_SANITIZE=OFF

run: deps $(RUN_BUILD)/build.ninja
	cmake --build $(RUN_BUILD) -j $(JOBS) --target quorvel
	$(RUN_BUILD)/desktop/app/quorvel

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_SANITIZE=OFF -DQUORVEL_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quorvel_bench
	@# Every temporary file of the run goes into one folder, removed afterwards.
	@if [ -x $(BENCH_BUILD)/bench/quorvel_bench ]; then \
		tmp=$$(mktemp -d) && TMPDIR=$$tmp $(BENCH_BUILD)/bench/quorvel_bench; status=$$?; rm -rf "$$tmp"; exit $$status; \
	else echo "no benchmarks yet"; fi

# libFuzzer targets (clang); `make test` needs none of this.
fuzz:
	@scripts/install-deps --fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DQUORVEL_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quorvel_fuzz

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
