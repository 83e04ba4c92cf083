# The page: built with npm when its sources change, and embedded in the executable as a
# generated asset table: Brotli-compressed file by file on Linux, stored as they are on Windows
# (MinGW has no Brotli).

option(VELUNE_DESK_BUILD_PAGE "Run the page's npm build; OFF embeds apps/desktop/dist as it is" ON)

set(VELUNE_PAGE_DIR ${CMAKE_SOURCE_DIR}/apps/desktop/page)
set(VELUNE_PAGE_DIST ${CMAKE_SOURCE_DIR}/apps/desktop/dist)
set(VELUNE_PAGE_SNAPSHOT ${CMAKE_CURRENT_BINARY_DIR}/page-dist)
set(VELUNE_PAGE_STAMP ${CMAKE_CURRENT_BINARY_DIR}/page-dist.stamp)
set(VELUNE_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)

if(VELUNE_DESK_BUILD_PAGE)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  find_program(FLOCK_EXECUTABLE flock REQUIRED)
  file(GLOB_RECURSE VELUNE_PAGE_SOURCES CONFIGURE_DEPENDS
       ${VELUNE_PAGE_DIR}/src/* ${VELUNE_PAGE_DIR}/public/*)
  list(FILTER VELUNE_PAGE_SOURCES EXCLUDE REGEX "/__tests__/")
  list(APPEND VELUNE_PAGE_SOURCES
       ${VELUNE_PAGE_DIR}/index.html ${VELUNE_PAGE_DIR}/package.json
       ${VELUNE_PAGE_DIR}/package-lock.json ${VELUNE_PAGE_DIR}/vite.config.ts
       ${VELUNE_PAGE_DIR}/tsconfig.json)
  add_custom_command(
    OUTPUT ${VELUNE_PAGE_STAMP}
    # Build directories share the page's output folder: one build of it at a time.
    COMMAND ${FLOCK_EXECUTABLE} ${VELUNE_PAGE_DIR}
            sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/build_page.sh
            ${VELUNE_PAGE_DIR} ${VELUNE_PAGE_DIST} ${VELUNE_PAGE_SNAPSHOT} ${VELUNE_PAGE_STAMP}
    DEPENDS ${VELUNE_PAGE_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/tools/build_page.sh
    COMMENT "Building the page (npm run build)"
    USES_TERMINAL
    VERBATIM)
else()
  file(GLOB_RECURSE VELUNE_PAGE_DIST_FILES CONFIGURE_DEPENDS ${VELUNE_PAGE_DIST}/*)
  add_custom_command(
    OUTPUT ${VELUNE_PAGE_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELUNE_PAGE_SNAPSHOT}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELUNE_PAGE_DIST} ${VELUNE_PAGE_SNAPSHOT}
    COMMAND ${CMAKE_COMMAND} -E touch ${VELUNE_PAGE_STAMP}
    DEPENDS ${VELUNE_PAGE_DIST_FILES}
    COMMENT "Taking the prebuilt page from apps/desktop/dist"
    VERBATIM)
endif()

if(WIN32)
  add_custom_command(
    OUTPUT ${VELUNE_ASSETS_CPP}
    COMMAND ${CMAKE_COMMAND} -DDIR=${VELUNE_PAGE_SNAPSHOT} -DOUTPUT=${VELUNE_ASSETS_CPP}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_assets_stored.cmake
    DEPENDS ${VELUNE_PAGE_STAMP} ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_assets_stored.cmake
    COMMENT "Embedding the page's assets"
    VERBATIM)
  return()
endif()

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# A host tool: compresses each file at build time.
add_executable(embed-assets tools/embed_assets.cpp)
target_link_libraries(embed-assets PRIVATE PkgConfig::BROTLI)
velune_desk_target_options(embed-assets)

add_custom_command(
  OUTPUT ${VELUNE_ASSETS_CPP}
  COMMAND embed-assets ${VELUNE_PAGE_SNAPSHOT} ${VELUNE_ASSETS_CPP}
  DEPENDS embed-assets ${VELUNE_PAGE_STAMP}
  COMMENT "Compressing and embedding the page's assets"
  VERBATIM)
