#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Stack/Initialize.h>
#include <LibWebRTC/Stack/SrtpSession.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <glib.h>
#include <iconv.h>
#include <time.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

namespace webrtc::stack {

void initialize_before_sandbox()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1)
            ak::panic("OpenSSL could not be initialised");
        unsigned char seed_probe[16];
        if (RAND_bytes(seed_probe, sizeof(seed_probe)) != 1)
            ak::panic("OpenSSL's generator could not be seeded");
        // The first use creates and seeds GLib's global generator, which
        // libnice draws its transaction ids and tie-breakers from.
        (void)g_random_int();
        // GLib's first shared thread pool copies the calling thread's
        // scheduler settings with a system call the sandbox refuses; GIO
        // makes one with the first task, which libnice's close creates. A
        // pool made and freed here takes the settings, and starts no thread.
        g_thread_pool_free(g_thread_pool_new([](gpointer, gpointer) {}, nullptr, 1, FALSE, nullptr), TRUE, FALSE);
        // The time zone, which logging and certificates read, is loaded
        // while its file can still be opened.
        tzset();
        // The C library reads its character-set conversion tables on the
        // first iconv_open, which GLib reaches during gathering; read them
        // while they can still be opened.
        if (iconv_t conversion = iconv_open("UTF-8", "ISO-8859-1"); conversion != reinterpret_cast<iconv_t>(-1))
            iconv_close(conversion);
        install_glib_log_handlers();
        SrtpSession::initialize_library();
    });
}

}
