/*
 * Runs the release callback, when there is one, as the last reference goes away.
 */
#include <LibMediaCodecs/HeldFrame.h>

namespace Media {

NonnullRefPtr<HeldFrame> HeldFrame::create(Contents contents, Function<void()> release)
{
    return adopt_ref(*new HeldFrame(move(contents), move(release)));
}

HeldFrame::~HeldFrame()
{
    if (m_release)
        m_release();
}

}
