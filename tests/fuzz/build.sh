#!/bin/sh
# Builds the libFuzzer targets (clang, ASan+UBSan) of tests/fuzz/libfuzzer_*.cpp
# into build-libfuzzer/ or the directory given, one fuzz_<name> program each.
# Not part of the normal build or of CI.
#   tests/fuzz/build.sh && build-libfuzzer/fuzz_frame -max_total_time=60
set -e
cd "$(dirname "$0")/../.."
B=${1:-build-libfuzzer}
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
cmake -S . -B "$B" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTVX_TESTS=OFF -DTVX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
cmake --build "$B" -j4 --target tvx_core tvx_display tvx_config tvx_game tvx_screens tvx_link tvx_service tvx_terminal tvx_door
for t in tests/fuzz/libfuzzer_*.cpp; do
  n=fuzz_$(basename "$t" .cpp | sed 's/^libfuzzer_//')
  echo "linking $B/$n"
  clang++ -std=c++20 $FLAGS -fsanitize=fuzzer -I. -I"$B/generated" "$t" -o "$B/$n" \
    -Wl,--start-group $(find "$B" -name "libtvx_*.a") -Wl,--end-group $(pkg-config --libs sdl2 libpng) -lz -lpthread
done
