# Payload trees of shapes that the product's tree does not have, made at
# configure time under test-trees/ in the build directory and each embedded
# in tree_<name>.exe beside the tests.
set(trees ${CMAKE_BINARY_DIR}/test-trees)
file(REMOVE_RECURSE ${trees})

# Byte order of names (upper case before lower case, "-" and "." before
# letters, UTF-8 after ASCII), identical contents, empty files and
# directories, a name beginning with ".." below the top, non-ASCII names.
set(t ${trees}/shapes)
file(WRITE ${t}/B.txt "upper case sorts before lower case\n")
file(WRITE ${t}/a/1.txt "inside a directory named a\n")
file(WRITE ${t}/a-b.txt "a dash sorts before a dot\n")
file(WRITE ${t}/a.txt "the same contents twice\n")
file(WRITE ${t}/ab.txt "letters sort after the dot\n")
file(MAKE_DIRECTORY ${t}/empty)
file(WRITE ${t}/nested/..deep.txt "two dots at the start of a name below the top\n")
file(MAKE_DIRECTORY ${t}/nested/hollow)
file(WRITE ${t}/nested/inner/same.txt "the same contents twice\n")
file(WRITE ${t}/zero "")
file(WRITE "${t}/Ünïcödé.txt" "Latin letters with marks\n")
file(WRITE "${t}/中文 名称.txt" "中文内容\n")

# A name beginning with ".." directly under the top, between two others.
set(t ${trees}/dotdot)
file(WRITE ${t}/-first.txt "written before the refusal\n")
file(WRITE ${t}/..top.txt "refused\n")
file(WRITE ${t}/z.txt "never reached\n")

foreach(name shapes dotdot)
  add_executable(tree_${name} ${CMAKE_CURRENT_LIST_DIR}/module.cpp)
  tavrin_embed_tree(tree_${name} ${trees}/${name})
  add_dependencies(payload_tests tree_${name})
endforeach()

# An index the build would never make: a path whose element holds
# backslashes that lead two levels up, between two ordinary files. Written
# by hand, with one content for all three.
set(t ${trees}/badpaths)
file(WRITE ${t}/contents "written before the refusal\n")
file(SIZE ${t}/contents size)
file(WRITE ${t}/index "d 0 0 payload\n"
  "f 2 ${size} payload/-first.txt\n"
  "f 2 ${size} payload/a\\..\\..\\escaped.txt\n"
  "f 2 ${size} payload/z.txt\n")
file(WRITE ${t}/tree.rc "LANGUAGE 0, 0\n1 PAYLOAD \"${t}/index\"\n2 PAYLOAD \"${t}/contents\"\n")
add_executable(tree_badpaths ${CMAKE_CURRENT_LIST_DIR}/module.cpp ${t}/tree.rc)
add_dependencies(payload_tests tree_badpaths)

# The build's own refusals of names that Windows would write elsewhere.
add_test(NAME embed_tree_refusals
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/embed-tree-refusals ${TAVRIN_EMBED_TREE})
set_tests_properties(embed_tree_refusals PROPERTIES TIMEOUT 120)

# The build's cache of the tree's hashes: what changes a file's contents
# always changes the tree's digest.
add_test(NAME embed_tree_cache
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/embed-tree-cache ${TAVRIN_EMBED_TREE})
set_tests_properties(embed_tree_cache PROPERTIES TIMEOUT 120)

# The payload tests carry the sample payload as their own tree, as the setup
# program carries its payload, and compare the setup program's tree with the
# directory it was made from.
tavrin_embed_tree(payload_tests ${TAVRIN_SAMPLE_PAYLOAD_DIR} DEPENDS ${TAVRIN_SAMPLE_PAYLOAD_STAMP})
target_compile_definitions(payload_tests PRIVATE TAVRIN_TEST_PAYLOAD_DIR="${TAVRIN_PAYLOAD_DIR}")
