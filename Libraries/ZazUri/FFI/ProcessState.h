#pragma once

// Process-wide state that the library's two halves share: up to three
// registered identities of the second half, and a queue on which any thread
// leaves a value for the thread that owns the font cascade lists.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The flag that travels with a queued value.
#define GFX_PROCESS_STATE_REQUEST 0
#define GFX_PROCESS_STATE_NOTIFICATION 1

typedef void (*GfxProcessStateDrainCallback)(void* context, uint64_t value, uint8_t flag);

// Returns 1; registering the same identity again is harmless. A fourth
// distinct identity stops the process.
uint8_t gfx_register_process_state(void const* identity);
void gfx_process_state_push(uint64_t value);
void gfx_process_state_push_notification(uint64_t value);
// Takes everything queued so far and hands it to the callback in push order.
// The queue's lock is not held meanwhile, so the callback may push; what it
// pushes waits for the next drain.
void gfx_process_state_drain(void* context, GfxProcessStateDrainCallback callback);

#ifdef __cplusplus
}
#endif
