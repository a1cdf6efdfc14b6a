// Any line, read in every form: at least one item; an entry's name never holds a line
// end and, in the forms that cut long names, is at most 8.3 long; a date text keeps DIR's
// twelve name columns blank; the decider and the hint take any line.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "session/listing_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (const zb::ListingForm form :
       {zb::ListingForm::dir, zb::ListingForm::bare, zb::ListingForm::windows, zb::ListingForm::bbs}) {
    zb::FormReader reader(form);
    const auto items = reader.read(line);
    FUZZ_CHECK(!items.empty(), "no item from a %zu-byte line in %s", size, std::string(zb::form_word(form)).c_str());
    for (const zb::FormedItem& item : items) {
      if (!item.entry) continue;
      const bool cut = form == zb::ListingForm::bare || form == zb::ListingForm::windows;
      FUZZ_CHECK(!cut || item.name.size() <= 12, "'%s' is longer than 8.3", item.name.c_str());
      FUZZ_CHECK(item.name.size() <= size + 1, "'%s' is longer than its line", item.name.c_str());
      if (form != zb::ListingForm::dir && !item.when.empty()) {
        FUZZ_CHECK(item.when.size() > 12 && item.when.find_first_not_of(' ') == 12, "date text '%s'",
                   item.when.c_str());
      }
    }
  }
  zb::FormDecider decider;
  decider.consider(line);
  decider.consider(line);
  (void)decider.decision();
  const std::string hint = zb::form_hint(line);
  FUZZ_CHECK(hint.empty() || hint.starts_with("the listing looks like --form "), "hint '%s'", hint.c_str());
  return 0;
}
