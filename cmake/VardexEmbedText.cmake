# vardex_embed_text(OUT_VAR <list var> HEADER_DIR <dir> FILES a.sql b.sql ...)
# Turns each text file into <HEADER_DIR>/<file name>.inc: a C++ string literal of the file's text
# with every line ending as CR LF, regenerated whenever the file changes. The generated paths are
# appended to OUT_VAR so the caller can list them as sources.
function(vardex_embed_text)
  cmake_parse_arguments(E "" "OUT_VAR;HEADER_DIR" "FILES" ${ARGN})
  set(generated "")
  foreach(f IN LISTS E_FILES)
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(name ${f} NAME)
    set(out ${E_HEADER_DIR}/${name}.inc)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out}
              -P ${PROJECT_SOURCE_DIR}/cmake/VardexEmbedTextRun.cmake
      DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/VardexEmbedTextRun.cmake
      VERBATIM)
    list(APPEND generated ${out})
  endforeach()
  set(${E_OUT_VAR} ${${E_OUT_VAR}} ${generated} PARENT_SCOPE)
endfunction()
