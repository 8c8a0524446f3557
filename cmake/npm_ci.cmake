# Runs `npm ci` in the current directory and writes STAMP when it worked.
# A failure (no registry, say) is a warning, not a failed build: the host
# names the files it lacks at start, and the next build tries again.
#   cmake -DNPM=/usr/bin/npm -DSTAMP=npm-ci.stamp -DWHAT="..." -P npm_ci.cmake
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error RESULT_VARIABLE rc)
if(rc EQUAL 0)
  file(TOUCH ${STAMP})
else()
  message(WARNING "npm ci failed (${rc}): ${WHAT}")
endif()
