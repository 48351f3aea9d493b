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
#include <asio/detail/config.hpp>
#undef ASIO_HAS_TIMERFD
