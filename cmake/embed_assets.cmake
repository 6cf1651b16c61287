# vz_embed_directory(<target> <folder> <output.cpp>)
#   Compresses every file below <folder> (zstd) into the C++ source <output.cpp>, which
#   defines the table of app/shell/embedded.hpp. Runs at every build; the source is
#   rewritten only when the files changed, so nothing recompiles otherwise. When the folder
#   does not exist, a small fallback page is embedded instead.
set(VZ_EMBED_TOOL_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../app/shell/tools/embed_gen.cpp)

function(vz_embed_directory target folder output)
  if(NOT TARGET vz_embed_gen)
    add_executable(vz_embed_gen ${VZ_EMBED_TOOL_SOURCE})
    target_link_libraries(vz_embed_gen PRIVATE PkgConfig::ZSTD ZLIB::ZLIB)
  endif()
  add_custom_target(${target}
    COMMAND vz_embed_gen ${folder} ${output}
    BYPRODUCTS ${output}
    DEPENDS vz_embed_gen
    COMMENT "Embedding ${folder}"
    VERBATIM)
  set_source_files_properties(${output} PROPERTIES GENERATED TRUE)
endfunction()

# vz_build_front_end(<embed target> <ui folder>)
#   Builds <ui folder>/dist (npm run build) before <embed target> whenever a file of src/ or
#   public/, the lock file or the build's own settings changed; the npm packages are installed
#   again (npm ci) when the lock file is newer than their installation. Without npm
#   (or without the folder) the embedded files are whatever dist/ holds.
function(vz_build_front_end embed_target ui)
  find_program(VZ_NPM npm)
  if(NOT VZ_NPM OR NOT EXISTS ${ui}/package.json)
    return()
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ui}/src/* ${ui}/public/*)
  file(GLOB settings ${ui}/package.json ${ui}/package-lock.json ${ui}/index.html ${ui}/vite.config.* ${ui}/tsconfig*.json)
  set(stamp ${PROJECT_BINARY_DIR}/generated/ui-dist.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund"
    COMMAND ${VZ_NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${ui}
    DEPENDS ${inputs} ${settings}
    COMMENT "Building the front end (${ui}/dist)"
    VERBATIM)
  add_custom_target(${embed_target}_dist DEPENDS ${stamp})
  add_dependencies(${embed_target} ${embed_target}_dist)
endfunction()
