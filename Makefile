# The front door: `make demo` and `make test`. CMake does the building.
# An empty environment (env -i) has no PATH, and make would find no program
# (its $(shell) sees the PATH only when given it).
export PATH ?= /usr/local/bin:/usr/bin:/bin
BUILD ?= build
JOBS  ?= $(shell PATH="$(PATH)" nproc)

.PHONY: all deps build test sanitize demo demo-release bench fuzz install clean windows clang arm64 \
        fresh-check sweep dos dos-demo release

all: build

# What the set-up installs follows the targets asked for, all in one go: the
# build alone, or what the tests, the fuzzing, the benches or the fresh
# machine's check need besides.
tier.test = test
tier.sanitize = test
tier.windows = test
tier.arm64 = test
tier.clang = test
tier.dos = test
tier.dos-demo = test
tier.release = test release
tier.fuzz = fuzz
tier.bench = bench
tier.sweep = test
tier.fresh-check = fresh
DEPS ?= $(or $(sort $(foreach goal,$(MAKECMDGOALS),$(tier.$(goal)))),build)
deps:
	@sh scripts/setup.sh $(DEPS)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

demo-release: build
	@cmake --build $(BUILD) --target demo_release -- --no-print-directory

demo: demo-release
	@cd $(BUILD)/demo && ./KV-1070Z.EXE

test: demo-release sanitize windows clang arm64
	@cd $(BUILD)-win && ctest --output-on-failure -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS); status=$$?; \
	  $(list_skipped) Testing/Temporary/LastTest.log; exit $$status

# ctest counts a program as passed when some of its cases were skipped: each
# skipped case is named with its reason (what gtest prints), from the log.
list_skipped = awk ' \
  /^[0-9]+\/[0-9]+ Testing: / { program = $$3 }; \
  collect && /^\[/ { collect = 0; why = text; if (!in_case) suite_why = text }; \
  collect && NF { text = text (text == "" ? "" : " ") $$0; next }; \
  /^\[----------\]/ { suite_why = "" }; \
  /^\[ RUN      \]/ { in_case = 1; why = suite_why }; \
  / Skipped$$/ { collect = 1; text = ""; next }; \
  /^\[  SKIPPED \] .* \([0-9]+ ms\)$$/ { n++; list = list "\n  " program " " $$4 ": " (why == "" ? "no reason given" : why) }; \
  /^\[ *(OK|SKIPPED|FAILED) *\]/ { in_case = 0 }; \
  END { if (n) printf "%d case%s skipped:%s\n", n, n == 1 ? "" : "s", list }'

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# in an order shuffled with the seed that they print.
sanitize: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target kv_tests -- --no-print-directory
	@$(BUILD)-asan/kv_tests --gtest_brief=1 --gtest_shuffle

# The Windows installer (mingw-w64) and its demo release in $(BUILD)-win/demo.
windows: build
	@scripts/windows-release.sh $(BUILD) $(BUILD)-win

# The arm64 Linux installer (clang, lld) and its demo release in
# $(BUILD)-arm64/demo, which the end-to-end tests run under qemu-aarch64.
arm64: build
	@scripts/arm64-release.sh $(BUILD) $(BUILD)-arm64

# The DOS program (clang -m16, lld) and its demo release in $(BUILD)-dos/demo,
# with the DOS test programs; dos-demo runs it in DOSBox where there is a
# display.
dos: build
	@scripts/dos-build.sh $(BUILD) $(BUILD)-dos
DOSBOX ?= dosbox
dos-demo: dos
	@test -n "$$DISPLAY$$WAYLAND_DISPLAY" || { echo "dos-demo: no display for DOSBox"; exit 1; }
	@$(DOSBOX) -c "mount c '$(CURDIR)/$(BUILD)-dos/demo'" -c "c:" -c "KV-1070Z.EXE"

# The installers for Linux x86-64 and arm64, Windows and DOS, each with its
# stamped archive, and SHA256SUMS, in $(BUILD)-release/release; dated by
# the last commit or SOURCE_DATE_EPOCH, never guessed; reproducible
# (scripts/release.sh --twice checks).
release: deps
	@PAYLOAD="$(PAYLOAD)" scripts/release.sh $(BUILD)-release

# Everything built with clang too, and the unit tests and the fuzz replay
# run there, so that both compilers stay green. The installer's size is the
# shipped (gcc) build's to keep: the case that packs the real stub is left
# to it.
clang: deps
	@cmake -S . -B $(BUILD)-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)-clang -j $(JOBS) -- --no-print-directory
	@cd $(BUILD)-clang && GTEST_FILTER=-Packing.ARealInstallerStubHasNonZeroKeys \
	  ctest --output-on-failure -j $(JOBS) -R '^(unit|fuzz_.*)$$'

# The released installer's fresh road on minimal Debian 11, 12 and 13, and
# the README's commands on fresh minimal Debian 12 and 13, as root and as a
# user (slow: many minutes; scripts/fresh-machine.sh says what it does).
fresh-check: deps
	@scripts/fresh-machine.sh

fuzz: deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

bench: demo-release
	@scripts/bench.sh $(BUILD)

# Faults injected into the installer's system calls and short transfers, on
# the real process (several minutes); `make test` runs a sample of it.
sweep: demo-release
	@cmake --build $(BUILD) --target kv_sweep kv_faults -- --no-print-directory
	@$(BUILD)/tests/sweep/kv_sweep $(BUILD)

# kvpack, kvstamp and their manual pages, under DESTDIR when it is given.
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-win $(BUILD)-clang $(BUILD)-dos $(BUILD)-release $(BUILD)-arm64 \
	  $(BUILD)-fuzz $(BUILD)-fresh
