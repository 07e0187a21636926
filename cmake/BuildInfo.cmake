# Fixes the build's version texts: version, commit, build date and dirty flag.
file(READ ${PROJECT_SOURCE_DIR}/VERSION _version)
string(STRIP "${_version}" VANTREL_VERSION_TEXT)
set(_commit "")
set(_dirty "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _status ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    if(_status STREQUAL "")
      set(_dirty "false")
    else()
      set(_dirty "true")
    endif()
  endif()
endif()
string(TIMESTAMP _date "%Y-%m-%dT%H:%M:%SZ" UTC)
set(VANTREL_BUILD_DEFINES
  VANTREL_VERSION="${VANTREL_VERSION_TEXT}"
  VANTREL_COMMIT="${_commit}"
  VANTREL_BUILD_DATE="${_date}"
  VANTREL_DIRTY="${_dirty}")
