# Writes a manual page for a program that has no page of its own, from its
# --help text, whose first line is "name: what it does":
#   cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y.z -DOUT=page.1 -P help_to_man.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REGEX MATCH "^[^\n]*" first "${help}")
string(REGEX REPLACE "^[^:]*: *" "" summary "${first}")
if(summary STREQUAL first)
  set(summary "${NAME}")
endif()
# Taken literally by troff: backslashes doubled, and a line that starts with
# a dot or an apostrophe is no request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
file(WRITE "${OUT}" ".TH ${title} 1 \"\" \"Zorvan ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
.nf
${help}
.fi
")
