// Writes the C++ of one IPC endpoint from its declaration file:
//
//     IPCEndpointGenerator [--stub] [--proxy] [--wire] <declaration> <header> <source>
//
// With --wire the code is for the libraries' second half, on the flat wire
// codec and its socket transport.

#include <AK/Format.h>
#include <AK/LexicalPath.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <LibCore/File.h>
#include <LibIPC/Generator/EndpointParser.h>
#include <LibIPC/Generator/EndpointWriter.h>
#include <LibIPC/Generator/WireEndpointWriter.h>

namespace {

// Replaces the whole content of an existing file. Failing to open or to write is returned to the
// caller.
ErrorOr<void> write_file(StringView path, ByteString const& text)
{
    auto file = TRY(Core::File::open(path, Core::File::OpenMode::Write | Core::File::OpenMode::Truncate));
    return file->write_until_depleted({text.view().bytes(), text.length()});
}

ErrorOr<int> generate(Vector<StringView> const& arguments)
{
    IPCGenerator::EndpointOutputs outputs;
    bool wire = false;
    Vector<StringView> paths;
    // Options may stand anywhere among the paths. Anything unrecognised counts as a path, so a
    // mistyped option beside three paths makes four and leads to the usage text.
    for (auto argument : arguments) {
        if (argument == "--stub"sv)
            outputs.stub = true;
        else if (argument == "--proxy"sv)
            outputs.proxy = true;
        else if (argument == "--wire"sv)
            wire = true;
        else
            paths.append(argument);
    }
    if (paths.size() != 3) {
        warnln("Usage: IPCEndpointGenerator [--stub] [--proxy] [--wire] <declaration> <header> <source>");
        return 1;
    }

    auto declaration_file = TRY(Core::File::open(paths[0], Core::File::OpenMode::Read));
    auto const text = TRY(declaration_file->read_until_eof());
    // Chosen before parsing, because the parser checks field names against this list and the two
    // kinds of output use different names.
    auto const reserved = wire ? IPCGenerator::wire_reserved_field_names() : IPCGenerator::reserved_field_names();
    auto parsed = IPCGenerator::parse_endpoint_declaration(StringView{text.data(), text.size()}, reserved);
    if (parsed.is_error()) {
        warnln("{}:{}: {}", paths[0], parsed.error().line, parsed.error().reason);
        return 1;
    }

    // Only the last path component goes into the generated text, so it does not vary with the
    // build directory, and the source includes its header by bare name.
    outputs.declaration_name = LexicalPath{paths[0].to_byte_string()}.basename().to_byte_string();
    outputs.header_name = LexicalPath{paths[1].to_byte_string()}.basename().to_byte_string();
    IPCGenerator::GeneratedEndpoint generated;
    if (wire) {
        auto written = IPCGenerator::write_wire_endpoint(parsed.value(), outputs);
        if (written.is_error()) {
            warnln("{}: {}", paths[0], written.error());
            return 1;
        }
        generated = written.release_value();
    } else {
        generated = IPCGenerator::write_endpoint(parsed.value(), outputs);
    }
    // Both texts are complete before either output is opened, so a declaration that is refused
    // leaves earlier outputs untouched.
    TRY(write_file(paths[1], generated.header));
    TRY(write_file(paths[2], generated.source));
    return 0;
}

}

int main(int argc, char** argv)
{
    // The program name is skipped. The views borrow from argv, which lasts as long as the process.
    Vector<StringView> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(StringView{argv[i], __builtin_strlen(argv[i])});
    // Errors from the file system arrive here and are printed without a line number. Usage and
    // declaration errors were already printed by generate(), which returns 1 for them.
    auto result = generate(arguments);
    if (result.is_error()) {
        warnln("IPCEndpointGenerator: {}", result.error());
        return 1;
    }
    return result.value();
}
