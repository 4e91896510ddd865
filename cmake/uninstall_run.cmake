# cmake -DFELDKORB_MANIFEST=FILE -P uninstall_run.cmake: removes every file
# that FILE lists, then every directory it lists that is empty by then
# (deepest first), then FILE. See cmake/uninstall.cmake.

if(NOT EXISTS "${FELDKORB_MANIFEST}")
  message(STATUS "Nothing to remove: no ${FELDKORB_MANIFEST} (nothing installed from this build tree, or removed already)")
  return()
endif()

file(STRINGS "${FELDKORB_MANIFEST}" entries)
set(dirs "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^file (.+)$")
    set(file "${CMAKE_MATCH_1}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing: ${file}")
      file(REMOVE "${file}")
      if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(FATAL_ERROR "Cannot remove ${file}; ${FELDKORB_MANIFEST} is kept")
      endif()
    else()
      message(STATUS "Not there: ${file}")
    endif()
  elseif(entry MATCHES "^dir (.+)$")
    list(APPEND dirs "${CMAKE_MATCH_1}")
  endif()
endforeach()

# A directory's path is longer than its parent's: longest first.
set(keyed "")
foreach(dir IN LISTS dirs)
  string(LENGTH "${dir}" length)
  math(EXPR key "100000 + ${length}")  # same width, so that text order is number order
  list(APPEND keyed "${key} ${dir}")
endforeach()
list(SORT keyed ORDER DESCENDING)
foreach(entry IN LISTS keyed)
  string(SUBSTRING "${entry}" 7 -1 dir)
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    # rmdir removes a directory only when it is empty.
    execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(STATUS "Left, not empty: ${dir}")
    else()
      message(STATUS "Removed: ${dir}")
    endif()
  endif()
endforeach()
file(REMOVE "${FELDKORB_MANIFEST}")
