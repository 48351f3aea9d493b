/*
 * Hands the arguments to the service and returns its status or error.
 */
#include <LibMain/Main.h>
#include <Services/Tessaline/ServiceStartUp.h>

ErrorOr<int> program_entry(MainArguments arguments)
{
    return Tessaline::run_service(arguments);
}
