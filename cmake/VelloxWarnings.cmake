# Warnings are errors for our own targets only; third-party code keeps its own flags.
function(vellox_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                                           -Wshadow -Wnon-virtual-dtor -Werror)
endfunction()
