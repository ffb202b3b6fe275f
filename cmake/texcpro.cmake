# texc.pro is tex.pro with tex.pro's glyph drawing (between its two
# "% ==== ... glyph drawing" lines) replaced by the part that decodes the
# compressed glyph code, so that everything else the two share stays one
# text.  Run as: cmake -DSOURCE=tex.pro -DPART=texc-glyphs.part -DOUTPUT=texc.pro -P texcpro.cmake
file(READ ${SOURCE} tex)
file(READ ${PART} part)
string(FIND "${tex}" "% ==== glyph drawing" from)
string(FIND "${tex}" "% ==== end of glyph drawing ====\n" to)
if(from LESS 0 OR to LESS from)
  message(FATAL_ERROR "${SOURCE}: the glyph drawing part is not marked")
endif()
string(LENGTH "% ==== end of glyph drawing ====\n" endlen)
math(EXPR after "${to} + ${endlen}")
string(SUBSTRING "${tex}" 0 ${from} head)
string(SUBSTRING "${tex}" ${after} -1 tail)
string(REPLACE "%%Title: tex.pro\n" "%%Title: texc.pro\n" head "${head}")
string(REPLACE "% zarvo main prologue:" "% zarvo main prologue with compressed glyphs (-Z):" head "${head}")
file(WRITE ${OUTPUT}.tmp "${head}${part}${tail}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
