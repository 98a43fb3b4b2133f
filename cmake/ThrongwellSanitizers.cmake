# THRONGWELL_SANITIZE=address gives AddressSanitizer with UndefinedBehavior-
# Sanitizer; THRONGWELL_SANITIZE=thread gives ThreadSanitizer.
if(THRONGWELL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(THRONGWELL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT THRONGWELL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "THRONGWELL_SANITIZE must be empty, address or thread")
endif()
