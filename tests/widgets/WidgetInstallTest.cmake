# Installs the build into a fresh prefix and uses one widget library from it
# as an application would: the README's snippet for that toolkit, exactly as
# printed, is built once through find_package(Velmora COMPONENTS ...) and once
# through pkg-config, and both programs are run for a moment on a virtual
# display (they must still be playing when stopped). The prefix is removed
# again afterwards.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLKIT=qt|gtk
#       -DCXX_COMPILER=... -DC_COMPILER=... -P WidgetInstallTest.cmake

cmake_policy(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR TOOLKIT CXX_COMPILER C_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(TOOLKIT STREQUAL "qt")
  set(section "## In a Qt application")
  set(fence "```cpp\n")
  set(extension cpp)
  set(module velmora-qt)
  set(compiler ${CXX_COMPILER} -std=c++20)
  set(header qt/KestrixWidget.h)
else()
  set(section "## In a GTK application")
  set(fence "```c\n")
  set(extension c)
  set(module velmora-gtk)
  set(compiler ${C_COMPILER})
  set(header gtk/kestrix-widget.h)
endif()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${SOURCE_DIR}/tests/support/RunCommand.cmake")

# Runs `program` on the example for two seconds on a virtual display of its
# own: it must load and keep playing, not exit.
function(run_for_a_moment program)
  execute_process(COMMAND "${SOURCE_DIR}/tests/support/on-virtual-display.sh" timeout 2 "${program}"
                          "${SOURCE_DIR}/examples/disposal.gif"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 124)
    message(FATAL_ERROR "${program} did not keep running (${result}):\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
if(NOT EXISTS "${prefix}/include/velmora/${header}")
  message(FATAL_ERROR "not installed: ${header}")
endif()
file(GLOB_RECURSE pc_files "${prefix}/lib*/pkgconfig/${module}.pc")
if(NOT pc_files)
  message(FATAL_ERROR "not installed: ${module}.pc")
endif()
get_filename_component(pcdir "${pc_files}" DIRECTORY)
get_filename_component(libdir "${pcdir}" DIRECTORY)
if(TOOLKIT STREQUAL "gtk" AND EXPECT_TYPELIB AND NOT EXISTS "${libdir}/girepository-1.0/Velmora-1.0.typelib")
  message(FATAL_ERROR "not installed: girepository-1.0/Velmora-1.0.typelib")
endif()

# The README's snippet, as printed.
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "${section}" at)
if(at LESS 0)
  message(FATAL_ERROR "README.md has no section '${section}'")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "${fence}" block_start)
string(FIND "${readme}" "\n```\n" block_end)
if(block_start LESS 0 OR block_end LESS block_start)
  message(FATAL_ERROR "README.md has no code block under '${section}'")
endif()
string(LENGTH "${fence}" fence_length)
math(EXPR code_start "${block_start} + ${fence_length}")
math(EXPR code_length "${block_end} + 1 - ${code_start}")
string(SUBSTRING "${readme}" ${code_start} ${code_length} snippet)
set(source "${WORK_DIR}/snippet.${extension}")
file(WRITE "${source}" "${snippet}")

# find_package(Velmora COMPONENTS qt|gtk) in a project of its own.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/widgets/consumer" -B "${WORK_DIR}/consumer"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DTOOLKIT=${TOOLKIT}" "-DCONSUMER_SOURCE=${source}" "-DCMAKE_BUILD_RPATH=${libdir}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run_for_a_moment("${WORK_DIR}/consumer/consumer")

# pkg-config, with a plain compiler call.
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run(pkg-config --cflags --libs ${module})
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${compiler} -Wall -Wextra -Werror ${flags} "${source}" -o "${WORK_DIR}/consumer_pc" ${flags}
    "-Wl,-rpath,${libdir}")
run_for_a_moment("${WORK_DIR}/consumer_pc")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "${module} installed and used from ${prefix}")
