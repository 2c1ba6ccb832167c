# Run at build time: writes the revision header, touching it only when the
# revision changed, so a commit rebuilds one source file and nothing else.
# Inputs: SOURCE_DIR, OUTPUT, REVISION (the release input, may be empty), MODE.
if(REVISION STREQUAL "")
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE _head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git)
  string(LENGTH "${_head}" _head_length)
  if(_git EQUAL 0 AND _head MATCHES "^[0-9a-f]+$" AND _head_length EQUAL 40)
    set(REVISION ${_head})
  else()
    # Not a checkout (a source archive) or no git: no commit to name.
    string(REPEAT "0" 40 REVISION)
  endif()
endif()
string(TOLOWER "${REVISION}" REVISION)
set(_text "#define VELQUIST_BUILD_REVISION \"${REVISION}\"\n#define VELQUIST_BUILD_MODE \"${MODE}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
else()
  set(_old "")
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUTPUT} "${_text}")
endif()
