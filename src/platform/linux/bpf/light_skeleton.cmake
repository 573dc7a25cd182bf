# Writes the light skeleton of a compiled BPF object (bpftool gen skeleton
# -L), mending the map sizes that bpftool 7.1 writes for libbpf 1.1's
# helpers: a value size and count where one mmap size belongs.
#   cmake -DBPFTOOL=... -DOBJECT=... -DNAME=... -DOUT=... -P light_skeleton.cmake
execute_process(COMMAND ${BPFTOOL} gen skeleton -L ${OBJECT} name ${NAME}
                OUTPUT_VARIABLE skeleton RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "bpftool could not write the skeleton of ${OBJECT}")
endif()
string(REGEX REPLACE "skel_prep_map_data\\(([^;]*\"), ([0-9]+), ([0-9]+), ([0-9]+)\\)"
       "skel_prep_map_data(\\1, skel_page_round(\\2, \\3), \\4)" skeleton "${skeleton}")
string(REGEX REPLACE "skel_finalize_map_data\\(([^,]+),[ \t\n]*([0-9]+), ([0-9]+), "
       "skel_finalize_map_data(\\1, skel_page_round(\\2, \\3), " skeleton "${skeleton}")
string(REGEX REPLACE "skel_free_map_data\\(([^,]+), ([^,]+), ([0-9]+), ([0-9]+)\\)"
       "skel_free_map_data(\\1, \\2, skel_page_round(\\3, \\4))" skeleton "${skeleton}")
file(WRITE ${OUT}.new "${skeleton}")
file(RENAME ${OUT}.new ${OUT})
