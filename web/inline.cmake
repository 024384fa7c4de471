# Writes OUT: TEMPLATE with the JavaScript file JS in place of
# @VEQKIT_TEXT_JS@, so that the page is one self-contained file.
file(READ "${TEMPLATE}" page)
file(READ "${JS}" js)
string(FIND "${js}" "</script" closes)
if(NOT closes EQUAL -1)
  message(FATAL_ERROR "${JS} holds </script and cannot be inlined")
endif()
string(REPLACE "@VEQKIT_TEXT_JS@" "${js}" page "${page}")
file(WRITE "${OUT}" "${page}")
