# The front door: `make demo` and `make test`. CMake does the building.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps build test demo demo-release bench fuzz clean

all: build

deps:
	@scripts/setup.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo-release: build
	@scripts/demo-release.sh $(BUILD)

demo: demo-release
	@cd $(BUILD)/demo && ./KV-1070Z.EXE

test: demo-release
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
