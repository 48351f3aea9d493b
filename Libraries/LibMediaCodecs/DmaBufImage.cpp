#include <LibMediaCodecs/DmaBufImage.h>
#include <unistd.h>

namespace Media {

DmaBufImage& DmaBufImage::operator=(DmaBufImage&& other)
{
    if (this != &other) {
        close_objects();
        m_size = other.m_size;
        m_fourcc = other.m_fourcc;
        m_modifier = other.m_modifier;
        m_objects = move(other.m_objects);
        m_planes = move(other.m_planes);
    }
    return *this;
}

DmaBufImage::~DmaBufImage()
{
    close_objects();
}

void DmaBufImage::close_objects()
{
    for (int& fd : m_objects) {
        // Nothing useful can be done about a failing close of a descriptor
        // that is being given up.
        if (fd != -1)
            (void)::close(fd);
        fd = -1;
    }
}

}
