# Runs one image through the runner and judges the run:
#   cmake -DRUNNER=... -DIMAGE=... [-DARGS=a,b,...] -DEXIT=N
#         [-DSTDOUT=regex] [-DSTDERR=regex] -P RunFirmware.cmake
# The run passes when the exit status is EXIT, stdout and stderr match their
# expressions and no firmware check printed FAIL.
string(REPLACE "," ";" args "${ARGS}")
execute_process(
  COMMAND ${RUNNER} ${args} ${IMAGE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 120)
message("--- stdout\n${out}--- stderr\n${err}--- exit status ${status}")
if(NOT "${status}" STREQUAL "${EXIT}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXIT}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "stdout does not match '${STDOUT}'")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "stderr does not match '${STDERR}'")
endif()
if(out MATCHES "(^|\n)FAIL ")
  message(FATAL_ERROR "a firmware check failed")
endif()
