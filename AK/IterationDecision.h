#pragma once

namespace AK {

// What a callback tells the walk that called it.
enum class IterationDecision {
    Continue = 0,
    Break = 1,
};

}

using AK::IterationDecision;
