#pragma once

// Why the viewer's reader refused a text, in the words of the cause, for the
// batch tool and the library: what the lenient reader reads and the viewer's
// dialect has not.

#include <optional>
#include <string_view>

#include "off/off_text.h"
#include "sqrt2/error.h"
#include "sqrt2/mesh.h"

// Why the viewer's reader refused `text` with `refusal`: a blank or comment
// line it took as data, a header other than "OFF" alone, binary OFF, counts
// on the header line or no header. The line is the cause's; " (--lenient
// reads it)" ends the reason when parse_off_lenient reads the text. A refusal
// whose cause is none of these is given back as it was.
sqrt2::off_error strict_refusal_cause(std::string_view text, const sqrt2::off_error& refusal);

// The viewer's dialect as the batch tool and the library read it:
// parse_off_arrays, its refusals named by strict_refusal_cause, and one more
// refusal: counts taken from a line that holds none (a comment line, words),
// which the viewer reads as counts of 0, an empty mesh. That line is named,
// with " (--lenient reads it)" when parse_off_lenient reads the text.
std::optional<sqrt2::Mesh> parse_off_strict(std::string_view text, sqrt2::off_error* error = nullptr);

// The viewer's reader's judge of a stream's start (off_text::StreamHeader):
// line 1 is "OFF". A start it refuses is refused in the words of
// strict_refusal_cause, " (--lenient may read it)" ending the reason when
// the lenient reader would read on.
files::StreamVerdict strict_stream_header(std::string_view start, bool ended, files::PassedLines& passed,
                                          sqrt2::off_error* error);
