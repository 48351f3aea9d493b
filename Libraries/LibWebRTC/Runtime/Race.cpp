/*
 * Tells the operation_aborted of a cancelled wait from other failures, and turns those into panics
 * unless they already are.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Runtime/Race.h>
#include <asio/error.hpp>
#include <system_error>

namespace webrtc {

bool is_cancellation(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (std::system_error const& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

void rethrow_unless_cancelled(std::exception_ptr const& failure)
{
    // A null pointer means no failure; it is checked first because is_cancellation rethrows what
    // it is given.
    if (!failure || is_cancellation(failure))
        return;
    try {
        std::rethrow_exception(failure);
    } catch (ak::Panic const&) {
        throw;
    } catch (std::exception const& exception) {
        ak::panic(exception.what());
    } catch (...) {
        ak::panic("a task failed with an unknown exception");
    }
}

}
