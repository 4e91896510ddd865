# Runs inside `cmake --install`, once before the first file (FELDKORB_STEP
# begin) and once after the last (end); see cmake/uninstall.cmake.

set(feldkorb_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# cpack's staging tree: nothing of it stays on this machine.
if(feldkorb_root MATCHES "/_CPack_Packages/")
  return()
endif()

if(FELDKORB_STEP STREQUAL "begin")
  set(FELDKORB_NEW_DIRS "")
  foreach(destination IN LISTS FELDKORB_DESTINATIONS)
    if(IS_ABSOLUTE "${destination}")
      continue()  # outside the prefix: not ours to remove
    endif()
    set(dir "${feldkorb_root}/${destination}")
    while(NOT dir STREQUAL feldkorb_root AND NOT EXISTS "${dir}")
      list(APPEND FELDKORB_NEW_DIRS "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endforeach()
  return()
endif()

# The manifest grows: an install to another prefix keeps what the ones before
# recorded.
set(entries "")
if(EXISTS "${FELDKORB_MANIFEST}")
  file(STRINGS "${FELDKORB_MANIFEST}" entries)
endif()
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  list(APPEND entries "file $ENV{DESTDIR}${file}")
endforeach()
foreach(dir IN LISTS FELDKORB_NEW_DIRS)
  list(APPEND entries "dir ${dir}")
endforeach()
list(REMOVE_DUPLICATES entries)
list(JOIN entries "\n" text)
file(WRITE "${FELDKORB_MANIFEST}" "${text}\n")
