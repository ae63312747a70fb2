# QUORVEL_IMS_SCHEMAS: the folder of the IMS DTDs and schemas that exporter tests validate against,
# read where it lies (never copied). Looked for as shared/testdata/ims beside the source tree, beside
# the main checkout when the source tree is a git worktree, and beside the repository a clone was
# made from when that is a folder on this machine.
function(quorvel_find_ims_schemas)
  if(DEFINED QUORVEL_IMS_SCHEMAS)
    return()
  endif()
  set(_candidates ${CMAKE_SOURCE_DIR}/../shared/testdata/ims)
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute --git-common-dir
                  OUTPUT_VARIABLE _common OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_common)
    get_filename_component(_main ${_common} DIRECTORY)
    list(APPEND _candidates ${_main}/../shared/testdata/ims)
  endif()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} remote get-url origin
                  OUTPUT_VARIABLE _origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "^file://" "" _origin "${_origin}")
  if(_origin MATCHES "^/" AND IS_DIRECTORY ${_origin})
    list(APPEND _candidates ${_origin}/../shared/testdata/ims)
  endif()
  list(GET _candidates 0 _found)
  foreach(_dir IN LISTS _candidates)
    if(IS_DIRECTORY ${_dir})
      set(_found ${_dir})
      break()
    endif()
  endforeach()
  get_filename_component(_found ${_found} ABSOLUTE)
  set(QUORVEL_IMS_SCHEMAS ${_found} CACHE PATH "Folder of the IMS DTDs and schemas the exporter tests validate against")
endfunction()
