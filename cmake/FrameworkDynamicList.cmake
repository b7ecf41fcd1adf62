# cmake -DNM=nm -DOUTPUT=file -DARCHIVES=a;b;... -P FrameworkDynamicList.cmake
#
# Writes the dynamic list of the framework's shared library: every symbol its
# parts define, except their strong functions. The library binds the calls
# and vtable entries of those to itself at link time, which spares the
# dynamic loader a symbol lookup per entry at every start of a program; a
# strong function is defined once, so nothing else could stand in for it.
# The symbols listed stay open to the program and the other libraries as
# before: inline and template functions, which several of them define, and
# data, which a program may hold a copy of.
execute_process(COMMAND ${NM} --defined-only --extern-only ${ARCHIVES}
                COMMAND awk "NF == 3 && $2 != \"T\" { print \"  \" $3 \";\" }"
                COMMAND sort -u
                OUTPUT_VARIABLE symbols
                RESULTS_VARIABLE statuses)
foreach(status ${statuses})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the symbols of the framework's parts failed")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "{\n${symbols}};\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
