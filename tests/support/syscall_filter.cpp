/*
 * Installs a seccomp filter in the calling process and proves it with one openat2 call, leaving
 * through _exit if any step fails.
 */
#include "tests/support/syscall_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace testing_support {
namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture value for this machine"
#endif

constexpr int kFilterFailed = 125;

}  // namespace

// Jump offsets count instructions to skip: a native call skips the first allow, and a number other
// than openat2 skips the errno return and lands on the last allow.
void refuseOpenat2(int errnum) {
  // System-call numbers belong to an architecture: the number is compared
  // only for calls made through the native one.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(errnum) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  // This must precede the filter, which the kernel otherwise refuses to an unprivileged process.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(kFilterFailed);
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) ::_exit(kFilterFailed);

  // Opening "." would normally succeed, so a descriptor or a different errno shows that the filter
  // is not answering.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
  if (fd >= 0 || errno != errnum) ::_exit(kFilterFailed);
}

}  // namespace testing_support
