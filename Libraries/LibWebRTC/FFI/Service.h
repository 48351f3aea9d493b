#pragma once

// Flat entry points through which the Tessaline program, built on the first
// half, starts the peer-connection service's second half. Text is a pointer
// and a length; a length of 0 is empty text whatever the pointer.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

// Runs the work that must be done before the sandbox, on the program's only
// thread.
void webrtc_service_prepare_before_sandbox(void);

// Runs the service until the browser goes away; the value is the exit status.
int webrtc_service_entry(uint8_t const* mach_server_name, size_t mach_server_name_length, bool network_enabled);

#ifdef __cplusplus
}
#endif
