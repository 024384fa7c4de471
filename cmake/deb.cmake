# The team's tools as a Debian package, veqkit-team_VERSION_ARCH.deb, by
# CPack's DEB generator: txtconv, mktext and mkpatch in usr/bin, their
# manual pages, their bash completion, the team's guide, the README, the
# copyright file and the changelog; its dependencies as dpkg-shlibdeps
# finds them (the programs are static: none). The players' install and
# uninstall stay out: they run from the game's folder, as the kits have
# them. Component teamdeb, packed by the kits target's second CPack run
# (kit_deb_command), which alone installs under /usr.
# Included by kits.cmake on Linux.

find_program(KIT_GZIP gzip REQUIRED)
set(deb_stage ${CMAKE_BINARY_DIR}/deb)
set(deb_doc share/doc/veqkit-team)
# Compressed as Debian's policy has them: gzip -9n, no name or time in
# the header, so that two builds make one package.
set(deb_gzipped "")
function(deb_gzip source name)
  add_custom_command(OUTPUT ${deb_stage}/${name}.gz
    COMMAND ${KIT_GZIP} -9nc ${source} > ${deb_stage}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND deb_gzipped ${deb_stage}/${name}.gz)
  set(deb_gzipped ${deb_gzipped} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${deb_stage})
configure_file(docs/debian/changelog ${deb_stage}/changelog @ONLY)
foreach(program ${KIT_TEAM_PROGRAMS})
  deb_gzip(${CMAKE_SOURCE_DIR}/man/${program}.1 ${program}.1)
  install(FILES ${deb_stage}/${program}.1.gz DESTINATION share/man/man1 COMPONENT teamdeb)
  install(FILES completion/veqkit.bash DESTINATION share/bash-completion/completions RENAME ${program}
          COMPONENT teamdeb)
endforeach()
deb_gzip(${deb_stage}/changelog changelog)
add_custom_target(deb_files ALL DEPENDS ${deb_gzipped})
set(kit_deb_depends deb_files)
kit_install_programs(bin teamdeb ${KIT_TEAM_PROGRAMS})
install(FILES ${deb_stage}/changelog.gz docs/debian/copyright DESTINATION ${deb_doc} COMPONENT teamdeb)
install(FILES ${CMAKE_BINARY_DIR}/kit-docs/team.txt DESTINATION ${deb_doc} RENAME team-guide.txt COMPONENT teamdeb)
install(FILES README.md DESTINATION ${deb_doc} COMPONENT teamdeb)
install(FILES docs/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME veqkit-team
        COMPONENT teamdeb)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TEAMDEB_PACKAGE_NAME veqkit-team)
set(CPACK_DEBIAN_TEAMDEB_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VEQ Russian localisation team <veqkit-team@localisation.invalid>")
set(kit_deb_summary "tools of the VEQ Russian localisation team")
set(CPACK_DEBIAN_TEAMDEB_DESCRIPTION "txtconv and mktext convert the translators' Russian texts (code page 866;
UTF-8, UTF-16 and the other Cyrillic code pages) into the game's text
encoding, strictly, and show game texts back; mkpatch makes, lists and
checks the patch files and check files that the players' install applies.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(kit_deb_command COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
    -D CPACK_COMPONENTS_ALL=teamdeb -D CPACK_PACKAGING_INSTALL_PREFIX=/usr
    "-D CPACK_PACKAGE_DESCRIPTION_SUMMARY=${kit_deb_summary}")
