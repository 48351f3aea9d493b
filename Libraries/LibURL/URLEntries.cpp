// The first half's flat entries, which the second half calls: registrable
// domains, the reference counts of blob URL entries, and whether file URLs
// have tuple origins.

#include <AK/StringView.h>
#include <LibURL/BlobUrlEntry.h>
#include <LibURL/FFI/URL.h>
#include <LibURL/Host.h>

extern "C" void url_registrable_domain(uint8_t const* text, size_t length, void* context, URLTextCallback callback)
{
    if (length == 0)
        return;
    VERIFY(text);
    auto const domain = String::from_utf8(StringView(text, length));
    VERIFY(!domain.is_error());
    auto const registrable_domain = URL::Host(domain.value()).registrable_domain();
    if (registrable_domain.has_value())
        callback(context, registrable_domain->bytes().data(), registrable_domain->bytes().size());
}

extern "C" void url_ref_counted_ref(URLBlobUrlEntry* entry)
{
    VERIFY(entry);
    reinterpret_cast<URL::BlobUrlEntry*>(entry)->ref();
}

extern "C" void url_ref_counted_unref(URLBlobUrlEntry* entry)
{
    VERIFY(entry);
    reinterpret_cast<URL::BlobUrlEntry*>(entry)->unref();
}

// This system gives file URLs opaque origins.
extern "C" bool url_file_urls_have_tuple_origin(void) { return false; }
