# The front door: `make demo` and `make test`. CMake does the building.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps build test sanitize demo demo-release bench fuzz install clean windows

all: build

# What the set-up installs follows the target asked for: the build alone, or
# what the tests, the fuzzing or the benches need besides.
DEPS ?= build
test sanitize windows: DEPS = test
fuzz: DEPS = fuzz
bench: DEPS = bench
deps:
	@scripts/setup.sh $(DEPS)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

demo-release: build
	@cmake --build $(BUILD) --target demo_release -- --no-print-directory

demo: demo-release
	@cd $(BUILD)/demo && ./KV-1070Z.EXE

test: demo-release sanitize windows
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# in an order shuffled with the seed that they print.
sanitize: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target kv_tests -- --no-print-directory
	@$(BUILD)-asan/kv_tests --gtest_brief=1 --gtest_shuffle

# The Windows installer (mingw-w64) and its demo release in $(BUILD)-win/demo.
windows: build
	@scripts/windows-release.sh $(BUILD) $(BUILD)-win

fuzz: deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

bench: demo-release
	@scripts/bench.sh $(BUILD)

# kvpack, kvstamp and their manual pages, under DESTDIR when it is given.
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-win
