# Installs the build into a temporary prefix and checks the package: the
# headers, libvelmora.so, find_package(Velmora), velmora.pc, the program and
# the docs. examples/minimal_host.cpp is built against it twice (CMake,
# pkg-config) and run on an example GIF; both ways, a C++23 host stays C++23.
# The README's C++ program is built as printed, warnings as errors, and run.
# The prefix is removed again afterwards.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_COMPILER=... -P InstallTest.cmake

cmake_policy(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
set(example "${SOURCE_DIR}/examples/disposal.gif")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${SOURCE_DIR}/tests/support/RunCommand.cmake")

function(expect_output pattern)
  if(NOT run_output MATCHES "${pattern}")
    message(FATAL_ERROR "output does not match '${pattern}':\n${run_output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# What must be there, wherever GNUInstallDirs puts the library.
file(GLOB_RECURSE libraries "${prefix}/lib*/libvelmora.so")
list(LENGTH libraries library_count)
if(NOT library_count EQUAL 1)
  message(FATAL_ERROR "expected one installed libvelmora.so, found: ${libraries}")
endif()
get_filename_component(libdir "${libraries}" DIRECTORY)
set(public_headers
    control/Kestrix.h control/Kestrix
    platform/Export.h platform/Error.h platform/ErrorCodes.h platform/Color.h
    platform/DisplayView.h platform/HostLink.h platform/EventLoop.h
    server/Automation.h server/ComInterfaces.h server/ComPtr.h server/ComTypeInfo.h server/ComTypes.h
    server/KestrixInterfaces.h server/Utf16.h)
foreach(header ${public_headers})
  if(NOT EXISTS "${prefix}/include/velmora/${header}")
    message(FATAL_ERROR "header not installed: ${header}")
  endif()
endforeach()
# Nothing else (but the widget libraries' own): the raster engine behind the
# display stays inside.
file(GLOB_RECURSE installed RELATIVE "${prefix}/include/velmora" "${prefix}/include/velmora/*")
foreach(header ${installed})
  if(NOT header IN_LIST public_headers AND NOT header MATCHES "^(qt|gtk)/")
    message(FATAL_ERROR "not a public header, yet installed: ${header}")
  endif()
endforeach()
# Each public header compiles on its own.
foreach(header ${public_headers})
  file(WRITE "${WORK_DIR}/alone.cpp" "#include \"${header}\"\n")
  run(${CXX_COMPILER} -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
      "-I${prefix}/include/velmora" "${WORK_DIR}/alone.cpp")
endforeach()
foreach(file "${libdir}/cmake/Velmora/VelmoraConfig.cmake" "${libdir}/pkgconfig/velmora.pc" "${prefix}/bin/kestrix"
    "${prefix}/share/doc/velmora/README.md" "${prefix}/share/doc/velmora/docs/automation.md"
    "${prefix}/share/doc/velmora/docs/benchmarks.md" "${prefix}/share/doc/velmora/docs/player.png")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The library exports its public classes and entry points, not the engine.
find_program(NM nm REQUIRED)
run(${NM} -D -C --defined-only "${libraries}")
foreach(internal "velmora::Bitmap" "velmora::ChangeLog" "velmora::pixels::" "velmora::gdi::"
        "velmora::Kestrix::Children" "velmora::DecodedPicture")
  string(FIND "${run_output}" "${internal}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "libvelmora.so exports ${internal}:\n${run_output}")
  endif()
endforeach()

# Nor does it need giflib (the tests' reference decoder only).
find_program(OBJDUMP objdump REQUIRED)
run(${OBJDUMP} -p "${libraries}")
if(run_output MATCHES "NEEDED +libgif")
  message(FATAL_ERROR "libvelmora.so links giflib:\n${run_output}")
endif()

# The installed program finds the installed library by itself.
run("${prefix}/bin/kestrix" --version)
expect_output("^1\\.00\n$")
run("${prefix}/bin/kestrix" info --tsv "${example}")
expect_output("^frame\tdelay_ms\tdisposal\tleft\ttop\twidth\theight\n1\t")

# find_package(Velmora) in a project of its own.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/apps/install_consumer" -B "${WORK_DIR}/consumer"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DMINIMAL_HOST_SOURCE=${SOURCE_DIR}/examples/minimal_host.cpp"
    "-DSTANDARD_CHECK_SOURCE=${SOURCE_DIR}/tests/apps/install_consumer/standard_check.cpp")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/minimal_host" "${example}")
expect_output(": 64 x 48 pixels, 10 frames, [1-9][0-9]* images shown")

# pkg-config, with a plain compiler call.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
run(${PKG_CONFIG} --cflags velmora)
if(run_output MATCHES "-std=")
  message(FATAL_ERROR "velmora.pc sets the host's language standard: ${run_output}")
endif()
run(${PKG_CONFIG} --cflags --libs velmora)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX_COMPILER} -std=c++20 ${flags} "${SOURCE_DIR}/examples/minimal_host.cpp" -o "${WORK_DIR}/minimal_host_pc"
    ${flags} "-Wl,-rpath,${libdir}")
run("${WORK_DIR}/minimal_host_pc" "${example}")
expect_output(": 64 x 48 pixels, 10 frames, [1-9][0-9]* images shown")
# A C++23 host, its standard given first as a build system would.
run(${CXX_COMPILER} -std=c++23 ${flags} -DVELMORA_EXPECTED_CPLUSPLUS=202100L -fsyntax-only
    "${SOURCE_DIR}/tests/apps/install_consumer/standard_check.cpp")

# The README's C++ program, exactly as printed, run from the source folder
# where the file it loads is.
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "## Embedding it from C++" section)
string(SUBSTRING "${readme}" ${section} -1 readme)
string(FIND "${readme}" "```cpp\n" block_start)
string(FIND "${readme}" "\n```\n" block_end)
if(section LESS 0 OR block_start LESS 0 OR block_end LESS block_start)
  message(FATAL_ERROR "README.md has no C++ block under 'Embedding it from C++'")
endif()
math(EXPR code_start "${block_start} + 7")
math(EXPR code_length "${block_end} + 1 - ${code_start}")
string(SUBSTRING "${readme}" ${code_start} ${code_length} readme_program)
file(WRITE "${WORK_DIR}/readme_host.cpp" "${readme_program}")
run(${CXX_COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Werror ${flags} "${WORK_DIR}/readme_host.cpp"
    -o "${WORK_DIR}/readme_host" ${flags} "-Wl,-rpath,${libdir}")
execute_process(COMMAND "${WORK_DIR}/readme_host" WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE run_output ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's program failed (${result}):\n${run_output}\n${err}")
endif()
expect_output("^10 frames, top-left colour [0-9A-F]+\n$")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "installed package works: ${prefix}")
