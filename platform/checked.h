// Run-time checks of the invariants written beside the code (P1, O1,
// O2, O3, the window bounds, H1 and the rest, by their numbers), as
// SQLite's pager pairs its written invariants with assert()s: on in the
// test, sanitizer and fuzzing builds (KIT_CHECKED, whatever NDEBUG
// says), no code at all in the release kits and the DOS programs. A
// check that fails names the invariant and its place on standard error
// and aborts: the program is wrong, and nothing it would write next can
// be trusted.
#pragma once

#if defined(KIT_CHECKED)
namespace plat {
[[noreturn]] void invariant_failed(const char *what, const char *file, int line);
}
#define KIT_ASSERT(cond, what) ((cond) ? void(0) : plat::invariant_failed(what ": " #cond, __FILE__, __LINE__))
// What a check needs kept (a member, a note of a fact): there only
// where the checks are.
#define KIT_FOR_CHECKS(...) __VA_ARGS__
#else
#define KIT_ASSERT(cond, what) ((void)0)
#define KIT_FOR_CHECKS(...)
#endif
