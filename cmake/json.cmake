# nlohmann/json, header-only, from the build machine's /usr/include. The
# Windows build must not see the rest of /usr/include, so the target's include
# folder is one in the build tree that holds only a link to nlohmann/.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_velko_json_dir ${CMAKE_BINARY_DIR}/json-include)
if(NOT EXISTS ${_velko_json_dir}/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${_velko_json_dir})
  file(CREATE_LINK ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann ${_velko_json_dir}/nlohmann SYMBOLIC)
endif()
add_library(velko_json INTERFACE)
target_include_directories(velko_json SYSTEM INTERFACE ${_velko_json_dir})
