// The hand-over message that a running instance reads from a later launch, on any bytes. A body
// it decodes holds no NUL inside the working folder or an argument, and encoding the launch again
// gives back the same body (when it is within the size limit; else nothing).

#include "fuzz_support.h"
#include "platform/linux/instance/unix_socket_single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vo::fuzz::check;
  const std::string_view body = vo::fuzz::as_text(data, size);
  const std::optional<vo::SecondLaunch> launch = vo::decode_second_launch(body);
  if (!launch) return 0;

  check(launch->working_folder.string().find('\0') == std::string::npos,
        "the working folder holds no NUL");
  for (const auto& arg : launch->args) {
    check(arg.find('\0') == std::string::npos, "an argument holds no NUL");
  }
  const auto message = vo::encode_second_launch(*launch);
  if (body.size() > vo::UnixSocketSingleInstance::kMaxMessageBytes) {
    check(!message, "a launch over the limit is not encoded");
    return 0;
  }
  check(message.has_value(), "a launch within the limit is encoded");
  check(message->size() == body.size() + 4, "the length prefix is four bytes");
  check(std::string_view(*message).substr(4) == body, "the body reads back");
  return 0;
}
