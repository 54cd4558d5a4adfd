# Catalogs three documents with bigram terms and runs term, phrase and
# left-out phrase queries through term_query --tsv; the listings must be
# exactly the expected ones. Arguments: CATALOG, QUERY (tool paths), WORK (a
# scratch folder).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/a.txt" "The New York City marathon runs\n")
file(WRITE "${WORK}/b.txt" "new paths in york\n")
file(WRITE "${WORK}/c.txt" "New York is big; york city\n")
file(WRITE "${WORK}/list" "${WORK}/a.txt\n${WORK}/b.txt\n${WORK}/c.txt\n")
file(WRITE "${WORK}/q.tsv" "id\ttype\tw1\tw2\n1\tphrase\tnew\tyork\n2\tphrase\tpaths\tin\n3\tterm\tyork\t\n4\tphrase\tno\tsuch\n")
execute_process(COMMAND "${CATALOG}" --bigrams "${WORK}/ix" "${WORK}/list"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "term_catalog failed: ${rc}")
endif()
execute_process(COMMAND "${QUERY}" --tsv "${WORK}/ix" "${WORK}/q.tsv"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "term_query failed: ${rc}")
endif()
set(want "Number of documents: 2\nDoc: 0\t0.480453\nDoc: 2\t0.480453\n--\nNumber of documents: 1\nDoc: 1\t1.921812\n--\nNumber of documents: 2\nDoc: 1\t0.480453\nDoc: 2\t0.480453\n--\nqueries 3 (left out 1)\n")
if(NOT out STREQUAL want)
  message(FATAL_ERROR "unexpected listings:\n${out}\nwanted:\n${want}")
endif()
file(REMOVE_RECURSE "${WORK}")
