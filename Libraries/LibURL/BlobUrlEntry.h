#pragma once

// What a blob URL stands for: an object of the first half held through an
// atomic reference, and the origin of the environment that made the entry.
// URL records carry entries by pointer and count references to them.

#include <AK/AtomicRefCounted.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/RefCounted.h>
#include <AK/String.h>
#include <AK/Variant.h>

namespace URL {

class BlobUrlObject : public AtomicRefCounted<BlobUrlObject> {
public:
    virtual ~BlobUrlObject() = default;
};

struct TupleEnvironmentOrigin {
    String scheme;
    String host;
    Optional<String> domain;
};

struct OpaqueEnvironmentOrigin {
};

class BlobUrlEntry : public RefCounted<BlobUrlEntry> {
public:
    using EnvironmentOrigin = Variant<TupleEnvironmentOrigin, OpaqueEnvironmentOrigin>;

    BlobUrlEntry(NonnullRefPtr<BlobUrlObject> object, EnvironmentOrigin environment_origin)
        : m_object(move(object))
        , m_environment_origin(move(environment_origin))
    {
    }

    BlobUrlObject const& object() const { return *m_object; }
    EnvironmentOrigin const& environment_origin() const { return m_environment_origin; }

private:
    NonnullRefPtr<BlobUrlObject> m_object;
    EnvironmentOrigin m_environment_origin;
};

}
