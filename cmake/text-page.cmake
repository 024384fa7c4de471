# Writes OUT: the manual page PAGE as plain UTF-8 text, by MANDOC, with
# no overstrike (the bold and underline a terminal draws), and with CR LF
# line ends when NEWLINES is CRLF (the Windows kits).
execute_process(COMMAND ${MANDOC} -T utf8 -O width=78 ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${MANDOC} could not format ${PAGE}")
endif()
# Underline is "_", backspace, the letter; bold the letter, backspace,
# the letter again. The pages embolden and underline ASCII alone.
string(ASCII 8 bs)
string(REPLACE "_${bs}" "" text "${text}")
string(REGEX REPLACE "[ -~]${bs}" "" text "${text}")
string(FIND "${text}" "${bs}" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "${PAGE}: an emboldened or underlined letter beyond ASCII, which the text cannot show")
endif()
if(NEWLINES STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
