// A system-call filter for a child between fork and exec, to run the program
// as on a runner whose kernel lacks openat2 or whose seccomp profile refuses
// it.
#pragma once

namespace testing_support {

// Makes every later openat2 call of this process and of the program it
// executes fail with `errnum`; other calls pass. Uses only calls that are
// safe after fork. Ends the process with status 125 when the filter cannot be
// installed or does not take effect, so that a run never passes unfiltered.
void refuseOpenat2(int errnum);

}  // namespace testing_support
