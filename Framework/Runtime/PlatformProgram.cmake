# kq_platform_program(NAME name FACTORY qualified::factory_function
#                     [LIBS library ...] [PLUGINS symbol ...] [EXPORTS symbol ...]
#                     [CONSOLE INST.PARAM=VALUE ...])
#
# Builds ${CMAKE_BINARY_DIR}/bin/<name>: the program of one platform, made of
# the runtime, the platform's libraries and its top component's factory
# function, which is declared as
#   kq::ComponentFactory* qualified::factory_function();
# The program exports only what plug-ins and modules may look up in it: every
# component factory function ("..._GetFactory()") and the extern "C" entry
# points named in PLUGINS and EXPORTS. PLUGINS are the entry points of the
# built-in plug-ins ("<<internal><Name>>"), the only exports called as such.
# CONSOLE names the parameter settings that the option --console stands for
# (the console UART's output on the console, the console's input its input,
# its terminal window shut); a
# program without them has no --console.
function(kq_platform_program)
  cmake_parse_arguments(P "" "NAME;FACTORY" "LIBS;PLUGINS;EXPORTS;CONSOLE" ${ARGN})
  if(NOT P_NAME OR NOT P_FACTORY)
    message(FATAL_ERROR "kq_platform_program: NAME and FACTORY are required")
  endif()
  set(KQ_PLATFORM_NAME ${P_NAME})
  set(KQ_PLATFORM_FACTORY ${P_FACTORY})
  if(P_FACTORY MATCHES "^(.+)::([^:]+)$")
    set(factory_namespace ${CMAKE_MATCH_1})
    set(factory_name ${CMAKE_MATCH_2})
    set(KQ_FACTORY_DECLARATION "namespace ${factory_namespace} {\nkq::ComponentFactory* ${factory_name}();\n}")
    set(KQ_NAMESPACE_OPEN "namespace ${factory_namespace} {")
    set(KQ_NAMESPACE_CLOSE "}")
    set(KQ_MODULE_CLASS "${factory_namespace}::scx_evs_${P_NAME}")
  else()
    set(KQ_FACTORY_DECLARATION "kq::ComponentFactory* ${P_FACTORY}();")
    set(KQ_NAMESPACE_OPEN "")
    set(KQ_NAMESPACE_CLOSE "")
    set(KQ_MODULE_CLASS "scx_evs_${P_NAME}")
  endif()
  set(KQ_BUILTIN_PLUGINS "")
  foreach(symbol ${P_PLUGINS})
    string(APPEND KQ_BUILTIN_PLUGINS "\"${symbol}\", ")
  endforeach()
  list(APPEND P_EXPORTS ${P_PLUGINS})
  set(KQ_CONSOLE_PARAMETERS "")
  foreach(setting ${P_CONSOLE})
    string(APPEND KQ_CONSOLE_PARAMETERS "\"${setting}\", ")
  endforeach()
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}_main.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PlatformMain.cpp.in ${main} @ONLY)

  set(exports "{\n  extern \"C++\" {\n    *_GetFactory*;\n  };\n")
  foreach(symbol ${P_EXPORTS})
    string(APPEND exports "  ${symbol};\n")
  endforeach()
  string(APPEND exports "};\n")
  set(dynamic_list ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.dynlist)
  file(CONFIGURE OUTPUT ${dynamic_list} CONTENT "${exports}")

  add_executable(${P_NAME} ${main} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ProgramHeap.cpp)
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # The framework's shared library comes first, so that the platform's
  # libraries use its objects and bring no second copy of them.
  target_link_libraries(${P_NAME} PRIVATE kqframework kq_frontend ${P_LIBS})
  target_link_options(${P_NAME} PRIVATE "LINKER:--dynamic-list=${dynamic_list}")
  # An exported entry point is kept even when nothing in the program calls it.
  foreach(symbol ${P_EXPORTS})
    target_link_options(${P_NAME} PRIVATE "LINKER:--undefined=${symbol}")
  endforeach()
  set_property(TARGET ${P_NAME} APPEND PROPERTY LINK_DEPENDS ${dynamic_list})
endfunction()
