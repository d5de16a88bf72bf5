# Run by cpack once everything is installed into its staging folder (a
# pre-build script): the package's Depends are the shared libraries its
# programs link, as dpkg-shlibdeps names their Debian packages. CPack's own
# CPACK_DEBIAN_PACKAGE_SHLIBDEPS would run `file` on each of the four
# thousand files of share/qelt-lod-mesh/node_modules first: almost three
# minutes against a second here, for the same line.
find_program(QELT_SHLIBDEPS dpkg-shlibdeps)
find_program(QELT_READELF readelf)
if(NOT QELT_SHLIBDEPS OR NOT QELT_READELF)
    message(FATAL_ERROR "packaging: dpkg-shlibdeps and readelf are needed (Debian's dpkg-dev and binutils)")
endif()

file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
set(linked "")
foreach(program IN LISTS programs)
    # The filter is static: nothing to name for it.
    execute_process(COMMAND ${QELT_READELF} -d ${program} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    if(dynamic MATCHES "\\(NEEDED\\)")
        list(APPEND linked ${program})
    endif()
endforeach()
if(NOT linked)
    message(FATAL_ERROR "packaging: no dynamically linked program in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps reads a debian/control of the folder it runs in.
set(scratch "${CPACK_TEMPORARY_DIRECTORY}.shlibdeps")
file(REMOVE_RECURSE ${scratch})
file(WRITE "${scratch}/debian/control" "")
execute_process(COMMAND ${QELT_SHLIBDEPS} -O ${linked}
                WORKING_DIRECTORY ${scratch}
                RESULT_VARIABLE status OUTPUT_VARIABLE found ERROR_VARIABLE warnings
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${scratch})
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "packaging: dpkg-shlibdeps failed (${status}) on ${linked}:\n${warnings}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "packaging: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
