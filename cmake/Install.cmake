# What `cmake --install` puts in place: libvelmora.so, its public headers
# under include/velmora/, a CMake package (find_package(Velmora) gives
# Velmora::velmora), a pkg-config file velmora.pc, the kestrix program and
# the docs (share/doc/velmora).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMORA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Velmora")
set(VELMORA_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/velmora")

# The public headers use C++20 (std::span): hosts compile as C++20 at least,
# and a host on a later standard keeps it.
target_compile_features(velmora INTERFACE cxx_std_20)

install(TARGETS velmora EXPORT VelmoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Hosts include "control/Kestrix.h" (or "control/Kestrix") with
# include/velmora on their include path, as inside the source tree.
install(FILES control/Kestrix.h control/Kestrix
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/control)
# The host sees the display as plain pixels (DisplayView.h); the raster
# engine behind it is neither installed nor exported.
install(FILES
    platform/Export.h platform/Error.h platform/ErrorCodes.h platform/Color.h
    platform/DisplayView.h platform/HostLink.h platform/EventLoop.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/platform)
# The automation interface: the server's public header and what it includes.
install(FILES
    server/Automation.h server/ComInterfaces.h server/ComPtr.h server/ComTypeInfo.h server/ComTypes.h
    server/KestrixInterfaces.h server/Utf16.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/server)

install(EXPORT VelmoraTargets
  NAMESPACE Velmora::
  DESTINATION ${VELMORA_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/VelmoraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfig.cmake
  INSTALL_DESTINATION ${VELMORA_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfigVersion.cmake
  DESTINATION ${VELMORA_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the file itself, so the package stays right
# whatever prefix it is installed under (cmake --install --prefix ...).
file(RELATIVE_PATH VELMORA_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VELMORA_PC_TO_PREFIX "${VELMORA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET kestrix)
  install(TARGETS kestrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The README keeps its links: the docs it names stay in docs/ beside it.
set(VELMORA_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VELMORA_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/automation.md ${PROJECT_SOURCE_DIR}/docs/benchmarks.md
    ${PROJECT_SOURCE_DIR}/docs/player.png
  DESTINATION ${VELMORA_INSTALL_DOCDIR}/docs)
