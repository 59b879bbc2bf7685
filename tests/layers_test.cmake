# The layer check on small trees: one whose includes run down the layers passes, and each
# include that runs up, or into no layer, is refused. Run as:
#   cmake -DCHECK=.../check_layers.cmake -DWORK=... -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK}/layers_tree)

# Writes one file that includes `header`, runs the check and compares its verdict.
function(expect_check source header verdict)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${source} "#include <cstdint>\n#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE said)
  if(verdict STREQUAL "refused" AND NOT failed)
    message(FATAL_ERROR "${source} including ${header} passed the layer check")
  elseif(verdict STREQUAL "refused" AND NOT said MATCHES "${source} includes ${header}")
    message(FATAL_ERROR "the refusal of ${source} does not name it: ${said}")
  elseif(verdict STREQUAL "passed" AND failed)
    message(FATAL_ERROR "${source} including ${header} was refused: ${said}")
  endif()
endfunction()

# source                           header                              verdict
expect_check(core/scan/scanner.cpp "core/scan/judge/candidate_judge.h" passed)
expect_check(core/scan/judge/j.cpp "core/formats/zlib_header.h"        passed)
expect_check(cli/main.cpp          "core/replace/stream_replacement.h" passed)
expect_check(core/scan/judge/j.cpp "core/scan/stream_scanner.h"        refused)
expect_check(core/files/f.h        "core/run/message_owner.h"          refused)
expect_check(core/codec/c.cpp      "core/scan/stream_scanner.h"        refused)
expect_check(core/replace/r.cpp    "cli/console.h"                     refused)
expect_check(core/run/o.cpp        "tests/support/temp_dir.h"          refused)
expect_check(app/a.cpp             "ui/main_dialog.h"                  refused)
expect_check(ui/u.cpp              "cli/console.h"                     refused)
expect_check(core/scan/s.cpp       "res/message_texts.h"               refused)
expect_check(core/run/n.cpp        "res/message_texts.h"               passed)
file(REMOVE_RECURSE ${tree})
