# Entry points for people and CI; the work is done by the scripts in scripts/.
.PHONY: test fuzz run bench deps windows-deps clean

test:
	@scripts/test.sh

# Each fuzz target for FUZZ_SECONDS seconds (default 60).
fuzz:
	@scripts/fuzz.sh

# The program under Wine against the demo catalog of the local test service; see the README.
run:
	@scripts/run.sh

# Speed of the catalog search at the largest catalog the service may send.
bench:
	@cmake --preset native >/dev/null && cmake --build build/native --target catalog_search_bench >/dev/null
	@build/native/tools/bench/catalog_search_bench

deps:
	@scripts/setup-host.sh

windows-deps: deps
	@scripts/windows-deps.sh

clean:
	rm -rf build
