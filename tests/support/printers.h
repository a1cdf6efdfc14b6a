#pragma once
// How the program's own types read in a test's failure message.

#include <ostream>

#include "console/failure.h"
#include "console/numbered.h"
#include "console/text_screen.h"

namespace zb {

inline std::ostream& operator<<(std::ostream& out, const Failure& f) {
  if (f == failure::none) return out << "no failure";
  return out << f.number << " \"" << f.message << "\"";
}

template <typename Kind>
std::ostream& operator<<(std::ostream& out, Numbered<Kind> n) {
  return out << n.value();
}

inline std::ostream& operator<<(std::ostream& out, Colour c) { return out << "colour " << static_cast<int>(c); }

}  // namespace zb
