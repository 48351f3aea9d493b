#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Errors.h>
#include <LibIPC/Wire/IoError.h>

// The texts by which failures of the wire layer are logged and handed on:
// the kind's name, then its value in parentheses where it carries one
// (numbers in decimal, texts in double quotes), as in
// InvalidValue("endpoint magic") or SizeTooLarge(4294967296).
namespace wire {

ak::String error_text(DecodeError const&);
ak::String error_text(EncodeError const&);
// The system's description of an errno, or the text the error carries.
ak::String error_text(IoError const&);

}
