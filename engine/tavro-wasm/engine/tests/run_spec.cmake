# Converts one .wast file of the conformance suite with wast2json and runs it with wasm-spec-runner.
get_filename_component(name ${WAST} NAME_WE)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${WAST2JSON} --enable-all ${WAST} -o ${OUT}/${name}.json
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  # wabt's --enable-all also turns on typed function references, under which a few files of the 2.0 suite
  # no longer type-check (ref.func becomes a typed reference); those convert with the default 2.0 features.
  message(STATUS "wast2json --enable-all failed (${err}); converting with the default feature set")
  file(REMOVE_RECURSE ${OUT})
  file(MAKE_DIRECTORY ${OUT})
  execute_process(COMMAND ${WAST2JSON} ${WAST} -o ${OUT}/${name}.json RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wast2json failed on ${WAST}")
  endif()
endif()
execute_process(COMMAND ${RUNNER} ${OUT}/${name}.json RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "conformance failures in ${name}")
endif()
