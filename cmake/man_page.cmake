# cmake -DSOURCE=page.1 -DOUTPUT=page.1.gz -DVERSION=x.y -DGZIP=gzip -P man_page.cmake
# Writes the page with the version of this build in the footer of its .TH
# line, compressed as Debian's policy asks (gzip -9n: no name, no time
# stamp, so the same page gives the same bytes).
file(READ ${SOURCE} page)
string(REGEX REPLACE "(\n|^)(\\.TH [^\n]*)\"KOVRANEX [^\"\n]*\"" "\\1\\2\"KOVRANEX ${VERSION}\"" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain ${OUTPUT})
file(WRITE ${plain} "${page}")
execute_process(COMMAND ${GZIP} -9nf ${plain} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
