# Writes the Debian copyright file (machine-readable format 1.0) from LICENSE:
#   cmake -DLICENSE=LICENSE -DCONTACT="NAME <MAIL>" -DOUTPUT=copyright -P debian_copyright.cmake
# The year and holder come from LICENSE's "Copyright (c)" line and the licence text from
# what follows it, so that the two files never disagree.
file(READ "${LICENSE}" text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n" line "${text}")
if(NOT line)
  message(FATAL_ERROR "${LICENSE}: no \"Copyright (c) YEAR HOLDER\" line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(FIND "${text}" "${line}" at)
string(LENGTH "${line}" length)
math(EXPR body_at "${at} + ${length}")
string(SUBSTRING "${text}" ${body_at} -1 body)
string(STRIP "${body}" body)
if(NOT body MATCHES "^Permission is hereby granted, free of charge")
  message(FATAL_ERROR "${LICENSE}: the MIT licence text must follow the Copyright line")
endif()
# In the copyright file the text is a field's continuation: each line begins with a
# blank and an empty line is a lone full stop. Debian names the MIT licence "Expat".
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
file(WRITE "${OUTPUT}.new"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zerobyte
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat
 ${body}
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
