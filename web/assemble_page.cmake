# Puts the engine and the page's script into the page's template, each in
# its own script element. Run as cmake -P with TEMPLATE, PAGE_SCRIPT,
# ENGINE and OUTPUT set.
file(READ "${TEMPLATE}" page)
file(READ "${ENGINE}" engine)
file(READ "${PAGE_SCRIPT}" script)
# The scripts' comments and indentation are for their readers in the
# source: they stay out of the page, whose size is kept small. No string of
# the page's script or of the engine's own parts spans lines, so
# indentation is never inside one.
foreach(part script engine)
  string(REGEX REPLACE "(^|\n)[ ]*//[^\n]*" "" ${part} "${${part}}")
  string(REGEX REPLACE "\n[ ]+" "\n" ${part} "${${part}}")
endforeach()
foreach(part engine script)
  # Inline, "</script" would end the element early.
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "the page's ${part} holds </script, which would end it in the page")
  endif()
endforeach()
foreach(marker "<!-- engine -->" "<!-- page script -->")
  string(FIND "${page}" "${marker}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no ${marker}")
  endif()
endforeach()
string(REPLACE "<!-- engine -->" "<script>\n${engine}</script>" page "${page}")
string(REPLACE "<!-- page script -->" "<script>\n${script}</script>" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
