# Fails when docs/api.md differs from what `quillon-db classes` prints now, or when a member
# has no description. Usage: cmake -DTOOL=<quillon-db> -DREFERENCE=<docs/api.md> -P check_api.cmake
execute_process(COMMAND ${TOOL} classes OUTPUT_VARIABLE generated ERROR_VARIABLE problems RESULT_VARIABLE rc)
set(regenerate "regenerate it with: ${TOOL} classes > ${REFERENCE}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "quillon-db classes failed (every member needs a .Doc(\"...\") line):\n${problems}")
endif()
file(READ ${REFERENCE} kept)
if(NOT kept STREQUAL generated)
  message(FATAL_ERROR "${REFERENCE} is stale: the dispatch tables changed; ${regenerate}")
endif()
