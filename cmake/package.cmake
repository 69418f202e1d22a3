# The Debian package (scripts/package runs CPack on a release build): the
# program as /usr/bin/balvo-caisse, its desktop entry, its icons in the hicolor
# theme, and the copyright and changelog. Test programs and tools are never
# installed. Nothing runs at install time: the package has no maintainer scripts.
if(CAISSE_SHELL AND NOT CAISSE_DEV_SERVER)
  set(CAISSE_PACKAGE balvo-caisse)
  set(CAISSE_PROGRAM ${CAISSE_PACKAGE})
  set(CAISSE_APP_ID com.balvo.caisse)
  set(CAISSE_PRODUCT_NAME "BALVO Caisse")
  set(CAISSE_PACKAGE_VERSION ${PROJECT_VERSION})
  # GTK names the window's X class after the program (g_get_prgname, first letter upper-cased).
  set(CAISSE_WM_CLASS Balvo-caisse)
  set(CAISSE_PACKAGE_MAINTAINER "balvo <caisse@balvo.example>" CACHE STRING "Maintainer field of the Debian package")
  set(PACKAGE_DIR ${CAISSE_GENERATED_DIR}/package)
  set(PACKAGE_SOURCE ${CMAKE_SOURCE_DIR}/cmake/package)

  configure_file(${PACKAGE_SOURCE}/${CAISSE_APP_ID}.desktop.in ${PACKAGE_DIR}/${CAISSE_APP_ID}.desktop @ONLY)
  configure_file(${PACKAGE_SOURCE}/changelog.in ${PACKAGE_DIR}/changelog @ONLY)

  # The theme's sizes; 32 and 256 are the window icon's own drawings (shell.cmake).
  add_custom_command(OUTPUT ${ICON_DIR}/128.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
    COMMAND ${RSVG_CONVERT} -w 128 -h 128 -o ${ICON_DIR}/128.png ${ICON_SOURCE}
    DEPENDS ${ICON_SOURCE}
    COMMENT "Drawing the 128 px theme icon")
  # The Windows and macOS forms of the same icons: made for the packaging
  # list, never installed on Linux.
  find_program(ICOTOOL icotool REQUIRED)
  find_program(PNG2ICNS png2icns REQUIRED)
  add_custom_command(OUTPUT ${PACKAGE_DIR}/icon.ico ${PACKAGE_DIR}/icon.icns
    COMMAND ${ICOTOOL} -c -o ${PACKAGE_DIR}/icon.ico ${ICON_DIR}/16.png ${ICON_DIR}/24.png ${ICON_DIR}/32.png
            ${ICON_DIR}/48.png ${ICON_DIR}/64.png ${ICON_DIR}/256.png
    COMMAND ${PNG2ICNS} ${PACKAGE_DIR}/icon.icns ${ICON_DIR}/32.png ${ICON_DIR}/128.png ${ICON_DIR}/256.png > /dev/null
    DEPENDS ${ICON_PNGS} ${ICON_DIR}/128.png
    COMMENT "Making the .ico and .icns icons")
  find_program(GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${PACKAGE_DIR}/changelog.gz
    COMMAND ${GZIP} -9nc ${PACKAGE_DIR}/changelog > ${PACKAGE_DIR}/changelog.gz
    DEPENDS ${PACKAGE_DIR}/changelog)
  add_custom_target(caisse_package_files ALL
    DEPENDS ${ICON_DIR}/128.png ${PACKAGE_DIR}/icon.ico ${PACKAGE_DIR}/icon.icns ${PACKAGE_DIR}/changelog.gz)

  install(PROGRAMS $<TARGET_FILE:caisse> DESTINATION bin RENAME ${CAISSE_PROGRAM})
  # install(PROGRAMS) is never stripped by CPack: strip the installed copy, as Debian wants.
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${CAISSE_PROGRAM}\" COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${PACKAGE_DIR}/${CAISSE_APP_ID}.desktop DESTINATION share/applications)
  foreach(size 32 128 256)
    install(FILES ${ICON_DIR}/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${CAISSE_APP_ID}.png)
  endforeach()
  install(FILES ${ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps RENAME ${CAISSE_APP_ID}.svg)
  install(FILES ${PACKAGE_SOURCE}/copyright ${PACKAGE_DIR}/changelog.gz DESTINATION share/doc/${CAISSE_PACKAGE})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${CAISSE_PACKAGE})
  set(CPACK_PACKAGE_VERSION ${CAISSE_PACKAGE_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CAISSE_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Caisse BALVO, avec ou sans internet
Caisse enregistreuse pour le comptoir d'un magasin ou d'un restaurant :
ventes en francs CFA, paiement en espèces, mobile money ou carte, tickets
et tiroir-caisse ESC/POS, sessions de caisse avec ticket Z, base locale
chiffrée et envoi des opérations au back-office BALVO.")
  # Depends comes from the program's shared libraries (libcups2 among them).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The till keeps its keys in the user's keyring through the Secret Service;
  # the web view hyphenates long article names with the French dictionary.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | org.freedesktop.secrets, hyphen-fr")
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  include(CPack)
endif()
