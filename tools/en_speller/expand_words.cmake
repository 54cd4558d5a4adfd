# Expands the stems of a hunspell dictionary by their affix rules:
#   cmake -DUNMUNCH=... -DDIC=... -DAFF=... -DOUT=... -P expand_words.cmake
execute_process(COMMAND ${UNMUNCH} ${DIC} ${AFF} OUTPUT_FILE ${OUT}.tmp ERROR_QUIET
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "unmunch failed (${rc})")
endif()
file(RENAME ${OUT}.tmp ${OUT})
