# Root runs this program, so every build is hardened unless asked otherwise:
# position-independent executable, read-only relocations bound at start-up,
# stack protector and clash protection, control-flow protection where the
# target has it, and fortified C library calls.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(PELLWICK_HARDEN "Build with hardening flags (PIE, RELRO, stack protector, FORTIFY_SOURCE)" ON)

if(PELLWICK_HARDEN)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  add_compile_options(-fstack-protector-strong)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "PELLWICK_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(LINKER:-z,relro LINKER:-z,now)

  # Fortified calls need optimisation and get in the way of the sanitizers.
  # A packager's flags that already choose a level win over ours.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  # The hardening test learns from PELLWICK_FORTIFIED whether to expect it.
  if(given_flags MATCHES "_FORTIFY_SOURCE")
    if(given_flags MATCHES "-D_FORTIFY_SOURCE=[1-9]")
      set(PELLWICK_FORTIFIED 1)
    else()
      set(PELLWICK_FORTIFIED 0)
    endif()
  elseif(PELLWICK_SANITIZE OR PELLWICK_FUZZ)
    set(PELLWICK_FORTIFIED 0)
  else()
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
    set(PELLWICK_FORTIFIED $<IF:$<CONFIG:Debug>,0,1>)
  endif()
endif()
