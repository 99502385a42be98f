# Cross-compiles the Windows layer and the core files it needs with mingw-w64 (objects only).
# Header-only libraries of the build machine (nlohmann/json) are found after mingw's own headers.
file(MAKE_DIRECTORY "${OUT}")
foreach(source platform/windows/registry.cpp core/scheme.cpp platform/windows/discord_pipe.cpp core/discord.cpp
               core/deep_link.cpp)
  get_filename_component(name "${source}" NAME_WE)
  execute_process(
    COMMAND "${CXX}" -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -I "${SRC}"
            -idirafter /usr/include -c "${SRC}/${source}" -o "${OUT}/${name}.o"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${source} does not compile for Windows")
  endif()
endforeach()
