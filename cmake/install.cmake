# What `cmake --install` puts where (the layout at the top of CMakeLists.txt),
# and the Debian package CPack makes of it (`cpack -G DEB`, see ./package).

# The maintainers, as the project's history names them (the package's
# Maintainer, its changelog, and packaging/copyright).
set(bmc_maintainer "Seed dd2a53a1 maintainers <maintainers@users.noreply.c-seed-dd2a53a1.example>")

# The programs; the extractor only bmc runs goes to libexec/bmc.
set(bmc_installed_programs bmc wcinstall isamtool mkwildcat mkdisc mkfont mkicons)
if(TARGET discexport)
  list(APPEND bmc_installed_programs discexport)
endif()
install(TARGETS ${bmc_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pkunzip RUNTIME DESTINATION ${BMC_INSTALL_LIBEXECDIR})

# The sample disc, as mastered into the build tree.
install(DIRECTORY ${BMC_DISC_DIR}/ DESTINATION ${BMC_INSTALL_SAMPLE_DISC})

# The manual pages (gzipped, as Debian installs them), the README, the docs
# and the copyright file (Debian's machine-readable format).
install(FILES ${BMC_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package's changelog (a native package's changelog.gz), dated by the
# day of the version.
execute_process(COMMAND date -u -R -d ${BMC_VERSION_DATE}
                OUTPUT_VARIABLE bmc_version_date_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "The package's changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME bmc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)

# The window as a desktop program: its entry and its icon, the title screen's
# tile (BMC-LOGO of the disc's icons) at two sizes.
set(icon_dir ${CMAKE_BINARY_DIR}/packaging)
set(icons "")
foreach(size 64 128)
  set(png ${icon_dir}/bmc-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND mkicons --png BMC-LOGO ${size} ${PROJECT_SOURCE_DIR}/disc/art/icons.txt ${png}
    DEPENDS mkicons ${PROJECT_SOURCE_DIR}/disc/art/icons.txt
    COMMENT "The desktop icon, ${size} pixels"
    VERBATIM)
  list(APPEND icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME bmc.png)
endforeach()
add_custom_target(desktop_icons ALL DEPENDS ${icons})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bmc.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# bash completion for wcinstall, isamtool and mkdisc: one script under each
# name, where bash-completion looks for a command's completion.
foreach(tool wcinstall isamtool mkdisc)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bmc-tools.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

# Everything the install takes, built (./package and the installed-tree
# tests build this target).
add_custom_target(installed DEPENDS ${bmc_installed_programs} pkunzip man desktop_icons disc changelog)

# The Debian package: bmc_VERSION_ARCH.deb, its library dependencies
# computed by dpkg-shlibdeps from the installed programs.
set(CPACK_PACKAGE_NAME bmc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${bmc_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "menu-driven front end of a CD-ROM for bulletin-board operators")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bmc shows a bulletin-board CD-ROM's documents, prints listings of its files,
searches, marks, copies and unpacks them, and registers them in a Wildcat!
board's file database through a keyed-file engine of its own, in a terminal
or in a window. With it come wcinstall (the install for scripts), isamtool,
mkwildcat, mkdisc, discexport, mkfont and mkicons, and a sample disc.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
