# cmake -DNM=nm -DOUTPUT=file -DARCHIVES=a;b;... -P FrameworkDynamicList.cmake
#
# Writes the dynamic list of the framework's shared library: every symbol its
# parts define, except their functions, strong ("T") or inline and template
# ("W"). The library binds the calls and vtable entries of those to itself at
# link time, which spares the dynamic loader a symbol lookup per entry at
# every start of a program. A strong function is defined once; the program
# and the other libraries keep their own copies of an inline function, which
# do the same. What stays listed is data ("V", "u", "D", "B", "R": type
# information, static members, the statics of inline functions), of which a
# process must hold one copy, and which a program may hold.
execute_process(COMMAND ${NM} --defined-only --extern-only ${ARCHIVES}
                COMMAND awk "NF == 3 && $2 != \"T\" && $2 != \"W\" { print \"  \" $3 \";\" }"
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
