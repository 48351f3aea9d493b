#pragma once

#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/kmalloc.h>
#include <cerrno>

namespace Media {

// Memory for one counted object, to be constructed with placement new. The
// class-level allocation of counted objects stops the process when memory
// runs out; objects whose creation may fail get ENOMEM from here instead.
// Their counts free the memory again through the same kfree.
template<typename T>
ErrorOr<void*> try_allocate_object()
{
    void* memory = kmalloc(sizeof(T));
    if (!memory)
        return Error::from_errno(ENOMEM);
    return memory;
}

}
