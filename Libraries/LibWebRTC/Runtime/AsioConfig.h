#pragma once

// Read before any other Asio header: the build puts it in front of every
// translation unit that may include Asio.
//
// The service's seccomp filter allows no timerfd, so Asio's epoll reactor
// must keep its timers on the epoll wait's own timeout. Newer Asio releases
// take ASIO_DISABLE_TIMERFD for this; 1.22 only looks whether
// ASIO_HAS_TIMERFD is defined once its configuration is read, so the
// definition is taken back here. It changes the reactor's layout: every
// translation unit must agree.
//
// Asio 1.22 also looks for clang's coroutines only in libc++'s experimental
// header; clang has the standard ones with libstdc++ too (the fuzzing build).
#if defined(__clang__) && defined(__cpp_impl_coroutine) && __has_include(<coroutine>)
#    define ASIO_HAS_CO_AWAIT 1
#    define ASIO_HAS_STD_COROUTINE 1
#endif
#include <asio/detail/config.hpp>
#undef ASIO_HAS_TIMERFD
