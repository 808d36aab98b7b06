// The answer a later launch reads from the running instance, on any bytes. Only an answer that
// begins with "ok" takes the launch; a data folder is read only from a taken answer, up to the
// first NUL, and never holds one; and the answer an instance writes for a folder reads back as
// that folder.

#include "fuzz_support.h"
#include "platform/linux/instance/unix_socket_single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vo::fuzz::check;
  const std::string_view bytes = vo::fuzz::as_text(data, size);
  const vo::InstanceAnswer answer = vo::decode_instance_answer(bytes);
  check(answer.taken == bytes.starts_with("ok"), "only an answer that begins with ok takes it");
  if (answer.data_folder) {
    check(answer.taken, "a data folder comes only with a taken launch");
    const std::string folder = answer.data_folder->string();
    check(!folder.empty() && folder.find('\0') == std::string::npos, "the folder holds no NUL");
    check(bytes.substr(2, folder.size() + 1) == folder + std::string(1, '\0'),
          "the folder is what came before the first NUL");
  }

  // The same bytes as a folder an instance names.
  if (bytes.find('\0') != std::string_view::npos) return 0;
  const std::optional<std::filesystem::path> named =
      bytes.empty() ? std::nullopt : std::optional<std::filesystem::path>(std::string(bytes));
  const vo::InstanceAnswer read_back =
      vo::decode_instance_answer(vo::encode_instance_answer(named));
  check(read_back.taken, "an instance's answer takes the launch");
  check(read_back.data_folder == named, "the folder reads back");
  return 0;
}
