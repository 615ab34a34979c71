#include "off/off_text.h"

namespace off_text {

namespace {

// The judge and the error it fills, handed through files::read_whole_input.
struct Judging {
  StreamHeader header;
  sqrt2::off_error* error;
};

files::StreamVerdict judge(std::string_view start, bool ended, files::PassedLines& passed, void* context) {
  const Judging& judging = *static_cast<const Judging*>(context);
  return judging.header(start, ended, passed, judging.error);
}

}  // namespace

std::optional<std::string> read_input_text(const std::string& file_name, StreamHeader header, std::size_t stream_cap,
                                           sqrt2::off_error* error) {
  Judging judging{header, error};
  std::string reason;
  std::optional<std::string> text = files::read_whole_input(file_name, judge, &judging, stream_cap, &reason);
  // A refusal of the judge has filled `error` and left `reason` empty.
  if (!text && !reason.empty()) fail(error, 0, reason);
  return text;
}

}  // namespace off_text
