# Settings every target of the project shares.

# The engine is bit-exact single precision on both compilers: one IEEE operation at a time,
# no fused multiply-add, no fast-math reassociation.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" OR WIN32)
  # x87 would keep extended precision in registers; SSE2 rounds every operation to float.
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(TORVIX_SANITIZE)
  add_compile_options(-fsanitize=${TORVIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TORVIX_SANITIZE})
endif()

if(WIN32)
  # The modules must import only system DLLs: the C and C++ runtimes and winpthread go in statically.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# torvix_module(target sources...): a plug-in module, a shared library with no "lib" prefix
# that exports only what its sources mark as exported.
function(torvix_module target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
