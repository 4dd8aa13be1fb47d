# The xdelta3 library (VCDIFF), built from Debian's source package that
# scripts/fetch-xdelta3.sh unpacks into third_party/xdelta3 (never kept in git).
# Configuring fetches it when it is missing.
# The tree's root from this file's place, also in the fuzz build, whose own
# source folder is fuzz/.
get_filename_component(_velko_tree "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VELKO_XDELTA3_DIR ${_velko_tree}/third_party/xdelta3 CACHE PATH "xdelta3 3.0.11 source folder")
if(NOT EXISTS ${VELKO_XDELTA3_DIR}/xdelta3.c)
  execute_process(COMMAND bash ${_velko_tree}/scripts/fetch-xdelta3.sh ${_velko_tree}
                  RESULT_VARIABLE _velko_xd3_rc)
  if(NOT EXISTS ${VELKO_XDELTA3_DIR}/xdelta3.c)
    message(FATAL_ERROR "xdelta3 source missing in ${VELKO_XDELTA3_DIR}: run bash scripts/setup.sh")
  endif()
endif()

include(CheckTypeSize)
check_type_size("size_t" VELKO_SIZEOF_SIZE_T LANGUAGE C)
check_type_size("unsigned long long" VELKO_SIZEOF_ULL LANGUAGE C)

add_library(velko_xdelta3 STATIC ${VELKO_XDELTA3_DIR}/xdelta3.c)
# The library alone: no command-line front end, no external compressors; both
# secondary compressors that xdelta3 writes (djw, fgk); 64-bit file offsets.
target_compile_definitions(velko_xdelta3 PUBLIC
  XD3_MAIN=0 XD3_USE_LARGEFILE64=1 SECONDARY_DJW=1 SECONDARY_FGK=1 EXTERNAL_COMPRESSION=0
  SIZEOF_SIZE_T=${VELKO_SIZEOF_SIZE_T} SIZEOF_UNSIGNED_LONG_LONG=${VELKO_SIZEOF_ULL})
target_include_directories(velko_xdelta3 SYSTEM PUBLIC ${VELKO_XDELTA3_DIR})
# Foreign code: its warnings are not ours to fix.
target_compile_options(velko_xdelta3 PRIVATE -w)
# Its hashes read unaligned words by design, which x86 allows.
if(VELKO_SANITIZE OR VELKO_FUZZ_SANITIZERS)
  target_compile_options(velko_xdelta3 PRIVATE -fno-sanitize=alignment)
endif()
set_target_properties(velko_xdelta3 PROPERTIES C_VISIBILITY_PRESET hidden)
