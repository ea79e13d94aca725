# The front door: `make demo` and `make test`. CMake does the building.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps build test sanitize demo demo-release bench fuzz clean

all: build

deps:
	@scripts/setup.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

demo-release: build
	@scripts/demo-release.sh $(BUILD)

demo: demo-release
	@cd $(BUILD)/demo && ./KV-1070Z.EXE

test: demo-release sanitize
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target kv_tests -- --no-print-directory
	@$(BUILD)-asan/kv_tests --gtest_brief=1

fuzz: deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

bench: demo-release
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan
