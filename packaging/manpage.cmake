# Turns the manual page's Markdown into a gzipped roff page, run at build time
# as `cmake -P` with MARKDOWN, OUTPUT (the .gz), VERSION and GO_MD2MAN set.
# The Markdown holds no title line, so that it reads well on its own; the
# title, with the version, is put before it here. The date is the build's,
# or SOURCE_DATE_EPOCH's for a reproducible build.
file(READ "${MARKDOWN}" body)
string(TIMESTAMP date "%Y-%m-%d" UTC)
get_filename_component(roff "${OUTPUT}" NAME_WLE)
get_filename_component(directory "${OUTPUT}" DIRECTORY)
set(titled "${directory}/${roff}.md")
file(WRITE "${titled}" "% colortracker 1 \"${date}\" \"colortracker ${VERSION}\" \"User Commands\"\n\n${body}")
execute_process(COMMAND "${GO_MD2MAN}" -in "${titled}" -out "${directory}/${roff}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "go-md2man could not convert ${MARKDOWN}")
endif()
# -n leaves the name and time out of the gzip header; -9 is what Debian asks for.
execute_process(COMMAND gzip -9nf "${directory}/${roff}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${directory}/${roff}")
endif()
