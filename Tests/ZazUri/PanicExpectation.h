#pragma once

#include <ExpectPanic.h>

namespace PathTests {

using TestSupport::stops_with_panic;

}
