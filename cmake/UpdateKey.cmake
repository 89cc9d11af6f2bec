# The public key that quorv-chat's updates must be signed with, built into the program.
#
# QUORV_UPDATE_PUBLIC_KEY is the second line of a minisign public key file; release builds set
# it (scripts/package.sh). Without it, updates are switched off. Builds that test updates set
# QUORV_UPDATE_TEST_KEY instead: a throw-away key pair made here once, without a password, in
# QUORV_UPDATE_TEST_KEY_DIR (shared by the build trees of one checkout, so that the native
# tests can sign for the Windows programs too). Its secret key is never printed; it stays in
# the build folder and signs test files only. Both may be given when they are the same key: CI
# tests the trees that ship, and then signs their packages, with one throw-away key
# (scripts/test-all.sh).
set(QUORV_UPDATE_PUBLIC_KEY "" CACHE STRING
    "minisign public key (the base64 line) that updates of quorv-chat must be signed with; empty: updates off")
option(QUORV_UPDATE_TEST_KEY "Sign and check updates with a throw-away key made in the build tree (tests only)" OFF)
set(QUORV_UPDATE_TEST_KEY_DIR "${CMAKE_SOURCE_DIR}/build/update-test-key" CACHE PATH
    "Where QUORV_UPDATE_TEST_KEY keeps its key pair")

set(QUORV_UPDATE_KEY "${QUORV_UPDATE_PUBLIC_KEY}")
set(QUORV_UPDATE_TEST_SECRET_KEY "")
if(QUORV_UPDATE_TEST_KEY)
  find_program(QUORV_MINISIGN minisign REQUIRED)
  file(MAKE_DIRECTORY ${QUORV_UPDATE_TEST_KEY_DIR})
  file(LOCK ${QUORV_UPDATE_TEST_KEY_DIR}/.lock GUARD FILE TIMEOUT 60)
  if(NOT EXISTS ${QUORV_UPDATE_TEST_KEY_DIR}/test.key OR NOT EXISTS ${QUORV_UPDATE_TEST_KEY_DIR}/test.pub)
    execute_process(COMMAND ${QUORV_MINISIGN} -G -f -W -p ${QUORV_UPDATE_TEST_KEY_DIR}/test.pub
                            -s ${QUORV_UPDATE_TEST_KEY_DIR}/test.key
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test key pair in ${QUORV_UPDATE_TEST_KEY_DIR}")
    endif()
  endif()
  file(STRINGS ${QUORV_UPDATE_TEST_KEY_DIR}/test.pub lines)
  list(GET lines 1 QUORV_UPDATE_KEY)
  if(QUORV_UPDATE_PUBLIC_KEY AND NOT QUORV_UPDATE_PUBLIC_KEY STREQUAL QUORV_UPDATE_KEY)
    message(FATAL_ERROR "QUORV_UPDATE_TEST_KEY and QUORV_UPDATE_PUBLIC_KEY name two different keys")
  endif()
  set(QUORV_UPDATE_TEST_SECRET_KEY ${QUORV_UPDATE_TEST_KEY_DIR}/test.key)
endif()

# "Ed", an 8-byte key id and a 32-byte key: 42 bytes, 56 characters of base64.
if(QUORV_UPDATE_KEY AND NOT QUORV_UPDATE_KEY MATCHES "^RW[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "QUORV_UPDATE_PUBLIC_KEY is not a minisign public key: give the second line of the .pub file")
endif()
string(LENGTH "${QUORV_UPDATE_KEY}" key_length)
if(QUORV_UPDATE_KEY AND NOT key_length EQUAL 56)
  message(FATAL_ERROR "QUORV_UPDATE_PUBLIC_KEY is not a minisign public key: give the second line of the .pub file")
endif()
