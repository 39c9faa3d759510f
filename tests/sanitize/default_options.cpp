// Sanitizer settings built into the binary under test in sanitizer builds.
// The tests run it with an environment of their own making, so
// ASAN_OPTIONS and UBSAN_OPTIONS do not reach it; these defaults do.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:"
         "strict_init_order=1";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
