# Test firmware for the core, built with the target toolchain.

find_program(PELKOR_TARGET_CC arm-none-eabi-gcc REQUIRED)
set(PELKOR_FIRMWARE_COMMON ${CMAKE_CURRENT_LIST_DIR}/../tests/firmware/common)

# pelkor_firmware(NAME SOURCES ... [HARDFLOAT] [NOSTDLIB])
# Builds ${CMAKE_BINARY_DIR}/firmware/NAME.elf (target firmware_NAME) for the
# v8-M Mainline core: newlib with semihosting and the common vector table, or
# with NOSTDLIB only the given sources (and the compiler's support library),
# which then bring their own `_start` and vector table. HARDFLOAT passes floating-point arguments in FP registers.
function(pelkor_firmware name)
  cmake_parse_arguments(F "HARDFLOAT;NOSTDLIB" "" "SOURCES" ${ARGN})
  set(elf ${CMAKE_BINARY_DIR}/firmware/${name}.elf)
  set(flags -mcpu=cortex-m33 -mthumb -O2 -g -Wall -Wextra -ffunction-sections
      -I${PELKOR_FIRMWARE_COMMON} -T ${PELKOR_FIRMWARE_COMMON}/pelkor.ld -Wl,--gc-sections)
  if(F_HARDFLOAT)
    list(APPEND flags -mfloat-abi=hard -mfpu=fpv5-sp-d16)
  endif()
  set(sources)
  foreach(source ${F_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  set(libs)
  if(F_NOSTDLIB)
    list(APPEND flags -nostdlib)
    set(libs -lgcc)
  else()
    list(APPEND flags --specs=rdimon.specs)
    list(APPEND sources ${PELKOR_FIRMWARE_COMMON}/vectors.c)
    set(libs -lm)
  endif()
  file(GLOB common CONFIGURE_DEPENDS ${PELKOR_FIRMWARE_COMMON}/*)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/firmware
    COMMAND ${PELKOR_TARGET_CC} ${flags} -o ${elf} ${sources} ${libs}
    DEPENDS ${sources} ${common}
    COMMENT "Building firmware ${name}.elf"
    VERBATIM)
  add_custom_target(firmware_${name} ALL DEPENDS ${elf})
endfunction()
