# The README shows the example files as they are: each one, as a fenced code block, must be in it.
# cmake -DREADME=... -DFILES="a;b" -P readme_shows.cmake
file(READ "${README}" readme)
foreach(f ${FILES})
  file(READ "${f}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(text "\n${text}\n```\n")
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not show ${f} as it is")
  endif()
endforeach()
