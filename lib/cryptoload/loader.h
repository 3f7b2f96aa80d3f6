// libcrypto, opened the first time one of its functions is called.
//
// Only a few commands sign, hash or issue certificates, yet a linked libcrypto (shared or
// static) makes every run relocate several hundred kilobytes of its tables before main.
// This module defines the OpenSSL functions the tool calls as small forwarders: the first
// call opens libcrypto.so.3, looks the function up and caches it. Code keeps including the
// OpenSSL headers and calling the functions by their own names; a function missing here
// shows up as an undefined symbol when zelvanctl links.
#pragma once

#include "strfmt/error.h"

namespace cryptoload {

// Opens the library if it is not open yet. Callers that can report an error call this
// before their first OpenSSL call, so that a missing library becomes an ordinary error
// ("unable to load libcrypto.so.3 (OpenSSL 3): ...") instead of the exit below.
Status Load();

// The address of a libcrypto function, loading the library first when needed. When the
// library or the function cannot be found, the process cannot go on with what it was doing:
// the reason goes to standard error and the process exits with status 1.
void* Symbol(const char* name);

}  // namespace cryptoload
