# The sample payload: a tree of this release's shape, made by the build from
# stand-in programs of ours, so that the setup program built without a
# product still installs something that behaves (services that run, a
# WireGuard package that msiexec installs). TAVRIN_SAMPLE_PAYLOAD_DIR is the
# tree; TAVRIN_SAMPLE_PAYLOAD_STAMP changes whenever it is made again.

set(sample ${CMAKE_CURRENT_LIST_DIR})
set(programs ${CMAKE_BINARY_DIR}/sample-programs)
set(TAVRIN_SAMPLE_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/sample-payload)
set(TAVRIN_SAMPLE_PAYLOAD_STAMP ${CMAKE_BINARY_DIR}/sample-payload.stamp)

function(tavrin_stand_in target name)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${programs})
  target_compile_options(${target} PRIVATE ${TAVRIN_WARNINGS})
  target_link_libraries(${target} PRIVATE tavrin)
  # The setup program carries these bytes: they must not depend on when or
  # where they were built.
  target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp)
endfunction()

tavrin_stand_in(sample_client Tavrin WIN32 ${sample}/client.cpp ${sample}/client.rc)
target_link_options(sample_client PRIVATE -municode)
tavrin_stand_in(sample_agent TavrinAgent ${sample}/agent.cpp)
target_link_options(sample_agent PRIVATE -municode)
tavrin_stand_in(sample_ctl TavrinCtl ${sample}/console.cpp)
target_compile_definitions(sample_ctl PRIVATE STAND_IN_NAME="TavrinCtl" STAND_IN_VERSION="0.3.18")
tavrin_stand_in(sample_frpc frpc ${sample}/console.cpp)
target_compile_definitions(sample_frpc PRIVATE STAND_IN_NAME="frpc" STAND_IN_VERSION="0.71.0")
tavrin_stand_in(sample_wireguard wireguard WIN32 ${sample}/wireguard.cpp)
target_link_options(sample_wireguard PRIVATE -municode)

set(msi ${programs}/wireguard-amd64-1.1.1.msi)
add_custom_command(OUTPUT ${msi}
  COMMAND ${sample}/build-msi ${sample}/wireguard.wxs $<TARGET_FILE:sample_wireguard> ${msi}
  DEPENDS ${sample}/build-msi ${sample}/wireguard.wxs sample_wireguard
  COMMENT "Building the sample WireGuard package"
  VERBATIM)

# The public roots of the certificate authority that the FRP client trusts.
set(ca /usr/share/ca-certificates/mozilla)
file(GLOB licences CONFIGURE_DEPENDS ${sample}/LICENSES/*)
set(items
  $<TARGET_FILE:sample_client> $<TARGET_FILE:sample_agent> $<TARGET_FILE:sample_ctl>
  $<TARGET_FILE:sample_frpc> ${msi})
add_custom_command(OUTPUT ${TAVRIN_SAMPLE_PAYLOAD_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TAVRIN_SAMPLE_PAYLOAD_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_SAMPLE_PAYLOAD_DIR}/LICENSES
  COMMAND ${CMAKE_COMMAND} -E copy ${items} ${TAVRIN_SAMPLE_PAYLOAD_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${licences} ${TAVRIN_SAMPLE_PAYLOAD_DIR}/LICENSES
  COMMAND sh -c "cat \"$1\" \"$2\" > \"$3\"" sh
    ${ca}/ISRG_Root_X1.crt ${ca}/ISRG_Root_X2.crt ${TAVRIN_SAMPLE_PAYLOAD_DIR}/frp-ca.pem
  COMMAND ${CMAKE_COMMAND} -E touch ${TAVRIN_SAMPLE_PAYLOAD_STAMP}
  DEPENDS ${items} ${licences} ${ca}/ISRG_Root_X1.crt ${ca}/ISRG_Root_X2.crt
    sample_client sample_agent sample_ctl sample_frpc
  COMMENT "Assembling the sample payload"
  VERBATIM)
# Made in every build, also when the setup program carries another tree: the
# tests run the stand-ins.
add_custom_target(sample_payload ALL DEPENDS ${TAVRIN_SAMPLE_PAYLOAD_STAMP})
