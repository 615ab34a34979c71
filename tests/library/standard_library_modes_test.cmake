# The public headers refuse the modes of libstdc++ that lay its containers
# and strings out otherwise than the library was built with:
#   cmake -DCXX=... -DSOURCE_DIR=... -DWORK_DIR=... -P standard_library_modes_test.cmake
# Each header of include/sqrt2/, included alone by a tiny program, compiles
# as it is and fails to compile, with the headers' message, under each mode.
foreach(variable CXX SOURCE_DIR WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# mode | what the message says of it
set(modes
  "-D_GLIBCXX_DEBUG|built with -D_GLIBCXX_DEBUG, whose containers are laid out otherwise"
  "-D_GLIBCXX_USE_CXX11_ABI=0|built with -D_GLIBCXX_USE_CXX11_ABI=0, whose strings are laid out otherwise")

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB headers RELATIVE ${SOURCE_DIR}/include ${SOURCE_DIR}/include/sqrt2/*.h)
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  set(program ${WORK_DIR}/${name}.cpp)
  file(WRITE ${program} "#include \"${header}\"\nint main() { return 0; }\n")
  set(compile ${CXX} -std=c++17 -fsyntax-only -I${SOURCE_DIR}/include ${program})
  execute_process(COMMAND ${compile} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${header} does not compile as it is:\n${err}")
  endif()
  foreach(mode ${modes})
    string(REPLACE "|" ";" mode "${mode}")
    list(GET mode 0 flag)
    list(GET mode 1 message)
    execute_process(COMMAND ${CXX} ${flag} -std=c++17 -fsyntax-only -I${SOURCE_DIR}/include ${program}
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    string(FIND "${err}" "${message}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "${header} under ${flag}: status ${status}, no \"${message}\" in:\n${err}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
