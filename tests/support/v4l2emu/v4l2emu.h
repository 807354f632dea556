#pragma once

// The control surface of the emulated V4L2 driver (libravik_v4l2emu.so,
// loaded with LD_PRELOAD). Tests look these functions up with dlsym; the
// library answers open/ioctl/mmap/poll/read/close for the paths added here
// and passes every other call through to the C library.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Adds a node at `path` (the exact string the code under test opens) that
// behaves like `model`: "uvc-webcam", "uvc-metadata", "usb-capture-card",
// "pcie-mplane" or "loopback". 0 on success, -1 for an unknown model.
int v4l2emu_add_device(const char* path, const char* model);

// Scripts a fault on an added node: "busy-on-open" (read-write opens fail
// with EBUSY), "nospc-on-streamon" (STREAMON fails with ENOSPC, as a USB
// controller without bandwidth answers), "unplug-after:N" (after N frames
// the node is gone: ioctls fail with ENODEV, poll reports POLLERR|POLLHUP),
// "eio-after:N" (after N frames the queue is in error: DQBUF/QBUF fail with
// EIO, poll reports POLLERR), "round-interval" (S_PARM answers the nearest
// offered interval stretched by 1001/1000, as NTSC-timed drivers do),
// "refuse-format:MJPG" (S_FMT answers another offered format whenever that
// four-character code is asked for, as firmware that lists a format it will
// not send does).
// 0 on success, -1 for an unknown node or fault.
int v4l2emu_script(const char* path, const char* fault);

// Unplugs a node now, as "unplug-after" does when its count is reached.
int v4l2emu_unplug(const char* path);

// The JPEG bytes Motion-JPEG frames of this size carry (copied).
void v4l2emu_set_jpeg(unsigned width, unsigned height, const unsigned char* data, size_t size);

// Removes every node (open descriptors keep answering ENODEV).
void v4l2emu_reset(void);

// The ioctl log, one line per call: "<node> <ioctl> <details> = <result>".
// Copies at most `capacity` bytes and returns the full length.
size_t v4l2emu_copy_log(char* buffer, size_t capacity);
void v4l2emu_clear_log(void);

#ifdef __cplusplus
}
#endif
