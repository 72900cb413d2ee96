# Precompiled headers: most of a translation unit's compile time goes into the headers of the
# libraries (gtkmm, GLib, WebKitGTK, the standard library, JSON, GoogleTest), the same in every
# file of a target. Each target with enough sources compiles them once, from the library
# headers that its own files and the headers of the modules it depends on include, and every
# source of the target starts from the result.
#
# Each target precompiles its own set with its own flags, so the headers always match the
# definitions and include paths its sources are compiled with. Only library headers that cannot
# change the meaning of the project's code are taken: no X11 or Wayland headers (whose macros
# would reach every file), no operating-system headers.
# Off until a full build with them has been measured against one without on a quiet machine.
option(KVN_PRECOMPILED_HEADERS "Compile the library headers of each target once" OFF)

# A target with fewer sources compiles its headers no faster from a precompiled set.
set(KVN_PCH_MINIMUM_SOURCES 3)

# The library headers worth precompiling: the standard library's and these libraries'.
set(KVN_PCH_LIBRARY_PREFIXES
  "glib.h" "glib-object.h" "gio/" "glibmm" "giomm" "gdkmm" "gtkmm" "gtk/" "gdk/" "pangomm"
  "sigc++" "webkit/" "jsc/" "nlohmann/" "fmt/" "gtest/" "gmock/" "date/" "unicode/")

# The library headers that `files` include, in `out`.
function(kvn_library_includes out)
  set(headers)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" header "${line}")
      if(header MATCHES "[Xx]11|wayland")
        continue()
      endif()
      set(taken OFF)
      if(NOT header MATCHES "[/.]")
        set(taken ON)  # a standard library header
      else()
        foreach(prefix ${KVN_PCH_LIBRARY_PREFIXES})
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(taken ON)
            break()
          endif()
        endforeach()
      endif()
      if(taken)
        list(APPEND headers "<${header}>")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  list(SORT headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# kvn_precompile_headers(TARGET SOURCES... [HEADERS headers...]): TARGET, built from SOURCES,
# precompiles the library headers that SOURCES and the further files HEADERS include.
function(kvn_precompile_headers target)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS" ${ARGN})
  list(LENGTH ARG_SOURCES count)
  if(NOT KVN_PRECOMPILED_HEADERS OR count LESS KVN_PCH_MINIMUM_SOURCES)
    return()
  endif()
  kvn_library_includes(headers ${ARG_SOURCES} ${ARG_HEADERS})
  if(headers)
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()
