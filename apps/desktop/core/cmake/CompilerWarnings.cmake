# Warnings for our own targets, each with the reason it is on.
set(VELUNE_DESK_WARNINGS
  -Wall                 # the usual suspects
  -Wextra               # unused parameters, sign mix-ups in comparisons
  -Wshadow              # a local hiding a member is a classic lock/ownership bug
  -Wnon-virtual-dtor    # interfaces (EventSink, HttpClient) are deleted through base pointers
  -Wold-style-cast      # casts should say what they mean
  -Wcast-align          # byte buffers are reinterpreted in the asset and key code
  -Woverloaded-virtual  # a mistyped override silently becomes an overload
  -Wpedantic            # stay within standard C++20
  -Wconversion          # size_t/int narrowing around read() and JSON numbers
  -Wsign-conversion
  -Wdouble-promotion
  -Wformat=2            # printf-style calls into GLib
  -Wimplicit-fallthrough
)

set(VELUNE_DESK_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")

function(velune_desk_target_options target)
  target_compile_options(${target} PRIVATE ${VELUNE_DESK_WARNINGS})
  velune_desk_sanitize(${target})
endfunction()

# Sanitizer flags alone, for targets (tests, tools) that keep their own warnings.
function(velune_desk_sanitize target)
  if(VELUNE_DESK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${VELUNE_DESK_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${VELUNE_DESK_SANITIZE})
    if(VELUNE_DESK_SANITIZE MATCHES "undefined")
      # Undefined behaviour fails the test that hits it instead of printing a line nobody reads.
      target_compile_options(${target} PRIVATE -fno-sanitize-recover=undefined)
    endif()
  endif()
endfunction()
