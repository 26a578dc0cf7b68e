// Control characters written escaped, as %q writes them: each C0 control
// (ESC among them) and DEL becomes \a, \b, \f, \n, \r, \t, \v or \xHH, so
// that outside text shown to a person or a CI system can neither start a
// line of its own, nor rewrite one, nor drive a terminal. Every other byte,
// UTF-8 included, is its own text.
#pragma once

#include <string>

namespace tpa {

inline bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Appends the escape of the control character `c`.
void AppendEscapedControl(std::string& out, unsigned char c);

}  // namespace tpa
