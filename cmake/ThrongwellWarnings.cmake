# Warnings are on everywhere and kept clean. The CI builds (the presets that
# ./dev test runs) also turn every warning into an error.
option(THRONGWELL_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wshadow
                    "$<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast;-Wnon-virtual-dtor;-Woverloaded-virtual>")
if(THRONGWELL_WERROR)
  add_compile_options(-Werror)
endif()
