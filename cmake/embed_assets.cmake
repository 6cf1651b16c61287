# vz_embed_directory(<target> <folder> <output.cpp>)
#   Compresses every file below <folder> (zstd) into the C++ source <output.cpp>, which
#   defines the table of app/shell/embedded.hpp. Runs at every build; the source is
#   rewritten only when the files changed, so nothing recompiles otherwise. When the folder
#   does not exist, a small fallback page is embedded instead.
set(VZ_EMBED_TOOL_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../app/shell/tools/embed_gen.cpp)

function(vz_embed_directory target folder output)
  if(NOT TARGET vz_embed_gen)
    add_executable(vz_embed_gen ${VZ_EMBED_TOOL_SOURCE})
    target_link_libraries(vz_embed_gen PRIVATE PkgConfig::ZSTD)
  endif()
  add_custom_target(${target}
    COMMAND vz_embed_gen ${folder} ${output}
    BYPRODUCTS ${output}
    DEPENDS vz_embed_gen
    COMMENT "Embedding ${folder}"
    VERBATIM)
  set_source_files_properties(${output} PROPERTIES GENERATED TRUE)
endfunction()
