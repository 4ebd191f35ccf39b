# The payload tree: how a directory becomes resources of a module, the
# sample payload that the build makes from stand-ins of ours, and the
# directory that the setup program carries.

set(TAVRIN_EMBED_TREE ${CMAKE_CURRENT_LIST_DIR}/embed-tree)

# attach-resources runs on the build machine: built there, with its own
# compiler.
set(TAVRIN_HOST_CXX c++ CACHE STRING "The C++ compiler for the build's own tools, which run on the build machine")
set(TAVRIN_ATTACH_RESOURCES ${CMAKE_BINARY_DIR}/host/attach-resources)
add_custom_command(OUTPUT ${TAVRIN_ATTACH_RESOURCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${TAVRIN_HOST_CXX} -std=c++20 -O3 -Wall -Wextra -Werror
    -o ${TAVRIN_ATTACH_RESOURCES} ${CMAKE_CURRENT_LIST_DIR}/attach-resources.cpp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/attach-resources.cpp
  COMMENT "Building attach-resources for the build machine"
  VERBATIM)
add_custom_target(attach_resources DEPENDS ${TAVRIN_ATTACH_RESOURCES})

# Makes `target` carry the directory `dir` as its payload tree, and the
# resource scripts given after RESOURCES as its other resources (see
# embed-tree and attach-resources): the linker sees only the code, and the
# resource section is written into the linked image after each link. The
# tree is looked at in every build, and any change to the names or contents
# under `dir` links the target again (its code alone: a fraction of a
# second); the files or targets given after DEPENDS are what the tree is
# made from.
function(tavrin_embed_tree target dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "RESOURCES;DEPENDS")
  set(out ${CMAKE_BINARY_DIR}/trees/${target})
  # `look` is never made, so the embedding always runs; tree.digest changes
  # only with the tree, and what links it only then.
  add_custom_command(OUTPUT ${out}/look COMMAND ${CMAKE_COMMAND} -E true VERBATIM)
  set_source_files_properties(${out}/look PROPERTIES SYMBOLIC TRUE)
  add_custom_command(OUTPUT ${out}/tree.digest
    COMMAND ${TAVRIN_EMBED_TREE} ${dir} ${out}
    DEPENDS ${TAVRIN_EMBED_TREE} ${out}/look ${arg_DEPENDS}
    COMMENT "Looking at ${dir} for ${target}"
    VERBATIM)
  set(compiled)
  foreach(script ${arg_RESOURCES})
    get_filename_component(name ${script} NAME_WE)
    get_filename_component(from ${script} DIRECTORY)
    # The script names its files relative to itself; all of them are there.
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${from}/*)
    add_custom_command(OUTPUT ${out}/${name}.res
      COMMAND ${CMAKE_RC_COMPILER} -J rc -O res -i ${script} -o ${out}/${name}.res
      WORKING_DIRECTORY ${from}
      DEPENDS ${inputs}
      VERBATIM)
    list(APPEND compiled ${out}/${name}.res)
  endforeach()
  # Sources of the target only to be made before it links; never compiled
  # or linked themselves.
  target_sources(${target} PRIVATE ${out}/tree.digest ${compiled})
  set_source_files_properties(${out}/tree.digest ${compiled} PROPERTIES HEADER_FILE_ONLY TRUE)
  add_dependencies(${target} attach_resources)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${out}/tree.digest ${compiled} ${TAVRIN_ATTACH_RESOURCES})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TAVRIN_ATTACH_RESOURCES} $<TARGET_FILE:${target}> ${out} ${compiled}
    COMMENT "Writing the resources of ${target}: ${dir}"
    VERBATIM)
  # Sections aligned in the file as in memory: then Wine, too, maps the tree
  # from the file instead of reading it into private memory at load time.
  target_link_options(${target} PRIVATE -Wl,--file-alignment=0x1000)
endfunction()

include(${CMAKE_CURRENT_SOURCE_DIR}/sample-payload/sample-payload.cmake)

set(TAVRIN_PAYLOAD_DIR ${TAVRIN_SAMPLE_PAYLOAD_DIR} CACHE PATH
  "The directory whose whole tree the setup program carries (the build's sample payload by default)")

set(TAVRIN_PAYLOAD_DEPENDS)
if(TAVRIN_PAYLOAD_DIR STREQUAL TAVRIN_SAMPLE_PAYLOAD_DIR)
  set(TAVRIN_PAYLOAD_DEPENDS ${TAVRIN_SAMPLE_PAYLOAD_STAMP})
else()
  # The program names these four files; a tree without them cannot install.
  set(missing)
  foreach(name Tavrin.exe TavrinAgent.exe frpc.exe wireguard-amd64-1.1.1.msi)
    if(NOT EXISTS ${TAVRIN_PAYLOAD_DIR}/${name} OR IS_DIRECTORY ${TAVRIN_PAYLOAD_DIR}/${name})
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "The payload directory ${TAVRIN_PAYLOAD_DIR} lacks ${missing}. "
      "Copy the product's build outputs there (docs/releasing.md).")
  endif()
endif()
tavrin_embed_tree(tavrin_setup ${TAVRIN_PAYLOAD_DIR}
  RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources/resources.rc DEPENDS ${TAVRIN_PAYLOAD_DEPENDS})

# The benchmark's extracting program (tools/bench-payload): the setup
# program's extraction code and tree. Built with everything (with the
# sample tree, that is cheap), so that a change that breaks the benchmark
# shows in every build, not only when the benchmark runs.
add_executable(payload_bench bench/payload_bench.cpp)
target_link_libraries(payload_bench PRIVATE tavrin psapi)
target_compile_options(payload_bench PRIVATE ${TAVRIN_WARNINGS})
target_link_options(payload_bench PRIVATE -municode)
tavrin_embed_tree(payload_bench ${TAVRIN_PAYLOAD_DIR} DEPENDS ${TAVRIN_PAYLOAD_DEPENDS})

# Its whole-install side: the built setup program on a throwaway machine of
# the tests.
add_executable(install_bench bench/install_bench.cpp)
target_link_libraries(install_bench PRIVATE tavrin_test_support psapi)
target_compile_options(install_bench PRIVATE ${TAVRIN_WARNINGS})
target_link_options(install_bench PRIVATE -municode)
add_dependencies(install_bench tavrin_setup fake_tool)

# The window's side: how soon the progress window shows, and what an install
# with it costs against a silent one.
add_executable(window_bench bench/window_bench.cpp)
target_link_libraries(window_bench PRIVATE tavrin_test_support)
target_compile_options(window_bench PRIVATE ${TAVRIN_WARNINGS})
target_link_options(window_bench PRIVATE -municode)
add_dependencies(window_bench tavrin_setup fake_tool)
