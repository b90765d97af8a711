// What nivarctl reads from outside besides the gateway: a logins file's
// text and the words of its command line. Neither may crash or read past
// its input; a logins file that reads holds only lines of three bounded
// fields, and the login found for an address is one of its lines.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ctl/logins.h"
#include "ctl/options.h"
#include "ctl/target.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string address = in.ConsumeRandomLengthString(32);
  std::vector<std::string> words;
  for (int i = in.ConsumeIntegralInRange(0, 8); i > 0; --i)
    words.push_back(in.ConsumeRandomLengthString(24));
  const std::string text = in.ConsumeRemainingBytesAsString();

  std::string err;
  if (const auto entries = nivar::ctl::ParseLogins(text, &err)) {
    for (const auto& e : *entries) {
      Check(!e.address.empty());
      Check(e.address.size() <= nivar::ctl::kMaxLoginField);
      Check(e.login.name.size() <= nivar::ctl::kMaxLoginField);
      Check(e.login.password.size() <= nivar::ctl::kMaxLoginField);
    }
    if (const auto login = nivar::ctl::FindLogin(*entries, address)) {
      bool listed = false;
      for (const auto& e : *entries)
        listed = listed || (e.login.name == login->name && e.login.password == login->password);
      Check(listed);
    }
  } else {
    Check(!err.empty());
  }

  nivar::ctl::ParseTarget(address, &err);
  if (const auto options = nivar::ctl::ParseOptions(words, &err)) {
    Check(options->jobs >= 1);
    Check(options->timeout_seconds >= 1);
  }
  return 0;
}
