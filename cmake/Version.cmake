# The product's one version is the project's VERSION (the top CMakeLists.txt); everything that
# shows a version is derived from it here: the VST 3 classes and moduleinfo.json (vst3/), the LV2
# description, and the names of the installer, the package and the archive (packaging/).

if(NOT PROJECT_VERSION_TWEAK MATCHES "^[0-9]+$")
  message(FATAL_ERROR "The project version must have four parts, e.g. 1.1.1.1")
endif()
foreach(part MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} GREATER 99)
    message(FATAL_ERROR "Version parts after the first must stay below 100 for the LV2 numbers")
  endif()
endforeach()

# LV2 carries two numbers, lv2:minorVersion and lv2:microVersion (the major version is the URI),
# and reads an odd number in either as a development build that hosts may refuse to prefer. Our
# four parts go two into each number, each part two digits, times ten so the number is always
# even: 1.1.1.1 is minor 1010, micro 1010; 1.2.0.3 is 1020 and 30. The numbers grow whenever the
# version does, so a host choosing between two installed copies picks the newer one.
math(EXPR TORVIX_LV2_MINOR_VERSION "(${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR}) * 10")
math(EXPR TORVIX_LV2_MICRO_VERSION "(${PROJECT_VERSION_PATCH} * 100 + ${PROJECT_VERSION_TWEAK}) * 10")
