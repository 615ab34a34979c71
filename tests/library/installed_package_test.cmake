# The installed library as a program outside the tree uses it:
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DTOOL=... [-DPYTHON=...] -P installed_package_test.cmake
# installs the build into a fresh prefix, configures, builds and runs
# examples/ against it, and compares its output with the batch tool's bytes;
# the same program built with pkg-config's flags alone writes them too; the
# manual pages and the completion are installed; a program asking for another
# major version is refused. With PYTHON: the same install
# into HOME/.local (the README's line) gives a module that Python imports
# without PYTHONPATH.
foreach(variable BUILD_DIR SOURCE_DIR WORK_DIR TOOL)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run)  # COMMAND... : runs it, stops with its output when it fails
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# the example, configured and built against the prefix alone
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
foreach(steps 1 2)
  run(${WORK_DIR}/example/refine_off ${SOURCE_DIR}/tests/data/lenient/comment_lines_inside_blocks.off
      ${WORK_DIR}/example-${steps}.off ${steps})
  run(${TOOL} --lenient -n ${steps} ${SOURCE_DIR}/tests/data/lenient/comment_lines_inside_blocks.off
      ${WORK_DIR}/tool-${steps}.off)
  file(SHA256 ${WORK_DIR}/example-${steps}.off example_hash)
  file(SHA256 ${WORK_DIR}/tool-${steps}.off tool_hash)
  if(NOT example_hash STREQUAL tool_hash)
    message(FATAL_ERROR "the example's ${steps}-step file differs from the tool's")
  endif()
endforeach()

# what the example says of a file it does not read: status 1, no output, and
# stderr beginning with `expected` (a missing file named once, a refused one
# with its name, line and cause)
function(expect_unread input expected)
  execute_process(COMMAND ${WORK_DIR}/example/refine_off ${input} ${WORK_DIR}/unread.off
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${expected}" at)
  if(NOT status EQUAL 1 OR NOT at EQUAL 0 OR EXISTS ${WORK_DIR}/unread.off)
    message(FATAL_ERROR "the example on ${input}: status ${status}, said\n${err}\nnot what begins\n${expected}")
  endif()
endfunction()
expect_unread(${WORK_DIR}/missing.off "refine_off: ${WORK_DIR}/missing.off: No such file or directory\n")
set(refused ${SOURCE_DIR}/tests/data/lenient/four_coordinate_header.off)
expect_unread(${refused} "refine_off: ${refused}: line 1: header 4OFF")

# the example built by the compiler alone with pkg-config's flags (sqrt2.pc),
# giving the same bytes
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CXX_COMPILER NAMES c++ g++ REQUIRED)
file(GLOB pc_file ${prefix}/lib*/pkgconfig/sqrt2.pc ${prefix}/lib/*/pkgconfig/sqrt2.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no sqrt2.pc installed under ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs sqrt2
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --variable=libdir sqrt2
                OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT pc_flags MATCHES "-I${prefix}/include" OR NOT EXISTS ${pc_libdir}/libsqrt2.so)
  message(FATAL_ERROR "pkg-config gives '${pc_flags}' and libdir '${pc_libdir}' for ${prefix}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${CXX_COMPILER} ${SOURCE_DIR}/examples/main.cpp ${pc_flags} -o ${WORK_DIR}/refine_off_pkg_config)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pc_libdir} ${WORK_DIR}/refine_off_pkg_config
    ${SOURCE_DIR}/tests/data/lenient/comment_lines_inside_blocks.off ${WORK_DIR}/pkg-config-2.off 2)
file(SHA256 ${WORK_DIR}/pkg-config-2.off pkg_config_hash)
if(NOT pkg_config_hash STREQUAL tool_hash)
  message(FATAL_ERROR "the example built with pkg-config's flags writes other bytes than the tool")
endif()

# the manual pages and the completion, where man and bash-completion look
foreach(file share/man/man1/sqrt2-subdivide.1 share/man/man1/sqrt2-viewer.1
             share/bash-completion/completions/sqrt2-subdivide)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "cmake --install put no ${file} into ${prefix}")
  endif()
endforeach()

# the version the package configuration checks: 3.x is found, another major
# version (4.0, or 2.9, which a newer 3.0.0 would otherwise satisfy) is not
file(STRINGS ${SOURCE_DIR}/examples/CMakeLists.txt minimum REGEX "^cmake_minimum_required")
foreach(wanted 4.0 2.9)
  set(project_dir ${WORK_DIR}/version-${wanted})
  file(MAKE_DIRECTORY ${project_dir})
  file(WRITE ${project_dir}/CMakeLists.txt
       "${minimum}\nproject(wants LANGUAGES CXX)\nfind_package(Sqrt2 ${wanted} CONFIG REQUIRED)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project_dir} -B ${project_dir}/build -DCMAKE_PREFIX_PATH=${prefix}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT err MATCHES "Sqrt2Config.cmake, version: ")
    message(FATAL_ERROR "a program asking for version ${wanted} was not refused by the version file:\n${err}")
  endif()
endforeach()

# the Python module through the README's install line, in a home of its own
if(PYTHON)
  set(home ${WORK_DIR}/home)
  file(MAKE_DIRECTORY ${home})
  run(${CMAKE_COMMAND} -E env HOME=${home} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${home}/.local)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PYTHONHOME --unset=PYTHONNOUSERSITE
                          HOME=${home} ${PYTHON} -c "import sqrt2; print(sqrt2.__file__)"
                  RESULT_VARIABLE status OUTPUT_VARIABLE module ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT module MATCHES "^${home}/.local/")
    message(FATAL_ERROR "${PYTHON} does not import the module installed into ${home}/.local: ${module}${err}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
