# Installs the build into a fresh prefix and checks that both programs land in its bin folder:
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(program tonefold tonefold-merge)
  if(NOT EXISTS "${PREFIX}/bin/${program}" OR IS_DIRECTORY "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "${program} was not installed in ${PREFIX}/bin")
  endif()
endforeach()
# The merge program runs from where it was installed.
execute_process(COMMAND "${PREFIX}/bin/tonefold-merge" --help RESULT_VARIABLE result
                OUTPUT_VARIABLE usage)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT result EQUAL 0 OR NOT usage MATCHES "^usage: tonefold-merge")
  message(FATAL_ERROR "the installed tonefold-merge --help answered ${result}: ${usage}")
endif()
