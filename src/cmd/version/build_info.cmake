# Writes the build-information source OUT. Inputs: SOURCE_DIR, VERSION, COMPILER; from the
# environment BUILD_ID (build number) and SOURCE_DATE_EPOCH (reproducible build time).
# The file is left untouched when nothing but the time would change.
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${head}" 0 7 commit)
  endif()
endif()

set(build_id "$ENV{BUILD_ID}")
if(NOT build_id MATCHES "^[A-Za-z0-9._-]+$")
  set(build_id "0")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(time_is_fixed TRUE)
else()
  string(TIMESTAMP epoch "%s" UTC)
  set(time_is_fixed FALSE)
endif()
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH itself; this keeps the two paths identical.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)

set(key "// version=${VERSION} commit=${commit} build=${build_id} compiler=${COMPILER}")
if(time_is_fixed)
  string(APPEND key " time=${build_time}")
endif()
if(EXISTS ${OUT})
  file(STRINGS ${OUT} first LIMIT_COUNT 1)
  if(first STREQUAL key)
    return()
  endif()
endif()

file(WRITE ${OUT} "${key}
// Generated at build time by build_info.cmake.
#include \"cmd/version/build_info.h\"

namespace cmd::build_info {
const char* const kVersion = \"${VERSION}\";
const char* const kCommit = \"${commit}\";
const char* const kBuildID = \"${build_id}\";
const char* const kBuildTime = \"${build_time}\";
const char* const kCompiler = \"${COMPILER}\";
}  // namespace cmd::build_info
")
