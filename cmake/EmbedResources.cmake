# SPDX-License-Identifier: MIT
# ks_embed_resources(target NAMES n1 n2 ... FILES f1 f2 ...)
# Embeds files into a target at build time and registers each under its name (matched ignoring
# case) in the process-wide resource registry when the library is loaded. NAMES, when given,
# holds one name per file, in order (configuration fails otherwise); without it each file is
# registered under its file name.
# The script beside this file, found from the function so that it works in any calling project.

function(ks_embed_resources target)
  cmake_parse_arguments(E "" "" "NAMES;FILES" ${ARGN})
  list(LENGTH E_FILES n)
  if(n EQUAL 0)
    return()
  endif()
  if(NOT E_NAMES)
    foreach(f ${E_FILES})
      get_filename_component(base ${f} NAME)
      list(APPEND E_NAMES ${base})
    endforeach()
  endif()
  # Names pair with files by position; a missing or extra one would shift every later pair.
  list(LENGTH E_NAMES names_count)
  if(NOT names_count EQUAL n)
    message(FATAL_ERROR "ks_embed_resources(${target}): ${names_count} NAMES for ${n} FILES; "
                        "give one name per file, in the same order")
  endif()
  set(abs_files)
  foreach(f ${E_FILES})
    get_filename_component(af ${f} ABSOLUTE)
    list(APPEND abs_files ${af})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  string(REPLACE ";" "|" names_arg "${E_NAMES}")
  string(REPLACE ";" "|" files_arg "${abs_files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMES=${names_arg} -DFILES=${files_arg}
            -DTAG=${target} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed.cmake
    DEPENDS ${abs_files} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed.cmake
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
