# Installs chess.js into DIR with NPM (cmake -DDIR=... -DNPM=... -P install.cmake).
# A failed install is reported and does not fail the build.
if(NOT NPM)
  message(WARNING "npm not found: chess.js is not installed, the tests that need it will say so")
  return()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --prefer-offline --loglevel=error
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_FILE ${DIR}/install.log ERROR_FILE ${DIR}/install.log
  TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(WARNING "chess.js could not be installed (${rc}), see ${DIR}/install.log")
endif()
