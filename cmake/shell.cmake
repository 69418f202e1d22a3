# The window program (GTK 3 + WebKitGTK 4.1). Its sources stay out of the core,
# which tests and tools link without a display.
# A development build: the window loads the page from the page's Vite server
# (`npm run dev` in ui/) instead of the embedded assets, so page edits show
# without rebuilding the program. Never packaged.
option(CAISSE_DEV_SERVER "Load the page from the Vite development server on 127.0.0.1:1420" OFF)
if(CAISSE_DEV_SERVER)
  target_compile_definitions(caisse_core PUBLIC CAISSE_DEV_SERVER_ORIGIN="http://127.0.0.1:1420")
endif()

if(CAISSE_SHELL)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
  # The window icon: icons/icon.svg drawn at the sizes the window manager
  # picks from, carried inside the executable as a GResource.
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  set(ICON_DIR ${CAISSE_GENERATED_DIR}/icons)
  set(ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/icon.svg)
  set(ICON_PNGS)
  set(ICON_ENTRIES)
  foreach(size 16 24 32 48 64 256)
    add_custom_command(OUTPUT ${ICON_DIR}/${size}.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${ICON_DIR}/${size}.png ${ICON_SOURCE}
      DEPENDS ${ICON_SOURCE}
      COMMENT "Drawing the ${size} px window icon")
    list(APPEND ICON_PNGS ${ICON_DIR}/${size}.png)
    string(APPEND ICON_ENTRIES "    <file>${size}.png</file>\n")
  endforeach()
  file(CONFIGURE OUTPUT ${ICON_DIR}/icons.gresource.xml CONTENT
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/balvo/caisse/icons\">\n${ICON_ENTRIES}  </gresource>\n</gresources>\n")
  set(ICON_RESOURCE_C ${CAISSE_GENERATED_DIR}/icon_resources.c)
  add_custom_command(OUTPUT ${ICON_RESOURCE_C}
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --manual-register --c-name caisse_icons
            --sourcedir=${ICON_DIR} --target=${ICON_RESOURCE_C} ${ICON_DIR}/icons.gresource.xml
    DEPENDS ${ICON_PNGS} ${ICON_DIR}/icons.gresource.xml
    COMMENT "Putting the window icon into the program's resources")

  add_library(caisse_shell STATIC ${SHELL_SOURCES} ${ICON_RESOURCE_C})
  target_compile_options(caisse_shell PRIVATE ${CAISSE_WARNINGS})
  target_link_libraries(caisse_shell PUBLIC caisse_core PkgConfig::GTK3 PkgConfig::WEBKIT)

  add_executable(caisse ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_compile_options(caisse PRIVATE ${CAISSE_WARNINGS})
  target_link_libraries(caisse PRIVATE caisse_shell)

  # A test program from the same shell sources, driving the window with
  # test-only commands and scripts. Never installed.
  file(GLOB SHELL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
  if(SHELL_TEST_SOURCES)
    add_executable(caisse-shell-probe ${SHELL_TEST_SOURCES})
    target_include_directories(caisse-shell-probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(caisse-shell-probe PRIVATE ${CAISSE_WARNINGS})
    target_link_libraries(caisse-shell-probe PRIVATE caisse_shell)
  endif()
endif()
