# The installed layout and the Debian package (scripts/package.sh):
#   /usr/bin/arvex-ph, /usr/bin/arvex-ph-cli      links to the programs in the program folder
#   /usr/lib/arvex-ph/                            the program folder: programs, engine folder,
#                                                 language files, report templates and the
#                                                 empty database each user's own starts from
#   desktop entry, hicolor icon, AppStream metainfo, udev rule, manual pages
# An installed program folder holds no ARVEXBASE.fb: every user, root included, keeps a
# database of their own (see src/app/Program.h).

include(GNUInstallDirs)

set(ARVEX_APP_ID tech.arvex.ArvexPH)
set(ARVEX_INSTALL_APP_DIR "${CMAKE_INSTALL_LIBDIR}/arvex-ph")
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  set(ARVEX_INSTALL_APP_DIR "lib/arvex-ph") # Debian keeps private program folders in /usr/lib
endif()

install(TARGETS arvex-ph arvex-ph-cli RUNTIME DESTINATION "${ARVEX_INSTALL_APP_DIR}")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install-links")
foreach(program arvex-ph arvex-ph-cli)
  # Relative links, so that the package can be unpacked anywhere for inspection. The program
  # finds its folder through its own resolved path.
  file(RELATIVE_PATH target "/usr/${CMAKE_INSTALL_BINDIR}" "/usr/${ARVEX_INSTALL_APP_DIR}/${program}")
  file(CREATE_LINK "${target}" "${CMAKE_BINARY_DIR}/install-links/${program}" SYMBOLIC)
  install(FILES "${CMAKE_BINARY_DIR}/install-links/${program}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()

# The program folder's files; its database stays behind.
file(GLOB installed_resources CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/resources/lang/*.lng" "${PROJECT_SOURCE_DIR}/resources/reports/*.fr3")
install(FILES ${installed_resources} "${ARVEX_DB_EMPTY}" DESTINATION "${ARVEX_INSTALL_APP_DIR}")
# The schema script, for a lab that makes its shared database on a server (README).
install(FILES "${PROJECT_SOURCE_DIR}/db/schema.sql" DESTINATION "${CMAKE_INSTALL_DATADIR}/arvex-ph")
install(FILES "${ARVEX_FB_DIR}/firebird.conf" DESTINATION "${ARVEX_INSTALL_APP_DIR}/firebird")
foreach(item IN LISTS ARVEX_FB_LINKED_ITEMS)
  if(EXISTS "${ARVEX_FB_DIR}/${item}")
    install(FILES "${ARVEX_FB_DIR}/${item}" DESTINATION "${ARVEX_INSTALL_APP_DIR}/firebird")
  endif()
endforeach()

set(packaging "${PROJECT_SOURCE_DIR}/packaging")
install(FILES "${packaging}/${ARVEX_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${packaging}/${ARVEX_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${PROJECT_SOURCE_DIR}/resources/art/app.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME "${ARVEX_APP_ID}.svg")
install(FILES "${PROJECT_SOURCE_DIR}/resources/udev/70-arvex-ftdi.rules" DESTINATION "lib/udev/rules.d")

# Manual pages, compressed as Debian keeps them.
find_program(GZIP gzip)
foreach(page arvex-ph.1 arvex-ph-cli.1)
  if(GZIP)
    set(out "${CMAKE_BINARY_DIR}/man/${page}.gz")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
      COMMAND ${GZIP} -n -9 -c "${packaging}/${page}" > "${out}"
      DEPENDS "${packaging}/${page}" VERBATIM)
    list(APPEND ARVEX_MAN_PAGES "${out}")
  else()
    list(APPEND ARVEX_MAN_PAGES "${packaging}/${page}")
  endif()
endforeach()
add_custom_target(arvex_man_pages ALL DEPENDS ${ARVEX_MAN_PAGES})
install(FILES ${ARVEX_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${packaging}/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/arvex-ph")

# ---- The Debian package ----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arvex-ph)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "ARVEX TECHNOLOGY")
set(CPACK_PACKAGE_CONTACT "ARVEX TECHNOLOGY <support@arvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pH meter measurements: download, browse, chart, report and export")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Downloads the measurements stored in an ARVEX hand-held pH meter, connected by USB,\n"
  "into a database of the user's own, and lets a laboratory browse, mark, name and delete\n"
  "them, chart pH over time, print reports and export them as PDF, XLS, ODS or text,\n"
  "in seven languages. arvex-ph-cli downloads, reports and exports without the window,\n"
  "for scripts and schedules.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The shared libraries the programs link come from dpkg-shlibdeps; these are loaded at run
# time: the database driver and the embedded engine, the display plugins, the SVG plugins and
# the fonts the windows and reports are laid out with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(ARVEX_ENGINE_PACKAGE firebird3.0-server-core)
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
  execute_process(COMMAND ${DPKG_QUERY} -S "${FIREBIRD_ROOT}/plugins/lib${FIREBIRD_ENGINE_PROVIDER}.so"
    OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    set(ARVEX_ENGINE_PACKAGE "${CMAKE_MATCH_1}")
  endif()
endif()
# The engine's tools (gbak, gfix) make and restore backups.
set(ARVEX_TOOLS_PACKAGE firebird3.0-utils)
find_program(GBAK gbak)
if(DPKG_QUERY AND GBAK)
  execute_process(COMMAND ${DPKG_QUERY} -S "${GBAK}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    set(ARVEX_TOOLS_PACKAGE "${CMAKE_MATCH_1}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-ibase, qt6-qpa-plugins, libqt6svg6, ${ARVEX_ENGINE_PACKAGE}, ${ARVEX_TOOLS_PACKAGE}, fonts-wine, fonts-dejavu-core")
# Qt's own dialogs in the user's language: message catalogues read at run time when they are
# installed (GPL-3 with Qt's exception, data the program neither links nor ships).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc | gnumeric, qt6-translations-l10n")
include(CPack)
