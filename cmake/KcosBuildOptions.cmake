# Options every target of the project links: strict warnings, and no
# contraction, so that test inputs and reference arithmetic are the same
# whatever -march or -ffp-contract the command line brings.
add_library(kcos_build_options INTERFACE)
target_compile_options(kcos_build_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wdouble-promotion -Wcast-qual -Wold-style-cast
  $<$<BOOL:${KCOS_WARNINGS_AS_ERRORS}>:-Werror>
  -ffp-contract=off)
