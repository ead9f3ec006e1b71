# The man page has a subsection per command with its options, and EXIT STATUS, EXAMPLES and
# SEE ALSO. Usage: cmake -DPAGE=viv71.1 -P check_man_page.cmake
file(READ ${PAGE} page)
foreach(part ".SH COMMANDS" ".SS info" ".SS screenshot" ".SS recordings" ".SS copy" ".SS flash"
             ".SS slots read" ".SS slots write" ".SS slots clear" "\\-\\-name\\-by" "\\-\\-json"
             ".SH \"EXIT STATUS\"" ".SH EXAMPLES" ".SH \"SEE ALSO\"" "ZAQ0010")
  string(FIND "${page}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "The man page has no '${part}'")
  endif()
endforeach()
