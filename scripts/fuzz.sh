#!/usr/bin/env bash
# Builds one libFuzzer target with clang 16 (ASan + UBSan) in build-fuzz/ and
# runs it for the given seconds from a corpus made by the tests' builders.
#   scripts/fuzz.sh <target> <seconds>
# targets: nbt_root zip_archive schematic jar_entry zip_stream region_chunk
#          level_dat version_records strict_json png_checks mod_metadata options_text invite_code jpeg_frame
# A crash fails the run and keeps its input in build-fuzz/<target>/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target}
seconds=${2:?seconds}
out=build-fuzz/$target
mkdir -p "$out/corpus" "$out/crashes"

# g++ 12's <expected> is guarded by the concepts feature macro, which clang 16
# still reports as older although its support is complete.
CXX=clang++-16
CXXFLAGS=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -O1 -g -fno-omit-frame-pointer
  -I src -I . -Wno-unused-command-line-argument)

case "$target" in
  nbt_root)
    sources=(src/formats/nbt_value.cpp src/formats/nbt_reader.cpp src/formats/nbt_writer.cpp src/core/utf8.cpp)
    libs=()
    extra=() ;;
  zip_archive)
    sources=(src/formats/zip_archive.cpp src/formats/zip_entry_name.cpp src/formats/file_reading.cpp
      src/core/system_error.cpp)
    libs=($(pkg-config --libs libzip) -lfmt)
    extra=() ;;
  schematic)
    # The legacy block table is embedded as the product build does.
    cmake -DINPUT=src/worlds/legacy_block_table.json -DOUTPUT="$out/legacy_block_table_data.cpp" \
      -DNAMESPACE=quendari::worlds -DSYMBOL=kLegacyBlockTableJson -P cmake/embed_text.cmake
    sources=(src/schematics/{preview_limits,schematic_container,block_palette,block_volume,sponge_reader}.cpp
      src/schematics/{mcedit_reader,litematica_reader,schematic_reader,schematic_thumbnail}.cpp
      src/formats/{nbt_value,nbt_reader,inflate_capped}.cpp src/worlds/{block_colors,legacy_blocks}.cpp
      "$out/legacy_block_table_data.cpp" src/content/preview_images.cpp src/core/{utf8,base64}.cpp
      src/platform/memory_status.cpp)
    libs=(-ldeflate $(pkg-config --libs spng) -lcrypto -lfmt)
    # Every allocation must come after its check: a 64 MiB cap shows one that does not.
    extra=(-malloc_limit_mb=64) ;;
  jar_entry|zip_stream)
    sources=(src/formats/{jar_entry_reader,zip_stream_reader,zip_archive,file_reading}.cpp src/core/system_error.cpp)
    libs=($(pkg-config --libs libzip) -lfmt)
    extra=() ;;
  region_chunk)
    cmake -DINPUT=src/worlds/legacy_block_table.json -DOUTPUT="$out/legacy_block_table_data.cpp" \
      -DNAMESPACE=quendari::worlds -DSYMBOL=kLegacyBlockTableJson -P cmake/embed_text.cmake
    sources=(src/formats/{region_chunk,nbt_value,nbt_reader,inflate_capped,file_reading}.cpp
      src/core/{system_error,utf8}.cpp src/state/path_confinement.cpp src/worlds/{chunk_section,legacy_blocks}.cpp
      "$out/legacy_block_table_data.cpp")
    libs=(-ldeflate -lfmt)
    extra=(-malloc_limit_mb=64) ;;
  level_dat)
    sources=(src/formats/{level_dat,nbt_value,nbt_reader,nbt_writer,inflate_capped,file_reading}.cpp
      src/core/{system_error,utf8}.cpp)
    libs=(-ldeflate -lfmt)
    extra=() ;;
  version_records)
    sources=(src/install/{version_resolve,version_files,version_merge,library_rules,rule_platform}.cpp
      src/platform/kernel_release.cpp src/state/{path_confinement,path_text}.cpp src/core/{system_error,utf8,json_depth,json_members}.cpp)
    libs=($(pkg-config --libs re2 icu-uc) -lfmt)
    extra=() ;;
  strict_json)
    sources=(src/state/strict_json_reader.cpp src/core/utf8.cpp)
    libs=(-lfmt)
    extra=() ;;
  png_checks)
    sources=(src/accounts/skin_png_check.cpp src/content/preview_images.cpp)
    libs=($(pkg-config --libs spng) -lfmt)
    extra=() ;;
  mod_metadata)
    sources=(src/content/mod_metadata.cpp src/core/{utf8,unicode_trim}.cpp)
    libs=($(pkg-config --libs icu-uc) -lfmt)
    extra=() ;;
  options_text)
    sources=(src/content/{option_lines,properties_text}.cpp src/core/{utf8,unicode_trim}.cpp)
    libs=($(pkg-config --libs icu-uc) -lfmt)
    extra=() ;;
  invite_code)
    sources=(src/multiplayer/invite_code.cpp src/multiplayer/relay_url.cpp src/core/base64.cpp
      src/core/unicode_trim.cpp src/core/utf8.cpp src/state/strict_json_reader.cpp)
    libs=($(pkg-config --libs icu-uc) -lfmt)
    extra=() ;;
  jpeg_frame)
    sources=(src/themes/jpeg_frame.cpp)
    libs=()
    extra=() ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac

"$CXX" "${CXXFLAGS[@]}" tests/fuzz/make_seeds.cpp tests/fakes/files.cpp src/core/base64.cpp $(pkg-config --libs zlib spng) -o "$out/make_seeds"
"$out/make_seeds" "$target" "$out/corpus"
"$CXX" "${CXXFLAGS[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "tests/fuzz/${target}_fuzz.cpp" "${sources[@]}" "${libs[@]}" -o "$out/fuzzer"

"$out/fuzzer" "$out/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "${extra[@]}" \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 2>&1 | tail -n 25
