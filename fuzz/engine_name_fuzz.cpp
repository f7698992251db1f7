// Engine names from the "engine" resource: the in-place "-"/"_" rewrite and
// the case-insensitive catalogue lookup, and the selection built on it for
// every name that does not end the process.
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/catalog.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_name(const std::string &text) {
  const std::string q = fuzz_quote(text);
  std::vector<char> name(text.begin(), text.end());
  name.push_back('\0');
  int found = engine_find_model(name.data());
  FUZZ_CHECK(found >= -1 && found < ENGINE_MODEL_COUNT, "%s gave index %d",
             q.c_str(), found);

  std::string rewritten = text;
  for (char &c : rewritten)
    if (c == '-' || c == '_')
      c = ' ';
  FUZZ_CHECK(strlen(name.data()) == text.size() && rewritten == name.data(),
             "%s rewritten as %s", q.c_str(), fuzz_quote(name.data()).c_str());

  int expected = -1;
  for (int i = 0; i < ENGINE_MODEL_COUNT && expected < 0; i++)
    if (strcasecmp(rewritten.c_str(), engine_models[i].name) == 0)
      expected = i;
  FUZZ_CHECK(found == expected, "%s found %d, expected %d", q.c_str(), found,
             expected);

  // The selection exits only for unknown names; every other one must agree.
  bool random = text.empty() || strcasecmp(text.c_str(), "(none)") == 0;
  if (found >= 0 || random) {
    std::vector<char> again(text.begin(), text.end());
    again.push_back('\0');
    int selected = engine_select_model(again.data());
    FUZZ_CHECK(random ? selected >= 0 && selected < ENGINE_MODEL_COUNT
                      : selected == found,
               "%s selected %d, found %d", q.c_str(), selected, found);
  }
}

// Every model's name, in capitals and small letters chosen by the input,
// with its blanks written as blanks, dashes or underscores, is found.
void check_spelling(const uint8_t *data, size_t size) {
  uint64_t w = fuzz_word(data, size, 8);
  int model = static_cast<int>(w % ENGINE_MODEL_COUNT);
  std::string spelled = engine_models[model].name;
  for (size_t k = 0; k < spelled.size(); k++) {
    unsigned bits = static_cast<unsigned>(w >> (4 + (k % 30) * 2)) & 3;
    char &c = spelled[k];
    if (c == ' ')
      c = " -_ "[bits];
    else if (bits & 1)
      c = static_cast<char>(c >= 'a' && c <= 'z'   ? c - 'a' + 'A'
                            : c >= 'A' && c <= 'Z' ? c - 'A' + 'a'
                                                   : c);
  }
  std::vector<char> name(spelled.begin(), spelled.end());
  name.push_back('\0');
  int found = engine_find_model(name.data());
  FUZZ_CHECK(found == model, "%s found %d, not %d (%s)",
             fuzz_quote(spelled).c_str(), found, model,
             engine_models[model].name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_keep_report_fd();
  fuzz_set_program_names();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_name(fuzz_text(data, size));
  check_spelling(data, size);
  return 0;
}
