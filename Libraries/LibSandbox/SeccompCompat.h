/*
 * Supplies numeric fallbacks for system headers older than the calls the filters name. Each block
 * is guarded by its first name alone, so headers that define that name are taken to define the
 * rest of its block. The real headers are included first, which lets their definitions win
 * wherever they exist.
 */
#pragma once

// What the installed kernel headers may lack of the seccomp interface and the
// x86-64 system-call table; the values are the kernel's own and never change.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#ifndef SECCOMP_RET_ERRNO
// The upper half selects the action and the low 16 bits carry its data: refusing with EPERM (1)
// gives 0x00050001.
#    define SECCOMP_RET_ERRNO 0x00050000U
#endif
#ifndef SECCOMP_RET_TRAP
#    define SECCOMP_RET_TRAP 0x00030000U
#endif
#ifndef SECCOMP_RET_ALLOW
#    define SECCOMP_RET_ALLOW 0x7fff0000U
#endif
#ifndef SECCOMP_SET_MODE_FILTER
#    define SECCOMP_SET_MODE_FILTER 1
#endif
#ifndef SECCOMP_FILTER_FLAG_TSYNC
#    define SECCOMP_FILTER_FLAG_TSYNC (1UL << 0)
#endif
#ifndef SYS_SECCOMP
#    define SYS_SECCOMP 1
#endif

#ifndef __NR_seccomp
#    define __NR_seccomp 317
#endif
#ifndef __NR_io_uring_setup
// These three calls share one guard because the kernel numbered them together; a name added here
// must be as old as the first.
#    define __NR_io_uring_setup 425
#    define __NR_io_uring_enter 426
#    define __NR_io_uring_register 427
#endif
#ifndef __NR_open_tree
#    define __NR_open_tree 428
#    define __NR_move_mount 429
#    define __NR_fsopen 430
#    define __NR_fsconfig 431
#    define __NR_fsmount 432
#    define __NR_fspick 433
#endif
#ifndef __NR_clone3
#    define __NR_clone3 435
#endif
#ifndef __NR_close_range
#    define __NR_close_range 436
#endif
#ifndef __NR_openat2
#    define __NR_openat2 437
#endif
#ifndef __NR_pidfd_getfd
#    define __NR_pidfd_getfd 438
#endif
#ifndef __NR_faccessat2
#    define __NR_faccessat2 439
#endif
#ifndef __NR_mount_setattr
#    define __NR_mount_setattr 442
#endif
#ifndef __NR_quotactl_fd
#    define __NR_quotactl_fd 443
#endif
#ifndef __NR_fchmodat2
#    define __NR_fchmodat2 452
#endif
#ifndef __NR_setxattrat
#    define __NR_setxattrat 463
#    define __NR_getxattrat 464
#    define __NR_listxattrat 465
#    define __NR_removexattrat 466
#endif
#ifndef __NR_open_tree_attr
#    define __NR_open_tree_attr 467
#endif
#ifndef __NR_file_getattr
#    define __NR_file_getattr 468
#    define __NR_file_setattr 469
#endif

#ifndef F_DUPFD_QUERY
// Linux-specific fcntl commands count from 1024, so this one is 1024 + 3.
#    define F_DUPFD_QUERY 1027
#endif
#ifndef F_ADD_SEALS
#    define F_ADD_SEALS 1033
#    define F_GET_SEALS 1034
#endif
#ifndef PR_SET_VMA
#    define PR_SET_VMA 0x53564d41
#    define PR_SET_VMA_ANON_NAME 0
#endif
