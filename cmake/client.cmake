# The browser client: `npm run build` turns web/ into dist/, and tools/embed_files compiles dist/
# into the server (KELVRA_CLIENT_SOURCE, which the http library compiles). Both steps run only
# when a file of the client changed. With KELVRA_EMBED_CLIENT=OFF neither Node nor npm is needed:
# tools/no_client/, a single page saying so, is embedded in place of the client.
#
# The same file is also the build step itself, run in script mode (cmake -P) under an flock on
# web/: every build directory of the tree shares web/node_modules and dist/, so two builds must
# not install or rebuild the client at the same moment.

if(CMAKE_SCRIPT_MODE_FILE)
  # Runs one step quietly; its output is shown only when it fails.
  function(kelvra_client_step description)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WEB_DIR}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${description} failed (${result}):\n${output}")
    endif()
  endfunction()

  # npm writes node_modules/.package-lock.json on every install, so it dates the installed tree.
  set(installed ${WEB_DIR}/node_modules/.package-lock.json)
  if(NOT EXISTS ${installed} OR ${WEB_DIR}/package-lock.json IS_NEWER_THAN ${installed})
    kelvra_client_step("npm ci" ${NPM} ci --no-audit --no-fund)
  endif()
  kelvra_client_step("npm run build" ${NPM} run build)
  kelvra_client_step("embedding the client" ${EMBED} ${DIST_DIR} ${OUTPUT})
  return()
endif()

set(KELVRA_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(KELVRA_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(KELVRA_CLIENT_SOURCE ${CMAKE_BINARY_DIR}/generated/client_files.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)

add_executable(kelvra_embed_files ${CMAKE_SOURCE_DIR}/tools/embed_files.cpp)
target_include_directories(kelvra_embed_files PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kelvra_embed_files PRIVATE OpenSSL::Crypto)
# It runs during the build, so it carries no sanitizer runtime: LeakSanitizer, for one, aborts
# wherever the build runs under ptrace.
set_target_properties(kelvra_embed_files PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS "")

if(NOT KELVRA_EMBED_CLIENT)
  set(kelvra_placeholder ${CMAKE_SOURCE_DIR}/tools/no_client)
  add_custom_command(
    OUTPUT ${KELVRA_CLIENT_SOURCE}
    COMMAND kelvra_embed_files ${kelvra_placeholder} ${KELVRA_CLIENT_SOURCE}
    DEPENDS ${kelvra_placeholder}/index.html kelvra_embed_files
    COMMENT "Embedding the page that stands in for the browser client"
    VERBATIM)
  return()
endif()

find_program(KELVRA_NPM npm REQUIRED)
find_program(KELVRA_FLOCK flock REQUIRED)

# Top-level files of web/ (package.json, package-lock.json, index.html, configs) and everything
# under src/ and public/; node_modules/ and the folders themselves are left out.
file(GLOB kelvra_web_inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS ${KELVRA_WEB_DIR}/*)
file(GLOB_RECURSE kelvra_web_sources CONFIGURE_DEPENDS
  ${KELVRA_WEB_DIR}/src/* ${KELVRA_WEB_DIR}/public/*)

add_custom_command(
  OUTPUT ${KELVRA_CLIENT_SOURCE}
  COMMAND ${KELVRA_FLOCK} ${KELVRA_WEB_DIR}
    ${CMAKE_COMMAND} -DNPM=${KELVRA_NPM} -DWEB_DIR=${KELVRA_WEB_DIR} -DDIST_DIR=${KELVRA_DIST_DIR}
      -DEMBED=$<TARGET_FILE:kelvra_embed_files> -DOUTPUT=${KELVRA_CLIENT_SOURCE}
      -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${kelvra_web_inputs} ${kelvra_web_sources} kelvra_embed_files ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building and embedding the browser client"
  VERBATIM)
