# Run by CPack on the staged packages before they are built: strips what
# Debian's own packaging strips, so that the packages carry no compiler
# comments or notes (.comment, .note) and the static libraries no debug
# information or archive dates. CPack has stripped the program of its symbols
# already. .note.* sections (the stack marking among them) stay.
file(GLOB_RECURSE _programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*")
file(GLOB_RECURSE _archives LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.a")
foreach(file ${_programs} ${_archives})
  set(options --remove-section=.comment --remove-section=.note)
  if(file MATCHES "\\.a$")
    list(APPEND options --strip-debug --enable-deterministic-archives)
  endif()
  execute_process(COMMAND ${CPACK_TPA_STRIP} ${options} ${file} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CPACK_TPA_STRIP} failed on ${file}")
  endif()
endforeach()
