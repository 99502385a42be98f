# Turns a text file into a C++ source defining one std::string_view constant.
#   cmake -DIN=file -DOUT=file.cpp -DNAME=orvantide::kPageScript -P embed_text.cmake
file(READ "${IN}" content)
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${NAME}")
set(ns "${CMAKE_MATCH_1}")
set(id "${CMAKE_MATCH_2}")
set(text "// Generated from ${IN}. Do not edit.\n#include <string_view>\nnamespace ${ns} {\nextern const std::string_view ${id};\nconst std::string_view ${id} = R\"ORVANTIDE_EMBED(${content})ORVANTIDE_EMBED\";\n}\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
