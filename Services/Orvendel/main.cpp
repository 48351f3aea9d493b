/*
 * Hands the program's arguments to the video decoding service's entry point.
 */
#include <LibMain/Main.h>
#include <Services/Orvendel/DecoderServiceEntry.h>

ErrorOr<int> program_entry(MainArguments arguments)
{
    return Orvendel::decoder_service_entry(arguments);
}
