# The simplifier backend choice at configure time, against stand-in
# meshoptimizer packages (old/: 1.0, new/: 1.2, both outside the system
# prefix). Configures the project (no tests, no benchmark) once per case
# into SCRATCH and checks the backend it reports and its warnings.
#
#   cmake -DSOURCE=... -DSCRATCH=... -P check_backend_choice.cmake

set(_here ${CMAKE_CURRENT_LIST_DIR})
set(_failures 0)

# configure(NAME BACKEND PREFIX EXPECT_RESULT MUST_MATCH [MUST_NOT_MATCH])
#   MUST_MATCH: a list of patterns that must all occur (standard output and
#   error are searched one after the other, so each pattern stays in one).
function(configure name backend prefix expect_result must_match)
  set(dir ${SCRATCH}/${name})
  file(REMOVE_RECURSE ${dir})
  set(args -S ${SOURCE} -B ${dir} -DQELT_BUILD_TESTS=OFF -DQELT_BUILD_BENCH=OFF
    -DQELT_MESHOPT_BACKEND=${backend})
  list(APPEND args -DCMAKE_PREFIX_PATH=${_here}/${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; match on single spaces.
  string(REGEX REPLACE "[ \n]+" " " all "${out}${err}")
  set(problems "")
  if(expect_result STREQUAL "ok" AND NOT result EQUAL 0)
    string(APPEND problems " configure failed;")
  elseif(expect_result STREQUAL "fail" AND result EQUAL 0)
    string(APPEND problems " configure succeeded;")
  endif()
  foreach(pattern IN LISTS must_match)
    if(NOT all MATCHES "${pattern}")
      string(APPEND problems " no '${pattern}';")
    endif()
  endforeach()
  if(ARGC GREATER 5 AND all MATCHES "${ARGV5}")
    string(APPEND problems " unexpected '${ARGV5}';")
  endif()
  if(problems)
    message("FAIL ${name}:${problems}\n${all}")
    math(EXPR n "${_failures} + 1")
    set(_failures ${n} PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

configure(auto_skips_old auto old ok
  "passing over native meshoptimizer 1.0 .*older than 1.1.*backend: wasm2c translation" "backend: native")
configure(auto_warns_outside_system_prefix auto new ok
  "CMake Warning.*native meshoptimizer 1.2 found in .*outside the system prefix;backend: native 1.2")
configure(translated_ignores_native translated new ok
  "backend: wasm2c translation" "backend: native|CMake Warning")
configure(native_named_takes_it_quietly native new ok "backend: native 1.2" "CMake Warning")
configure(native_refuses_old native old fail "meshoptimizer 1.0 in .* is older than 1.1")
configure(unknown_backend_refused something new fail "use auto, native or translated")

file(REMOVE_RECURSE ${SCRATCH})
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} backend choice case(s) failed")
endif()
