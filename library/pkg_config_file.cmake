# Writes sqrt2.pc for the prefix being installed into and installs it beside
# the library (library/CMakeLists.txt includes this at install time, so that
# `cmake --install build --prefix P` gives P's paths). Takes sqrt2_pc_in,
# sqrt2_pc_out, sqrt2_libdir, sqrt2_includedir (relative to the prefix or
# absolute) and PROJECT_VERSION.
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind libdir includedir)
  if(IS_ABSOLUTE "${sqrt2_${kind}}")
    set(${kind} "${sqrt2_${kind}}")
  else()
    set(${kind} "\${prefix}/${sqrt2_${kind}}")
  endif()
endforeach()
configure_file("${sqrt2_pc_in}" "${sqrt2_pc_out}" @ONLY)
if(IS_ABSOLUTE "${sqrt2_libdir}")
  set(pkg_config_dir "${sqrt2_libdir}/pkgconfig")
else()
  set(pkg_config_dir "${CMAKE_INSTALL_PREFIX}/${sqrt2_libdir}/pkgconfig")
endif()
file(INSTALL DESTINATION "${pkg_config_dir}" TYPE FILE FILES "${sqrt2_pc_out}")
