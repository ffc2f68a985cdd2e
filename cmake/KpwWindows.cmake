# The Windows edition: a 32-bit program, because the maker's probe library is a 32-bit DLL.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "The Windows edition is a 32-bit program (the probe library is a 32-bit DLL)")
endif()

# The program's icon and version information are a resource script.
enable_language(RC)

# SSE2 arithmetic everywhere, never x87: the analysis and the tests' transcription of it must round every
# single-precision step exactly as the Linux edition does, and x87 keeps intermediates in 80 bits.
add_compile_options(-msse2 -mfpmath=sse)

# Hardening the GNU toolchain offers for 32-bit Windows: a stack protector on every function with arrays or
# addresses taken, ASLR and DEP (ld's defaults, kept explicit so that a change of defaults cannot drop them),
# and the relocations ASLR needs, which ld keeps with --dynamicbase. The stack protector's run-time is linked
# statically, so that no libssp DLL more is shipped. GNU ld writes no SafeSEH table and no control-flow guard
# (the 32-bit code unwinds with DWARF tables, not SEH), so the images carry no load configuration.
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong "LINKER:--dynamicbase,--nxcompat")
link_libraries(-l:libssp.a)

# The run-time DLLs of the edition: Qt's and the compiler's. The installer and the Wine test launcher use them.
get_filename_component(KPW_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE kpw_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KPW_GCC_RUNTIME_DIR "${kpw_libstdcxx}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE kpw_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KPW_MINGW_RUNTIME_DIR "${kpw_winpthread}" DIRECTORY)
# PostgreSQL's client library with its OpenSSL, and Qt's QPSQL driver, for a history kept on a server:
# unpacked beside Qt by scripts/setup-windows.sh.
set(KPW_PG_PREFIX /opt/pg15-qpsql-mingw-i686-tls CACHE PATH "libpq and the QPSQL driver for 32-bit Windows")
if(NOT EXISTS "${KPW_PG_PREFIX}/plugins/sqldrivers/qsqlpsql.dll")
  message(FATAL_ERROR "${KPW_PG_PREFIX} lacks the QPSQL driver: run scripts/setup-windows.sh")
endif()
set(KPW_RUNTIME_DIRS "${KPW_QT_PREFIX}/bin" "${KPW_GCC_RUNTIME_DIR}" "${KPW_MINGW_RUNTIME_DIR}"
                     "${KPW_PG_PREFIX}/bin")
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  if(NOT EXISTS "${KPW_GCC_RUNTIME_DIR}/${dll}" AND NOT EXISTS "${KPW_MINGW_RUNTIME_DIR}/${dll}")
    message(FATAL_ERROR "The compiler's run-time DLL ${dll} was not found")
  endif()
endforeach()

# Built on Linux, the Windows programs and tests run under Wine; ctest starts each through the launcher.
# The files of the build machine that a test opens are named on the drive that Wine maps to the Linux root,
# so that they are found from any working folder, C: included.
if(CMAKE_CROSSCOMPILING)
  set(KPW_HOST_DRIVE "Z:")
endif()
if(CMAKE_CROSSCOMPILING AND KPW_BUILD_TESTS)
  find_program(KPW_WINE wine)
  if(KPW_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR bash ${PROJECT_SOURCE_DIR}/tests/wine/wine_run.sh --build ${CMAKE_BINARY_DIR})
  else()
    message(STATUS "wine not found: the Windows tests are built but cannot run")
  endif()
  string(REPLACE ";" "\n" kpw_runtime_lines "${KPW_RUNTIME_DIRS}")
  file(WRITE ${CMAKE_BINARY_DIR}/wine/runtime-dirs.txt "${kpw_runtime_lines}\n")
endif()

# The installer (packaging/windows) and the journeys that install it.
find_program(KPW_MAKENSIS makensis)
set(KPW_SETUP_EXE ${CMAKE_BINARY_DIR}/TessaronOnlineCalibration-${PROJECT_VERSION}-Setup.exe)
# The MSI beside it, from the same files (wixl and msibuild of msitools).
find_program(KPW_WIXL wixl)
find_program(KPW_MSIBUILD msibuild)
set(KPW_MSI ${CMAKE_BINARY_DIR}/TessaronOnlineCalibration-${PROJECT_VERSION}.msi)

# A probe library exports its stdcall functions under their plain names ("StartCore", not "_StartCore@4"),
# as the maker's library does and as the client resolves them.
function(kpw_plain_stdcall_exports target)
  target_link_options(${target} PRIVATE "LINKER:--kill-at")
endfunction()
