# Real PowerShell 7 reads and runs the program's scripts (check.ps1). The
# native build makes the helper that prints them and checks the table of
# install folders; the Windows build checks, after the end-to-end tests under
# Wine, the command lines that those tests recorded from the built program.
# Included by the installer's CMakeLists (the Windows part after its Wine
# tests, whose properties it sets).

set(TAVRIN_PWSH ${CMAKE_SOURCE_DIR}/build/powershell/pwsh CACHE FILEPATH
    "PowerShell 7, installed by tools/test")
set(TAVRIN_POWERSHELL_CHECK ${CMAKE_CURRENT_LIST_DIR}/check.ps1)

# Runs check.ps1 with real PowerShell, or fails saying how to get it.
function(tavrin_powershell_test name)
  add_test(NAME ${name} COMMAND sh -c
    "[ -x \"$0\" ] || { echo \"PowerShell 7 is not installed at $0: tools/test installs it\" >&2; exit 1; }; exec \"$0\" \"$@\""
    ${TAVRIN_PWSH} -NoProfile -NonInteractive -File ${TAVRIN_POWERSHELL_CHECK} -Pwsh ${TAVRIN_PWSH}
    ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 1800
    ENVIRONMENT "NO_COLOR=1;POWERSHELL_TELEMETRY_OPTOUT=1;POWERSHELL_UPDATECHECK=Off")
endfunction()

if(NOT WIN32)
  add_executable(powershell_scripts ${CMAKE_CURRENT_LIST_DIR}/scripts.cpp)
  target_link_libraries(powershell_scripts PRIVATE tavrin_portable)
  target_compile_options(powershell_scripts PRIVATE ${TAVRIN_WARNINGS})
  set_target_properties(powershell_scripts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(TAVRIN_POWERSHELL_CHECKS)
    tavrin_powershell_test(powershell_scripts -Scripts $<TARGET_FILE:powershell_scripts>)
  endif()
else()
  # The helper is a program of this machine: the native build makes it.
  set(TAVRIN_NATIVE_SCRIPTS ${CMAKE_SOURCE_DIR}/build/native/powershell_scripts CACHE FILEPATH
      "The helper that prints the scripts, from the native build")
  set(tavrin_powershell_records ${CMAKE_BINARY_DIR}/powershell-records)
  string(REPLACE "/" "\\" tavrin_powershell_records_in_wine "Z:${tavrin_powershell_records}")

  add_test(NAME powershell_records_reset COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0\"" ${tavrin_powershell_records})
  set_tests_properties(powershell_records_reset PROPERTIES TIMEOUT 60
    FIXTURES_SETUP powershell_records_folder)
  # The tests that run the built program with the stand-in in PowerShell's
  # place; the stand-in leaves each command line it receives in the folder.
    set_property(TEST install lifecycle entry APPEND PROPERTY ENVIRONMENT
    "TAVRIN_POWERSHELL_RECORDS=${tavrin_powershell_records_in_wine}")
  set_property(TEST install lifecycle entry APPEND PROPERTY FIXTURES_REQUIRED powershell_records_folder)
  set_property(TEST install lifecycle entry APPEND PROPERTY FIXTURES_SETUP powershell_records)

  tavrin_powershell_test(powershell_recorded -Scripts ${TAVRIN_NATIVE_SCRIPTS} -Recorded ${tavrin_powershell_records})
  set_tests_properties(powershell_recorded PROPERTIES
    FIXTURES_REQUIRED "powershell_records_folder;powershell_records")
endif()
