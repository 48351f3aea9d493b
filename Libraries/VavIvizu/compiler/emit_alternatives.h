/*
 * Templates that lay branch and negation code around whatever a callback emits, leaving forward
 * targets open until the position is reached.
 */
#pragma once

// The alternation shape shared by disjunctions and class fallbacks, inside
// the compiler's sources only.

#include <VavIvizu/compiler/compiler.h>

namespace regex::compiler {

template<typename EmitAlternative>
void Compiler::emit_alternatives(std::size_t count, EmitAlternative const& emit_alternative)
{
    ak::Vector<std::uint32_t> jumps;
    for (std::size_t i = 0; i + 1 < count && !failed(); ++i) {
        auto const split = emit(bytecode::Split{here() + 1, bytecode::open_index});
        emit_alternative(i);
        jumps.push_back(emit(bytecode::Jump{}));
        // A failed branch resumes at the next alternative: a|b|c gives Split a Jump, Split b Jump,
        // c, with both jumps landing after c.
        patch(split, here());
    }
    if (count > 0)
        emit_alternative(count - 1);
    for (auto const jump : jumps)
        patch(jump, here());
}

template<typename EmitBody>
void Compiler::emit_negated(EmitBody const& emit_body)
{
    auto const start = emit(bytecode::LookStart{false, !m_backward, bytecode::open_index});
    emit_body();
    emit(bytecode::LookEnd{});
    set_look_end(start, here());
    // The lookaround consumes nothing itself, so this takes the character.
    emit(bytecode::AnyChar{true});
}

}
