// Fixed English reasons for Linux error numbers.
//
// The texts never depend on the locale: they are a table in the code, not
// strerror(). A number without a description reads "errno N".
#pragma once

#include <string>

namespace platform {

// The reason for error number `errnum`, e.g. 2 -> "no such file or directory".
std::string systemErrorText(int errnum);

}  // namespace platform
