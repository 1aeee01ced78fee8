# What `cmake --install` lays out: the tool in bin/, the filter and the libraries it runs
# with in lib/ (DLLs in bin/ on Windows), the binary interface under include/clpfilter/, a
# pkg-config file and a CMake package, and the documents under share/doc/clpfilter/.
include_guard(GLOBAL)

# The i386 build keeps lib/ for its libraries (not lib/i386-linux-gnu), so the tool's
# $ORIGIN/../lib finds them wherever the tree is installed.
set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib)")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CLP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/clpfilter)

function(clp_install_sdk)
  install(FILES
    ${CMAKE_SOURCE_DIR}/host/HostApi.h ${CMAKE_SOURCE_DIR}/host/Records.h
    ${CMAKE_SOURCE_DIR}/host/Kernel.h ${CMAKE_SOURCE_DIR}/host/Filter.h
    ${CMAKE_SOURCE_DIR}/host/ResultCodes.h ${CMAKE_SOURCE_DIR}/host/Gdi.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/clpfilter COMPONENT dev)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/minimal-host
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)
  if(WIN32)
    install(FILES ${CMAKE_SOURCE_DIR}/clpfilter.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT dev)
  endif()

  configure_file(${CMAKE_SOURCE_DIR}/cmake/install/clpfilter.pc.in
                 ${CMAKE_BINARY_DIR}/install/clpfilter.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/clpfilter.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/clpfilterConfig.cmake.in
    ${CMAKE_BINARY_DIR}/install/clpfilterConfig.cmake
    INSTALL_DESTINATION ${CLP_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/clpfilterConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${CMAKE_BINARY_DIR}/install/clpfilterConfig.cmake
                ${CMAKE_BINARY_DIR}/install/clpfilterConfigVersion.cmake
          DESTINATION ${CLP_INSTALL_CMAKEDIR} COMPONENT dev)

  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
                ${CMAKE_SOURCE_DIR}/docs/hosting.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endfunction()
