# The packages: on Linux two .debs for i386, clpfilter (the filter, its kernel and GDI
# libraries, the tool) and clpfilter-dev (the SDK); on Windows one zip of everything.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME clpfilter)
set(CPACK_PACKAGE_VENDOR "clpfilter")
set(CPACK_PACKAGE_CONTACT "clpfilter maintainers <clpfilter@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-format filter for Windows clipboard files")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME clpfilter)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME clpfilter-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  # libwmf draws a metafile's text only with the URW fonts it maps Windows' faces to.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-urw-base35")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
  # Control files get the modes Debian asks for, whatever the checkout's umask gave them.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "clpfilter (= ${PROJECT_VERSION})")
  # The MIME type is read from the shared database, which shared-mime-info builds; the
  # tool and its thumbnailer work without it.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "shared-mime-info")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
      "filter, kernel and tool for Windows clipboard files\n The filter library, its kernel and GDI libraries, and the clp tool.")
  set(CPACK_COMPONENT_DEV_DESCRIPTION
      "SDK for hosts of the Windows clipboard file filter\n The headers, pkg-config file, CMake package and host guide.")
endif()
set(CPACK_COMPONENTS_ALL runtime dev)

# What Debian asks of each package's documents: the copyright, a compressed changelog,
# and the lintian overrides for what is so by design.
if(NOT WIN32)
  set(clp_changelog ${CMAKE_BINARY_DIR}/install/changelog.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
  execute_process(COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/CHANGELOG.md
                  OUTPUT_FILE ${clp_changelog} COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${clp_changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/clpfilter COMPONENT runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${clp_changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/clpfilter-dev COMPONENT dev)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME clpfilter
          COMPONENT runtime)
endif()
include(CPack)
