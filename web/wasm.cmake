# The library core as one WebAssembly module with no JavaScript glue: the
# reader, the document scanner and web/wasm_api.cpp's entry points. It needs
# nothing of its host but memory (the C library's few system calls are
# answered by web/npm/index.js), so node and browsers load it the same way.
set(wasm_exports a2p_alloc a2p_free a2p_open a2p_contents a2p_next a2p_close a2p_type a2p_id a2p_width a2p_height
    a2p_depth a2p_line a2p_status a2p_data a2p_size a2p_html a2p_html_text a2p_html_size a2p_html_rasters
    a2p_html_raster_width a2p_html_raster_height a2p_html_raster_data a2p_html_free)
list(TRANSFORM wasm_exports PREPEND "_")
list(JOIN wasm_exports "," wasm_exports)

add_executable(andrew2pbm_wasm ${core_sources} ${raster_sources} ${drawing_sources} ${document_sources}
    ${text_sources} web/wasm_api.cpp)
target_include_directories(andrew2pbm_wasm PRIVATE src/core src/andrew_raster src/andrew_document src/andrew_drawing
    src/andrew_text
    ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_compile_options(andrew2pbm_wasm PRIVATE ${warnings} -fno-exceptions -O2)
# The heap grows as pictures need it, up to 2 GiB; a raster that claims more
# gets "out of memory", as natively.
target_link_options(andrew2pbm_wasm PRIVATE -O2 -fno-exceptions --no-entry -sSTANDALONE_WASM=1
    -sEXPORTED_FUNCTIONS=${wasm_exports} -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648
    -sINITIAL_MEMORY=16777216 -sABORTING_MALLOC=0)
set_target_properties(andrew2pbm_wasm PROPERTIES OUTPUT_NAME andrew2pbm SUFFIX ".wasm")
