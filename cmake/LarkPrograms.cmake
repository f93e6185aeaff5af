# The target lark_programs: everything that lands in the program folder
# (build/bin), the programs, shared libraries and plug-ins, with what they
# link, and nothing else: no test, test plug-in or benchmark. ./run.sh
# builds only this; a later full build (./test.sh) finds it done.
# lark_collect_programs() runs once every component is declared, so a
# program added anywhere, with the helpers of LarkBuild.cmake or without,
# joins by where it lands.
add_custom_target(lark_programs)

function(lark_collect_programs)
  lark_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(name IN LISTS targets)
    get_target_property(type ${name} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(dir ${name} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      get_target_property(dir ${name} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(dir STREQUAL "${LARK_BIN_DIR}")
      add_dependencies(lark_programs ${name})
    endif()
  endforeach()
endfunction()
