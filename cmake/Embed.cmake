# tessaryn_embed(<target> <symbol> <file>): links <file>'s bytes into <target>
# through an assembler .incbin, so large data never becomes a generated array.
# C++ reads it with TESSARYN_EMBEDDED(<symbol>) from embedded.h.
function(tessaryn_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${out}.in"
".section .rodata\n"
".global tessaryn_embed_${symbol}_begin\n"
".global tessaryn_embed_${symbol}_end\n"
".balign 16\n"
"tessaryn_embed_${symbol}_begin:\n"
".incbin \"${abs}\"\n"
"tessaryn_embed_${symbol}_end:\n"
".byte 0\n"
".section .note.GNU-stack,\"\",@progbits\n")
  configure_file("${out}.in" "${out}" COPYONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# tessaryn_embed_folder(<target> <folder>): embeds every file of <folder> except
# licence and read-me texts; the symbol is the file name with every character
# other than a letter or digit turned into "_" (tube_shapes.json -> tube_shapes_json).
function(tessaryn_embed_folder target folder)
  file(GLOB files CONFIGURE_DEPENDS "${folder}/*")
  foreach(f ${files})
    get_filename_component(name "${f}" NAME)
    if(IS_DIRECTORY "${f}" OR name MATCHES "LICENSE|LICENCE|README|NOTICE")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    tessaryn_embed(${target} ${symbol} "${f}")
  endforeach()
endfunction()
