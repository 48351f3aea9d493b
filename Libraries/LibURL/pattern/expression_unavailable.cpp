#include <LibURL/pattern/expression.h>

namespace url::pattern {

// Until the engine's compiled-expression interface is part of the build,
// every component fails to compile with this text, so no pattern is ever
// created half-working.
Result<std::shared_ptr<CompiledExpression>> CompiledExpression::compile(std::string_view, bool)
{
    return ErrorText{ak::String("regular expressions are not available in this build")};
}

}
