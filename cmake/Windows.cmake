# The Windows build (Z38_WINDOWS=ON with a toolchain of cmake/toolchains/):
# everything lands in the build folder itself, the folder shipped as is.
if(NOT WIN32)
  message(FATAL_ERROR "Z38_WINDOWS needs a Windows toolchain, e.g. -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake")
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Windows 7 and later; the runtime of the compiler linked in, so the
# folder needs no MinGW DLL beside it.
add_compile_options(-Wall -Wextra -Wpedantic)
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
add_link_options(-static -static-libgcc -static-libstdc++)

add_subdirectory(platform/os)
add_subdirectory(platform/core)
add_subdirectory(driver/os/win32)
add_subdirectory(z38/cli/win32)
add_subdirectory(tools/win32)
include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
