# The two commands of the README. Everything else is reached through them.
JOBS ?= $(shell nproc)
PREFIX_CMD = scripts/setup --print-prefix

.PHONY: run test bench drawn-seeds setup setup-test fuzz-ics

# What building and running need; the test tools and servers come with setup-test.
setup:
	@scripts/setup

setup-test:
	@scripts/setup --test

run: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVICANTO_BENCH=OFF -DBREVICANTO_DEPS="$$($(PREFIX_CMD))" >/dev/null
	cmake --build build/release --target brevicanto -j $(JOBS)
	./build/release/brevicanto

# The whole suite from a clean clone, as fast as it builds: each library and
# test folder compiled as one file, and line tables only (all the sanitizers'
# stack traces need; they build and link much faster than full debug
# information). Configure a build of your own with -g and without batches to
# step through the code in a debugger.
test: setup-test
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DBREVICANTO_UNITY=ON -DBREVICANTO_SANITIZE=ON -DBREVICANTO_BENCH=OFF -DBREVICANTO_DEPS="$$($(PREFIX_CMD))" >/dev/null
	cmake --build build/test -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/with-test-services ctest --test-dir build/test --output-on-failure -j $(JOBS)

# Benchmarks run as their own command, on an optimised build.
bench: setup-test
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVICANTO_BENCH=ON -DBREVICANTO_DEPS="$$($(PREFIX_CMD))" >/dev/null
	cmake --build build/release -j $(JOBS)
	scripts/with-test-services scripts/run-benchmarks build/release/bench

# The voice detector's drawn tracks at the seeds held out from fitting its
# rules (the suite runs three), on an optimised build, apart from the suite.
drawn-seeds: setup-test
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVICANTO_BENCH=ON -DBREVICANTO_DEPS="$$($(PREFIX_CMD))" >/dev/null
	cmake --build build/release --target TestVoicedSpans -j $(JOBS)
	BREVICANTO_DRAWN_SEEDS=$${BREVICANTO_DRAWN_SEEDS:-held-out} QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=1500000 \
	  scripts/with-test-services build/release/tests/speech/TestVoicedSpans drawnTracks

# libFuzzer on the .ics ingestion (clang), apart from the tests. FUZZ_SECONDS=0 runs until stopped.
FUZZ_SECONDS ?= 600
fuzz-ics: setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVICANTO_FUZZ=ON -DBREVICANTO_BENCH=OFF -DBREVICANTO_DEPS="$$($(PREFIX_CMD))" >/dev/null
	cmake --build build/fuzz --target fuzz_ics -j $(JOBS)
	mkdir -p build/fuzz/corpus-ics
	cp -n tests/data/calendar/*.ics build/fuzz/corpus-ics/
	./build/fuzz/fuzz/fuzz_ics -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
	  -dict=fuzz/ics.dict -artifact_prefix=build/fuzz/ build/fuzz/corpus-ics
