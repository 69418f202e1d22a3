# The window program (GTK 3 + WebKitGTK 4.1). Its sources stay out of the core,
# which tests and tools link without a display.
if(CAISSE_SHELL)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
  add_library(caisse_shell STATIC ${SHELL_SOURCES})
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
