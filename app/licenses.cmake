# Fills the "licenses" folder beside the program after it is linked, from what
# is installed on the build machine (nothing here is written by hand):
#
#   libraries/<package>.txt        the Debian copyright file of every package
#                                  that ships a library the program loads or
#                                  links statically
#   dear-imgui.txt                 Dear ImGui's (the package of its library)
#   pronunciation-dictionary.txt   the notice of the English dictionary's package
#
# The fonts' licences are put there when the build is configured.
#
#   cmake -DEXECUTABLE=<program> -DOUT=<licenses folder> -DSTATIC_LIBS=<a|b>
#         -DIMGUI_LIB=<libimgui.a> -DDICTIONARY=<dictionary file> -P licenses.cmake

foreach(var EXECUTABLE OUT IMGUI_LIB DICTIONARY)
  if(NOT ${var})
    message(FATAL_ERROR "licenses.cmake: ${var} is not set")
  endif()
endforeach()

set(doc_root "/usr/share/doc")

# The Debian packages that installed `files`: for each file, in order, its
# package, or "-" when none did. Each file is tried as given, then (merged
# /lib and /usr/lib leave both forms in the records) with the /usr prefix
# taken off or put on, then as its resolved path; one dpkg-query per round.
function(owning_packages files out)
  set(result)
  set(index 0)
  foreach(f ${files})
    set(pkg_${index} "-")
    get_filename_component(real "${f}" REALPATH)
    if(f MATCHES "^/usr(/.*)$")
      set(other "${CMAKE_MATCH_1}")
    else()
      set(other "/usr${f}")
    endif()
    set(try_${index} "${f};${other};${real}")
    math(EXPR index "${index} + 1")
  endforeach()
  math(EXPR last "${index} - 1")
  foreach(round 0 1 2)
    set(asked)
    if(index GREATER 0)
      foreach(i RANGE ${last})
        if(pkg_${i} STREQUAL "-")
          list(GET try_${i} ${round} candidate)
          list(APPEND asked "${candidate}")
        endif()
      endforeach()
    endif()
    if(NOT asked)
      break()
    endif()
    execute_process(COMMAND dpkg-query -S ${asked} OUTPUT_VARIABLE found ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${found}")
    foreach(line ${lines})
      if(line MATCHES "^([^:, ]+)[^ ]*: (/.*)$")
        set(package "${CMAKE_MATCH_1}")
        set(path "${CMAKE_MATCH_2}")
        foreach(i RANGE ${last})
          list(GET try_${i} ${round} candidate)
          if(pkg_${i} STREQUAL "-" AND candidate STREQUAL path)
            set(pkg_${i} "${package}")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  if(index GREATER 0)
    foreach(i RANGE ${last})
      list(APPEND result "${pkg_${i}}")
    endforeach()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(copy_copyright package destination)
  set(source "${doc_root}/${package}/copyright")
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "licenses.cmake: ${package} has no ${source}")
  endif()
  file(SIZE "${source}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "licenses.cmake: ${source} is empty")
  endif()
  configure_file("${source}" "${destination}" COPYONLY)
endfunction()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${EXECUTABLE}"
  RESOLVED_DEPENDENCIES_VAR shared
  UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
  message(FATAL_ERROR "licenses.cmake: libraries not found for ${EXECUTABLE}: ${unresolved}")
endif()

string(REPLACE "|" ";" STATIC_LIBS "${STATIC_LIBS}")
set(libraries ${shared} ${STATIC_LIBS} "${IMGUI_LIB}" "${DICTIONARY}")
owning_packages("${libraries}" owners)
set(packages)
foreach(lib package IN ZIP_LISTS libraries owners)
  if(package STREQUAL "-")
    message(FATAL_ERROR "licenses.cmake: no Debian package ships ${lib}, so its licence is unknown")
  endif()
  if(lib STREQUAL DICTIONARY)
    set(dictionary_package "${package}")
  elseif(lib STREQUAL IMGUI_LIB)
    set(imgui_package "${package}")
    list(APPEND packages "${package}")
  else()
    list(APPEND packages "${package}")
  endif()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

# A library dropped since the last build leaves no stale licence behind.
file(REMOVE_RECURSE "${OUT}/libraries")
file(MAKE_DIRECTORY "${OUT}/libraries")
foreach(package ${packages})
  copy_copyright("${package}" "${OUT}/libraries/${package}.txt")
endforeach()

copy_copyright("${imgui_package}" "${OUT}/dear-imgui.txt")
copy_copyright("${dictionary_package}" "${OUT}/pronunciation-dictionary.txt")
