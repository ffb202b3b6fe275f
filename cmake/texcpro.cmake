# texc.pro is tex.pro with tex.pro's glyph drawing (from its "% A glyph
# record:" line to the end of the definition of @buildchar) replaced by the
# part that decodes the compressed glyph code, so that everything else the
# two share stays one text.
# Run as: cmake -DSOURCE=tex.pro -DPART=texc-glyphs.part -DOUTPUT=texc.pro -P texcpro.cmake
file(READ ${SOURCE} tex)
file(READ ${PART} part)
string(FIND "${tex}" "% A glyph record:" from)
if(from LESS 0)
  message(FATAL_ERROR "${SOURCE}: no glyph drawing part")
endif()
string(SUBSTRING "${tex}" ${from} -1 rest)
string(FIND "${rest}" "/@buildchar {" start)
string(FIND "${rest}" "\n} bind def\n" to)
if(start LESS 0 OR to LESS start)
  message(FATAL_ERROR "${SOURCE}: no definition of @buildchar")
endif()
math(EXPR to "${to} + 12")
string(SUBSTRING "${tex}" 0 ${from} head)
string(SUBSTRING "${rest}" ${to} -1 tail)
string(REPLACE "%%Title: tex.pro\n" "%%Title: texc.pro\n" head "${head}")
string(REPLACE "% zarvo main prologue:" "% zarvo main prologue with compressed glyphs (-Z):" head "${head}")
file(WRITE ${OUTPUT}.tmp "${head}${part}${tail}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
