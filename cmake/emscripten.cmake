# WebAssembly build with Debian's emscripten, offline: no ports, and emscripten's cache
# kept in the build folder, so nothing outside the tree is written. The cache reuses the
# libraries Debian ships prebuilt (linked, not copied); only the lock file is our own.
set(CLP_EM_SYSTEM_CACHE /usr/share/emscripten/cache)
set(CLP_EM_CACHE ${CMAKE_BINARY_DIR}/emcache)
if(NOT EXISTS ${CLP_EM_CACHE}/sysroot)
  file(MAKE_DIRECTORY ${CLP_EM_CACHE})
  file(CREATE_LINK ${CLP_EM_SYSTEM_CACHE}/sysroot ${CLP_EM_CACHE}/sysroot SYMBOLIC)
  file(CREATE_LINK ${CLP_EM_SYSTEM_CACHE}/build ${CLP_EM_CACHE}/build SYMBOLIC)
  file(COPY ${CLP_EM_SYSTEM_CACHE}/sysroot_install.stamp DESTINATION ${CLP_EM_CACHE})
endif()

# emscripten's tools run under the machine's Node, which finds Debian's node-acorn only
# through NODE_PATH; the same settings reach every compile and link through the launchers.
set(ENV{EM_CACHE} ${CLP_EM_CACHE})
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CLP_EM_ENV /usr/bin/env EM_CACHE=${CLP_EM_CACHE} NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${CLP_EM_ENV})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CLP_EM_ENV})
set(CMAKE_C_LINKER_LAUNCHER ${CLP_EM_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${CLP_EM_ENV})

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
