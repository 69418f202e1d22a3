# The page: built from ui/ with Vite (npm ci from the committed lock file),
# each file brotli-compressed into a generated C++ table that goes into the
# core. Without the shell no page is built and the table is empty.
set(CAISSE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${CAISSE_GENERATED_DIR})
set(CAISSE_PAGE_TABLE ${CAISSE_GENERATED_DIR}/page_assets.cpp)
set(CAISSE_PAGE_DIST ${CMAKE_BINARY_DIR}/ui/dist)

if(CAISSE_SHELL)
  find_program(NODE_EXECUTABLE node REQUIRED)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  find_program(BROTLI_EXECUTABLE brotli REQUIRED)
  set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
  # npm ci writes this file: when node_modules goes, the install runs again.
  set(UI_STAMP ${UI_DIR}/node_modules/.package-lock.json)
  add_custom_command(OUTPUT ${UI_STAMP}
    COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
    DEPENDS ${UI_DIR}/package.json ${UI_DIR}/package-lock.json
    WORKING_DIRECTORY ${UI_DIR}
    COMMENT "Installing the page's packages (npm ci)")
  file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS ${UI_DIR}/src/*)
  add_custom_command(OUTPUT ${CAISSE_PAGE_TABLE} ${CAISSE_PAGE_DIST}/index.html
    COMMAND ${NODE_EXECUTABLE} node_modules/vite/bin/vite.js build --outDir ${CAISSE_PAGE_DIST} --emptyOutDir --logLevel warn
    COMMAND ${NODE_EXECUTABLE} scripts/embed-assets.mjs ${CAISSE_PAGE_DIST} ${CAISSE_PAGE_TABLE} ${BROTLI_EXECUTABLE}
    DEPENDS ${UI_STAMP} ${UI_SOURCES} ${UI_DIR}/index.html ${UI_DIR}/vite.config.js ${UI_DIR}/scripts/embed-assets.mjs
    WORKING_DIRECTORY ${UI_DIR}
    COMMENT "Building and embedding the page")
  add_custom_target(caisse_page DEPENDS ${CAISSE_PAGE_TABLE})
else()
  set(_empty "// Generated: this build carries no page.\n#include \"platform/embedded_assets.h\"\n\nnamespace caisse::platform {\nconst AssetTable& page_asset_table() {\n  static const AssetTable table{};\n  return table;\n}\n}  // namespace caisse::platform\n")
  file(CONFIGURE OUTPUT ${CAISSE_PAGE_TABLE} CONTENT "${_empty}" @ONLY)
endif()
target_sources(caisse_core PRIVATE ${CAISSE_PAGE_TABLE})
