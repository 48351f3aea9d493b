/*
 * Builds error chains and renders them as text: a wrapped error's messages move in behind the new
 * one, so the outermost stays first.
 */
#include <LibWebRTC/Service/Error.h>

namespace webrtc {

Error Error::with_context(std::string_view message) &&
{
    Error outer{message};
    outer.m_chain.insert(outer.m_chain.end(), std::make_move_iterator(m_chain.begin()), std::make_move_iterator(m_chain.end()));
    return outer;
}

ak::String Error::text() const
{
    ak::String text{m_chain.front()};
    for (auto const& cause : causes()) {
        text += ": ";
        text += cause;
    }
    return text;
}

}
